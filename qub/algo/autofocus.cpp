/*
 * Computes maximum projections of a 3D image onto the XY, XZ and YZ planes, collapsing z, y and x
 * respectively; each voxel's value is used unchanged. All three entry points go through Autofocus
 * to detail::Project. They are instantiated for every type the projection macro lists.
 */
#include <qub/autofocus.h>

#include "af_kernels.h"

#include <utility>

namespace qub {

namespace {

template <class T>
void Autofocus(const Image3d<T>& src, Image3d<T>& dst, detail::AfAxis axis) {
  if (&src == &dst) {  // sizing the result would destroy the source
    // The temporary is sized and filled while src is still intact; only after that does it replace
    // dst.
    Image3d<T> tmp;
    detail::Project(src, tmp, axis, detail::KeepValue());
    dst = std::move(tmp);
    return;
  }
  detail::Project(src, dst, axis, detail::KeepValue());
}

}  // namespace

template <class T>
void Get_AF_XY(const Image3d<T>& src, Image3d<T>& dst) {
  Autofocus(src, dst, detail::AfAxis::XY);
}
template <class T>
void Get_AF_XZ(const Image3d<T>& src, Image3d<T>& dst) {
  Autofocus(src, dst, detail::AfAxis::XZ);
}
template <class T>
void Get_AF_YZ(const Image3d<T>& src, Image3d<T>& dst) {
  Autofocus(src, dst, detail::AfAxis::YZ);
}

#define QUB_INSTANTIATE_AF(T)                                 \
  template void Get_AF_XY<T>(const Image3d<T>&, Image3d<T>&); \
  template void Get_AF_XZ<T>(const Image3d<T>&, Image3d<T>&); \
  template void Get_AF_YZ<T>(const Image3d<T>&, Image3d<T>&);
QUB_FOR_EACH_PROJECTION_TYPE(QUB_INSTANTIATE_AF)
#undef QUB_INSTANTIATE_AF

}  // namespace qub
