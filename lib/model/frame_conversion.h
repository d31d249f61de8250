#pragma once
// Frame fix-ups applied while a sequence is read.
#include <qub/image3d.h>

#include <complex>

namespace hyx {

// Makes frame a 0/255 copy of the binary frame (geometry and description included). RGB voxels
// become (255, 255, 255) whatever their depth, complex ones (255, 0).
template <class T>
void ConvertBinaryImage(const qub::Image3d<bool>& binary, qub::Image3d<T>& frame);

// Non-finite voxels (NaN, +/- infinity) become zero; a complex voxel with one non-finite part
// becomes (0, 0). When anything changed, a warning is logged and shown in a message box.
void ReplaceInvalidFloats(qub::Image3d<float>& frame);
void ReplaceInvalidFloats(qub::Image3d<std::complex<float>>& frame);
void ReplaceInvalidFloats(qub::Image3d<std::complex<double>>& frame);

}  // namespace hyx
