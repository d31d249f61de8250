/*
 * Builds voxel frames from binary frames and zeroes the non-finite voxels of floating frames.
 * ConvertBinaryImage copies the binary frame's geometry and description, sizes the target, and
 * then maps each voxel to BinaryValues' set value or to a value-initialised T.
 * ReplaceInvalidFloats passes through Replace to the ZeroNonFinite overload for the voxel type.
 * That overload reports whether anything changed, so WarnReplaced runs at most once per call.
 */
#include "model/frame_conversion.h"

#include "model/extrema_values.h"
#include "model/report.h"

#include <cmath>
#include <cstddef>

namespace hyx {

namespace {

// Gives the value that a set binary voxel takes, for each voxel type.
template <class T>
struct BinaryValues {
  static T Set() { return T(255); }
};
template <class U>
struct BinaryValues<qub::RGB_generic<U>> {
  static qub::RGB_generic<U> Set() { return {U(255), U(255), U(255)}; }
};
template <class U>
struct BinaryValues<std::complex<U>> {
  static std::complex<U> Set() { return {U(255), U(0)}; }
};

void WarnReplaced() {
  pld::Report(pld::Severity::Warning, "Invalid float values replaced by zeros.");
  pld::ShowMessageBox(pld::Severity::Warning,
                      "The image contained invalid values (+/- infinity, NaN). These values were replaced by "
                      "zeroes.",
                      "Warning");
}

// Walks every voxel instead of stopping at the first hit, so that every non-finite value is
// replaced.
template <class U>
bool ZeroNonFinite(U* p, size_t n) {
  bool changed = false;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(p[i])) {
      p[i] = U(0);
      changed = true;
    }
  }
  return changed;
}

// If either part is non-finite, both parts of the voxel are zeroed.
template <class U>
bool ZeroNonFinite(std::complex<U>* p, size_t n) {
  bool changed = false;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(p[i].real()) || !std::isfinite(p[i].imag())) {
      p[i] = std::complex<U>(0, 0);
      changed = true;
    }
  }
  return changed;
}

template <class V>
void Replace(qub::Image3d<V>& frame) {
  if (ZeroNonFinite(frame.GetFirstVoxelAddr(), frame.GetNumVoxels())) WarnReplaced();
}

}  // namespace

template <class T>
void ConvertBinaryImage(const qub::Image3d<bool>& binary, qub::Image3d<T>& frame) {
  frame.SetResolution(binary.GetResolution());
  frame.SetOffset(binary.GetOffset());
  frame.SetDescription(binary.GetDescription());
  frame.MakeRoom(binary.GetSizeX(), binary.GetSizeY(), binary.GetSizeZ());
  const size_t n = binary.GetNumVoxels();
  // MakeRoom has already set the size, so an empty frame returns before its voxel addresses are
  // taken.
  if (n == 0) return;
  const bool* src = binary.GetFirstVoxelAddr();
  T* dst = frame.GetFirstVoxelAddr();
  const T set = BinaryValues<T>::Set();
  const T clear = T();
  // For example, in an unsigned short frame a true voxel becomes 255 and a false one becomes 0.
  for (size_t i = 0; i < n; ++i) dst[i] = src[i] ? set : clear;
}

void ReplaceInvalidFloats(qub::Image3d<float>& frame) { Replace(frame); }
void ReplaceInvalidFloats(qub::Image3d<std::complex<float>>& frame) { Replace(frame); }
void ReplaceInvalidFloats(qub::Image3d<std::complex<double>>& frame) { Replace(frame); }

#define HYX_INSTANTIATE_CONVERT(T) template void ConvertBinaryImage<T>(const qub::Image3d<bool>&, qub::Image3d<T>&);
HYX_FOR_EACH_VOXEL_TYPE(HYX_INSTANTIATE_CONVERT)
#undef HYX_INSTANTIATE_CONVERT

}  // namespace hyx
