#pragma once
// Labels and component table of a label frame taken from voxel values.
#include <qub/image3d.h>
#include <qub/labeled_image3d.h>

namespace hyx {

// Every distinct non-zero value of source becomes one label of frame (its value converted to
// the label type, bool giving 0 or 1) with one record: the smallest box holding its voxels,
// their number, the value and whether any of them lies on the frame border. One pass; frame
// must already have source's size. source and frame may share their voxels when O is L.
template <class L, class O>
void FillLabelsFromValues(const qub::Image3d<O>& source, qub::LabeledImage3d<L, O>& frame);

extern template void FillLabelsFromValues(const qub::Image3d<unsigned char>&,
                                          qub::LabeledImage3d<unsigned short, unsigned char>&);
extern template void FillLabelsFromValues(const qub::Image3d<unsigned short>&,
                                          qub::LabeledImage3d<unsigned short, unsigned short>&);
extern template void FillLabelsFromValues(const qub::Image3d<bool>&, qub::LabeledImage3d<unsigned short, bool>&);

}  // namespace hyx
