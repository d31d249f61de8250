// Explicit instances of the labeled canvas read from unsigned char label files.
#include "viewer/pld_labeledcanvas3d_impl.h"

namespace pld {

#define PLD_INSTANTIATE_LABELED_CANVAS(T, L, O) template class pld_LabeledImageBrontelCanvas<T, L, O>;
PLD_LABELED_TYPES_OF_FILE_TYPE(unsigned char, PLD_INSTANTIATE_LABELED_CANVAS)
#undef PLD_INSTANTIATE_LABELED_CANVAS

}  // namespace pld
