/*
 * Builds the mapping module for a whole 4D image. It picks the voxel type's bin layout, checks it
 * against the extremes, counts every time point into that one histogram set and creates the gray,
 * RGB or complex module from it. A complex float image given to the plain entry is passed on to
 * the complex overload, where each of the four parts gets its own 256-bin range. Every refusal
 * throws qub::InternalException before any voxel is counted, so no module is created on failure.
 */
#include "mapping/mapper_factory.h"

#include <qub/exceptions.h>
#include <wx/string.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "base/busy_message.h"
#include "model/report.h"

namespace pld {

namespace {

// At most 2^24 = 16,777,216 bins for int images, one bin per value.
constexpr std::int64_t kMaxIntBins = std::int64_t(1) << 24;

// Every consistency failure leaves through this throw, with the text as the exception message in
// UTF-8.
[[noreturn]] void Refuse(const wxString& text) { throw qub::InternalException(text.utf8_string()); }

// The total set with the type's bins, checked against the extremes first.
template <class T>
HistogramSet<T> EmptySetFor(const hyx::ExtremaValues<T>& extremes) {
  HistogramSet<T> set;
  // The unsigned types get one bin per value over the whole type (0..255 in 256 bins, 0..65535 in
  // 65536), and the extremes are not read.
  if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
    (void)extremes;
    set.Init(0, std::numeric_limits<T>::max(), size_t(std::numeric_limits<T>::max()) + 1);
  } else if constexpr (HistogramSet<T>::kCount == 3) {
    (void)extremes;
    using U = typename HistogramSet<T>::Component;  // every channel over the whole component type
    // Each RGB channel spans its whole component type, e.g. 0..255 in 256 bins for unsigned char
    // components.
    set.Init(0, std::numeric_limits<U>::max(), size_t(std::numeric_limits<U>::max()) + 1);
  } else if constexpr (std::is_same_v<T, int>) {
    const int lo = extremes.min, hi = extremes.max;
    // The constant case is tested first, so that its message can name the single value.
    if (lo == hi)
      Refuse(wxString::Format("Consistency check failed. Constant images are not supported! (Value=%d)", lo));
    // Extremes with hi below lo are refused as an image without values.
    if (hi < lo) Refuse("Consistency check failed. The image holds no values!");
    // For example, lo = -5 and hi = 10 give 16 bins, while lo = INT_MIN and hi = INT_MAX give 2^32
    // bins; that fits in 64 bits and is refused just below.
    const std::int64_t bins = std::int64_t(hi) - std::int64_t(lo) + 1;  // 64 bits: no overflow
    if (bins > kMaxIntBins)
      Refuse(
          wxString::Format("Consistency check failed. Int images spanning more than %lld values are not "
                           "supported! (min=%d, max=%d)",
                           static_cast<long long>(kMaxIntBins), lo, hi));
    set.Init(lo, hi, size_t(bins));
  } else {
    const float lo = extremes.min, hi = extremes.max;
    if (lo == hi)
      Refuse(wxString::Format("Consistency check failed. Constant images are not supported! (Value=%f)", double(lo)));
    // !(lo < hi) also catches NaN extremes, which pass the equality test above because NaN
    // compares unequal.
    if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi))
      Refuse("Consistency check failed. The image holds no finite values!");
    // Float bins are fixed at 256 whatever the span of the extremes.
    set.Init(lo, hi, 256);
  }
  return set;
}

// Every time point is counted straight into the total: all share one bin layout.
template <class T>
void CountAllTimePoints(const hyx::Image4d<T>& image, HistogramSet<T>& total) {
  // Counts from the last time point down to the first; the t-- > 0 test stops after t = 0 without
  // wrapping the unsigned index. A null frame is skipped.
  for (size_t t = image.GetNumFrames(); t-- > 0;)
    if (const qub::Image3d<T>* frameImage = image.GetImage(t)) total.AddImage(*frameImage);
}

// One routine per component type for the RGB images.
template <class U>
pld_MappingModule<qub::RGB_generic<U>>* CreateRGBMapper(wxFrame* frame,
                                                        const hyx::Image4d<qub::RGB_generic<U>>& image) {
  BusyMessage busy("Creating histogram...");
  // Default extremes are enough because the RGB branch of EmptySetFor never reads them.
  HistogramSet<qub::RGB_generic<U>> total = EmptySetFor(hyx::ExtremaValues<qub::RGB_generic<U>>());
  CountAllTimePoints(image, total);
  return new pld_RGBMappingModule<U>(frame, total);
}

}  // namespace

template <class T>
pld_MappingModule<T>* pld_CreateMapperForType(wxFrame* frame, const hyx::Image4d<T>& image) {
  // Uses the image's cached extremes, which may be stale after voxel writes.
  return pld_CreateMapperForType<T>(frame, image, image.GetExtremes());
}

template <class T>
pld_MappingModule<T>* pld_CreateMapperForType(wxFrame* frame, const hyx::Image4d<T>& image,
                                              const hyx::ExtremaValues<T>& extremes) {
  if constexpr (std::is_same_v<T, std::complex<float>>) {
    // With T = float and complex arguments, this call resolves to the complex overload below.
    return pld_CreateMapperForType<float>(frame, image, extremes);
  } else if constexpr (HistogramSet<T>::kCount == 3) {
    return CreateRGBMapper(frame, image);
  } else {
    BusyMessage busy("Creating histogram...");
    // A refusal throws here, before any voxel is counted.
    HistogramSet<T> total = EmptySetFor(extremes);
    CountAllTimePoints(image, total);
    return new pld_GrayMappingModule<T>(frame, total);
  }
}

template <class T>
pld_MappingModule<std::complex<T>>* pld_CreateMapperForType(wxFrame* frame,
                                                            const hyx::Image4d<std::complex<T>>& image) {
  return pld_CreateMapperForType<T>(frame, image, image.GetExtremes());
}

template <class T>
pld_MappingModule<std::complex<T>>* pld_CreateMapperForType(wxFrame* frame, const hyx::Image4d<std::complex<T>>& image,
                                                            const hyx::ExtremaValues<std::complex<T>>& e) {
  BusyMessage busy("Creating histogram...");
  // real, imaginary, phase, amplitude
  const T mins[4] = {e.min.real(), e.min.imag(), e.minPhase, e.minAmplitude};
  const T maxs[4] = {e.max.real(), e.max.imag(), e.maxPhase, e.maxAmplitude};
  static const char* const kConstant[4] = {
      "Disabling constant real part. (value=%f)", "Disabling constant imaginary part. (value=%f)",
      "Disabling constant phase. (value=%f)", "Disabling constant amplitude. (value=%f)"};
  bool available[4];
  int constant = 0;
  for (int k = 0; k < 4; ++k) {
    // A part is offered only when both ends are finite and strictly ordered. For example, min 0
    // and max 0 is constant and not offered; NaN ends are neither offered nor counted as constant.
    available[k] = std::isfinite(mins[k]) && std::isfinite(maxs[k]) && mins[k] < maxs[k];
    if (mins[k] == maxs[k]) {
      ++constant;
      Report(Severity::Message, wxString::Format(kConstant[k], double(mins[k])).utf8_string());
    }
  }
  // The image is refused only when all four parts are constant; three constant parts and one
  // offered part still build a module.
  if (constant == 4)
    Refuse(
        wxString::Format("Consistency check failed. Complex images with both parts, phase and amplitude constant "
                         "are not supported! (real value=%f, imaginary value=%f, phase value=%f, amplitude "
                         "value=%f)",
                         double(mins[0]), double(mins[1]), double(mins[2]), double(mins[3])));
  // Non-finite ranges can leave nothing to offer even when no part is constant.
  if (!available[0] && !available[1] && !available[2] && !available[3])
    Refuse("Consistency check failed. The image holds no finite values!");
  HistogramSet<std::complex<T>> total;
  for (int k = 0; k < 4; ++k) {
    // A part that is not offered still gets a valid (degenerate) layout.
    const T lo = available[k] || mins[k] == maxs[k] ? mins[k] : T();
    total[k].Init(lo, available[k] ? maxs[k] : lo, 256);
  }
  CountAllTimePoints(image, total);
  // The availability flags follow the part order: real, imaginary, phase, amplitude.
  return new pld_ComplexMappingModule<T>(frame, total, available[0], available[1], available[2], available[3]);
}

template <class T>
pld_GrayMappingModule<T>* pld_CreateGrayMapperForType(wxFrame* frame, const HistogramSet<T>& histograms) {
  // Nothing is counted or checked here; the histograms are used as given.
  return new pld_GrayMappingModule<T>(frame, histograms);
}

// Only the two plain entries are instantiated per canvas type; the complex overloads and the gray
// factory are instantiated explicitly below.
#define PLD_INSTANTIATE_MAPPER_FACTORY(T)                                                      \
  template pld_MappingModule<T>* pld_CreateMapperForType<T>(wxFrame*, const hyx::Image4d<T>&); \
  template pld_MappingModule<T>* pld_CreateMapperForType<T>(wxFrame*, const hyx::Image4d<T>&,  \
                                                            const hyx::ExtremaValues<T>&);
PLD_FOR_EACH_CANVAS_TYPE(PLD_INSTANTIATE_MAPPER_FACTORY)
#undef PLD_INSTANTIATE_MAPPER_FACTORY
template pld_MappingModule<std::complex<float>>* pld_CreateMapperForType<float>(
    wxFrame*, const hyx::Image4d<std::complex<float>>&);
template pld_MappingModule<std::complex<float>>* pld_CreateMapperForType<float>(
    wxFrame*, const hyx::Image4d<std::complex<float>>&, const hyx::ExtremaValues<std::complex<float>>&);
template pld_GrayMappingModule<int>* pld_CreateGrayMapperForType(wxFrame*, const HistogramSet<int>&);
template pld_GrayMappingModule<float>* pld_CreateGrayMapperForType(wxFrame*, const HistogramSet<float>&);

}  // namespace pld
