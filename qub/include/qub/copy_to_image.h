#pragma once
#include <qub/image3d.h>

#include <cstddef>
#include <memory>

namespace qub {

// Fills every target voxel with the source voxel at the same physical position (lower corners,
// both images' offset and resolution); zeros outside the source or for an unusable resolution.
// The target's size and geometry are not changed. Source and target may be the same image.
template <class T>
void CopyToImage(const Image3d<T>& source, Image3d<T>& target);

// The YZ plane of a frame at one column, kept so that repeated slices one voxel wide (YZ views
// zoomed or panned) are cut from contiguous voxels rather than one voxel per source row. The
// plane is taken again when the frame (its voxel address or size) or the column differs from the
// last copy; the owner calls Invalidate whenever the frame's voxels may have changed in place.
template <class T>
class YzPlaneCache {
 public:
  // The same voxels as CopyToImage(source, target); any target other than a YZ slice is copied
  // by CopyToImage itself.
  void CopyToImage(const Image3d<T>& source, Image3d<T>& target);
  void Invalidate() { m_data = nullptr; }
  // Planes taken so far; how often the frame had to be read.
  unsigned long Fills() const { return m_fills; }

 private:
  std::unique_ptr<T[]> m_plane;
  std::size_t m_capacity = 0;
  const T* m_data = nullptr;  // the frame the plane was taken from; null: none
  Vector3d<std::size_t> m_size{0, 0, 0};
  std::size_t m_x = 0;
  unsigned long m_fills = 0;
};

#define QUB_FOR_EACH_CANVAS_TYPE(X) \
  X(unsigned char)                  \
  X(unsigned short)                 \
  X(int)                            \
  X(float)                          \
  X(RGB_generic<unsigned char>)     \
  X(RGB_generic<unsigned short>)    \
  X(std::complex<float>)

#define QUB_EXTERN_COPY(T) extern template void CopyToImage<T>(const Image3d<T>&, Image3d<T>&);
QUB_FOR_EACH_CANVAS_TYPE(QUB_EXTERN_COPY)
#undef QUB_EXTERN_COPY
#define QUB_EXTERN_PLANE(T) extern template class YzPlaneCache<T>;
QUB_FOR_EACH_CANVAS_TYPE(QUB_EXTERN_PLANE)
#undef QUB_EXTERN_PLANE

}  // namespace qub
