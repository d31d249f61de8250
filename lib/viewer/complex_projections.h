#pragma once
// Autofocus projections of complex frames by the part that the mapper shows
// (pld_Mapper::ShownComplexPart): on every ray the voxel whose shown part is largest is kept,
// whole. The part is read at each call; a part outside 0 to 3 is logged as an error and target is
// left as it was.
#include "base/mapper.h"

#include <qub/image3d.h>

#include <complex>

namespace pld {

// Collapses z (XY window), y (XZ window) or x (YZ window).
void MyGet_AF_XY(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                 const pld_Mapper<std::complex<float>>& mapper);
void MyGet_AF_XZ(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                 const pld_Mapper<std::complex<float>>& mapper);
void MyGet_AF_YZ(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                 const pld_Mapper<std::complex<float>>& mapper);

// The projection of source for view 0 (XY), 1 (XZ) or 2 (YZ) by part; false (logged, target
// untouched) for a part outside 0 to 3.
bool ProjectComplex(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                    int view, int part);

}  // namespace pld
