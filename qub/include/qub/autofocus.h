#pragma once
// Autofocus (maximum-intensity) projections along z (XY), y (XZ) and x (YZ).
// First maximum wins, NaN never wins, RGB per channel. Result geometry: the source's resolution
// and description, offset 0 and size 1 on the collapsed axis. A collapsed extent of 0 gives a
// zero-filled plane. src and dst may be the same image.
#include <qub/labeled_image3d.h>
#include <vector>

namespace qub {

// The voxel types with autofocus projections.
#define QUB_FOR_EACH_PROJECTION_TYPE(X) \
  X(unsigned char)                      \
  X(unsigned short)                     \
  X(int)                                \
  X(float)                              \
  X(qub::RGB_generic<unsigned char>)    \
  X(qub::RGB_generic<unsigned short>)

template <class T>
QUB_EXPORT void Get_AF_XY(const Image3d<T>& src, Image3d<T>& dst);
template <class T>
QUB_EXPORT void Get_AF_XZ(const Image3d<T>& src, Image3d<T>& dst);
template <class T>
QUB_EXPORT void Get_AF_YZ(const Image3d<T>& src, Image3d<T>& dst);

// Largest participating label per ray (0 if none); with boundaries, only the outline of that
// projected label map (plane border included). A null mask lets every label take part; with a
// mask, label l takes part when l < mask->size() && (*mask)[l]. Result geometry as above.
template <class L, class O>
QUB_EXPORT void Get_Labeled_AF_XY(const LabeledImage3d<L, O>& src, Image3d<L>& out, const std::vector<bool>* labelMask,
                                  bool boundaries);
template <class L, class O>
QUB_EXPORT void Get_Labeled_AF_XZ(const LabeledImage3d<L, O>& src, Image3d<L>& out, const std::vector<bool>* labelMask,
                                  bool boundaries);
template <class L, class O>
QUB_EXPORT void Get_Labeled_AF_YZ(const LabeledImage3d<L, O>& src, Image3d<L>& out, const std::vector<bool>* labelMask,
                                  bool boundaries);

#define QUB_EXTERN_AF(T)                                             \
  extern template void Get_AF_XY<T>(const Image3d<T>&, Image3d<T>&); \
  extern template void Get_AF_XZ<T>(const Image3d<T>&, Image3d<T>&); \
  extern template void Get_AF_YZ<T>(const Image3d<T>&, Image3d<T>&);
QUB_FOR_EACH_PROJECTION_TYPE(QUB_EXTERN_AF)
#undef QUB_EXTERN_AF

#define QUB_EXTERN_LABELED_AF(O, L)                                                                                \
  extern template void Get_Labeled_AF_XY<L, O>(const LabeledImage3d<L, O>&, Image3d<L>&, const std::vector<bool>*, \
                                               bool);                                                              \
  extern template void Get_Labeled_AF_XZ<L, O>(const LabeledImage3d<L, O>&, Image3d<L>&, const std::vector<bool>*, \
                                               bool);                                                              \
  extern template void Get_Labeled_AF_YZ<L, O>(const LabeledImage3d<L, O>&, Image3d<L>&, const std::vector<bool>*, \
                                               bool);
QUB_FOR_EACH_LABEL_SOURCE_TYPE(QUB_EXTERN_LABELED_AF, unsigned short)
#undef QUB_EXTERN_LABELED_AF

}  // namespace qub
