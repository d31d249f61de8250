#pragma once
#include <qub/image3d.h>

namespace qub {

// Fills every target voxel with the source voxel at the same physical position (lower corners,
// both images' offset and resolution); zeros outside the source or for an unusable resolution.
// The target's size and geometry are not changed. Source and target may be the same image.
template <class T>
void CopyToImage(const Image3d<T>& source, Image3d<T>& target);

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

}  // namespace qub
