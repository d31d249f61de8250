#pragma once
// The histograms of one image: one for scalar voxels, red/green/blue for RGB voxels, and real
// part, imaginary part, phase and amplitude for complex voxels.
#include "model/export.h"
#include <qub/image3d.h>
#include <qub/rgb.h>

#include <array>
#include <complex>

#include "base/histogram.h"
#include "base/canvas_types.h"

namespace pld {

template <class T>
struct HistogramSetTraits {
  using Component = T;
  static constexpr int kCount = 1;
};
template <class U>
struct HistogramSetTraits<qub::RGB_generic<U>> {
  using Component = U;
  static constexpr int kCount = 3;
};
template <>
struct HistogramSetTraits<std::complex<float>> {
  using Component = float;
  static constexpr int kCount = 4;
};

template <class T>
class PLD_EXPORT HistogramSet {
 public:
  using Component = typename HistogramSetTraits<T>::Component;
  using HistogramType = Histogram<Component>;
  static constexpr int kCount = HistogramSetTraits<T>::kCount;

  HistogramSet() = default;
  explicit HistogramSet(const qub::Image3d<T>& image) { CreateFromImage(image); }
  // Copies and moves all copy deeply; a moved-from set keeps its histograms.
  HistogramSet(const HistogramSet& other) = default;
  HistogramSet(HistogramSet&& other) : m_hists(other.m_hists) {}
  HistogramSet& operator=(const HistogramSet& other) = default;
  HistogramSet& operator=(HistogramSet&& other) {
    m_hists = other.m_hists;
    return *this;
  }
  ~HistogramSet() = default;

  // Histogram i (unchecked): 0 for scalars; 0 red, 1 green, 2 blue; 0 real, 1 imaginary,
  // 2 phase, 3 amplitude.
  HistogramType& Get(int i = 0) { return m_hists[size_t(i)]; }
  const HistogramType& Get(int i = 0) const { return m_hists[size_t(i)]; }
  HistogramType& operator[](int i) { return m_hists[size_t(i)]; }
  const HistogramType& operator[](int i) const { return m_hists[size_t(i)]; }
  void Set(const HistogramType& h) { m_hists[0] = h; }
  void Set(int i, const HistogramType& h) { m_hists[size_t(i)] = h; }
  static constexpr int GetCount() { return kCount; }

  bool IsEmpty() const {
    for (const HistogramType& h : m_hists)
      if (!h.empty()) return false;
    return true;
  }

  // Counts every voxel of image (see the instances for bins and ranges) while a busy message
  // is shown. int and float images use their own extremes: one bin per int value (at most
  // 2^24, else qub::InternalException), 256 float bins; NaN voxels are not counted.
  void CreateFromImage(const qub::Image3d<T>& image);
  // Complex only: part k counted into 256 bins over [mins[k], maxs[k]].
  template <class C = T, std::enable_if_t<std::is_same_v<C, std::complex<float>>, int> = 0>
  void CreateFromImage(const qub::Image3d<std::complex<float>>& image, const float* mins, const float* maxs) {
    CreateComplex(image, mins, maxs);
  }
  // Sets every histogram up with Init(min, max, n) (per part for complex: min/max arrays).
  void Init(const Component& min, const Component& max, size_t n) {
    for (HistogramType& h : m_hists) h.Init(min, max, n);
  }
  // Adds the voxels of image to the counts of the present bins.
  void AddImage(const qub::Image3d<T>& image);

  HistogramSet& operator+=(const HistogramSet& other) {
    for (int i = 0; i < kCount; ++i) m_hists[size_t(i)] += other.m_hists[size_t(i)];
    return *this;
  }
  void Clear() {
    for (HistogramType& h : m_hists) h.Clear();
  }

 private:
  void CreateComplex(const qub::Image3d<std::complex<float>>& image, const float* mins, const float* maxs);

  std::array<HistogramType, kCount> m_hists;
};

// The parts of a complex voxel as the histograms count them (single precision).
inline float ComplexPhase(const std::complex<float>& v) { return std::atan2(v.imag(), v.real()); }
inline float ComplexAmplitude(const std::complex<float>& v) {
  return std::sqrt(v.real() * v.real() + v.imag() * v.imag());
}

#define PLD_EXTERN_HISTOGRAM_SET(T) extern template class HistogramSet<T>;
PLD_FOR_EACH_CANVAS_TYPE(PLD_EXTERN_HISTOGRAM_SET)
#undef PLD_EXTERN_HISTOGRAM_SET

}  // namespace pld
