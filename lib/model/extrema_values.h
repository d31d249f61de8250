#pragma once
// The least and greatest voxel values of a 4D image: per channel for RGB; for complex voxels the
// real and imaginary ranges (each part on its own), the amplitude range and the phase range.
#include "model/voxel_types.h"

#include <qub/image3d.h>
#include <qub/rgb.h>

#include <complex>
#include <cstdint>
#include <limits>

namespace hyx {

// Values of a record that covers no voxel: min the largest value of the type, max what the
// type's numeric limits call its minimum (for float and double the smallest positive normal
// number). A field pair with min > max therefore means "no value seen".
template <class T>
struct ExtremaLimits {
  static constexpr T EmptyMin() { return std::numeric_limits<T>::max(); }
  static constexpr T EmptyMax() { return std::numeric_limits<T>::min(); }
};
template <class U>
struct ExtremaLimits<qub::RGB_generic<U>> {
  static constexpr qub::RGB_generic<U> EmptyMin() {
    const U m = std::numeric_limits<U>::max();
    return {m, m, m};
  }
  static constexpr qub::RGB_generic<U> EmptyMax() {
    const U m = std::numeric_limits<U>::min();
    return {m, m, m};
  }
};

template <class T>
struct ExtremaValues {
  T min = ExtremaLimits<T>::EmptyMin();
  T max = ExtremaLimits<T>::EmptyMax();
};

template <class U>
struct ExtremaValues<std::complex<U>> {
  std::complex<U> min{std::numeric_limits<U>::max(), std::numeric_limits<U>::max()};
  std::complex<U> max{std::numeric_limits<U>::min(), std::numeric_limits<U>::min()};
  U minAmplitude = std::numeric_limits<U>::max();
  U maxAmplitude = std::numeric_limits<U>::min();
  U minPhase = std::numeric_limits<U>::max();
  U maxPhase = std::numeric_limits<U>::min();
};

// Extremes of one frame, overwriting the outputs; one pass, no allocation. NaN never becomes
// an extreme: a quantity with no valid voxel (a frame of NaNs, or no voxels) gets the empty
// values above.
template <class T>
void GetImageMinMax(const qub::Image3d<T>& frame, T& min, T& max);
template <class U>
void GetImageMinMax(const qub::Image3d<std::complex<U>>& frame, std::complex<U>& min, std::complex<U>& max,
                    U& minAmplitude, U& maxAmplitude, U& minPhase, U& maxPhase);

// The record becomes the extremes of this one frame.
template <class U>
void ComputeComplexFrameExtremes(ExtremaValues<std::complex<U>>& record, const qub::Image3d<std::complex<U>>& frame);
template <class T>
void SetExtremesFromFrame(ExtremaValues<T>& record, const qub::Image3d<T>& frame);

// Widens the record so that it also covers the frame. Each minimum and maximum field is handled
// on its own; a field pair that is still empty takes the frame's values.
template <class T>
void UpdateExtremesWithFrame(ExtremaValues<T>& record, const qub::Image3d<T>& frame);

#define HYX_EXTERN_EXTREMA(T)                                                              \
  extern template void SetExtremesFromFrame<T>(ExtremaValues<T>&, const qub::Image3d<T>&); \
  extern template void UpdateExtremesWithFrame<T>(ExtremaValues<T>&, const qub::Image3d<T>&);
HYX_FOR_EACH_VOXEL_TYPE(HYX_EXTERN_EXTREMA)
#undef HYX_EXTERN_EXTREMA

}  // namespace hyx
