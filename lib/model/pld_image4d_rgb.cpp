// Explicit instances of Image4d and its frame sequence, a group of voxel types per unit.
#include "model/pld_image4d_impl.h"

namespace hyx {

#define HYX_INSTANTIATE_IMAGE4D(T)               \
  template class FrameSequence<qub::Image3d<T>>; \
  template class Image4d<T>;
HYX_FOR_EACH_RGB_VOXEL_TYPE(HYX_INSTANTIATE_IMAGE4D)
#undef HYX_INSTANTIATE_IMAGE4D

}  // namespace hyx
