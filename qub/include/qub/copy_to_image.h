#pragma once
#include <qub/image3d.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace qub {

// Fills every target voxel with the source voxel at the same physical position (lower corners,
// both images' offset and resolution); zeros outside the source or for an unusable resolution.
// The target's size and geometry are not changed. Source and target may be the same image.
template <class T>
QUB_EXPORT void CopyToImage(const Image3d<T>& source, Image3d<T>& target);

// The source index CopyToImage takes for every target position along one axis, -1 outside the
// source: n target voxels from offset tOffset at resolution tRes over sN source voxels from
// sOffset at sRes. Code that cuts slices itself uses it to land on CopyToImage's voxels.
QUB_EXPORT void ResampleAxis(std::vector<std::ptrdiff_t>& idx, size_t n, float tOffset, float tRes, float sOffset,
                             float sRes, size_t sN);

// The YZ plane of a frame at one column, kept so that repeated slices one voxel wide (YZ views
// zoomed or panned) are cut from contiguous voxels rather than one voxel per source row. A column
// asked for the first time is cut from the frame as it stands (a moving cut costs what it did);
// asked again, its whole plane is taken and kept. The key is the frame's voxel address, its size
// and the column; the owner calls Invalidate whenever the frame's voxels may have changed in place.
template <class T>
class QUB_EXPORT YzPlaneCache {
 public:
  // Frames whose rows are narrower than minRowBytes are always read in place: their columns
  // share cache lines, and the plane would be a large part of the frame.
  explicit YzPlaneCache(std::size_t minRowBytes = 256) : m_minRowBytes(minRowBytes) {}
  // The same voxels as CopyToImage(source, target); any target other than a YZ slice is copied
  // by CopyToImage itself.
  void CopyToImage(const Image3d<T>& source, Image3d<T>& target);
  void Invalidate() { m_kept = m_asked = Key(); }
  // Planes taken so far; how often the whole column was read.
  unsigned long Fills() const { return m_fills; }

 private:
  struct Key {
    const T* data = nullptr;  // null: none
    Vector3d<std::size_t> size{0, 0, 0};
    std::size_t x = 0;
    bool operator==(const Key& o) const { return data && data == o.data && size == o.size && x == o.x; }
  };
  std::size_t m_minRowBytes;
  std::unique_ptr<T[]> m_plane;
  std::size_t m_capacity = 0;
  Key m_kept;   // what the plane holds
  Key m_asked;  // the last column cut from the frame itself
  unsigned long m_fills = 0;
};

#define QUB_EXTERN_COPY(T) extern template void CopyToImage<T>(const Image3d<T>&, Image3d<T>&);
QUB_FOR_EACH_IMAGE_TYPE(QUB_EXTERN_COPY)
#undef QUB_EXTERN_COPY
#define QUB_EXTERN_PLANE(T) extern template class YzPlaneCache<T>;
QUB_FOR_EACH_IMAGE_TYPE(QUB_EXTERN_PLANE)
#undef QUB_EXTERN_PLANE

}  // namespace qub
