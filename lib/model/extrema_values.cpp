#include "model/extrema_values.h"

#include "model/worker_pool.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace hyx {

namespace {

// Running extremes of one quantity. The comparisons are written so that a NaN never replaces
// an extreme, and in a form that vectorises (v < lo ? v : lo is one MIN instruction).
template <class V>
struct Range {
  V lo;
  V hi;
  Range() {
    if constexpr (std::is_floating_point_v<V>) {
      lo = std::numeric_limits<V>::infinity();
      hi = -std::numeric_limits<V>::infinity();
    } else {
      lo = std::numeric_limits<V>::max();
      hi = std::numeric_limits<V>::lowest();
    }
  }
  void Add(V v) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  void Merge(const Range& o) {
    lo = o.lo < lo ? o.lo : lo;
    hi = o.hi > hi ? o.hi : hi;
  }
  bool Found() const { return lo <= hi; }
  // The empty values of the record when nothing was found.
  void Store(V& outMin, V& outMax) const {
    if (Found()) {
      outMin = lo;
      outMax = hi;
    } else {
      outMin = std::numeric_limits<V>::max();
      outMax = std::numeric_limits<V>::min();
    }
  }
};

// Frames of fewer voxels are scanned on the calling thread: handing out parts would cost more.
constexpr size_t kSlicedScan = size_t(1) << 22;

// Several independent lanes let the compiler keep the loop in vector registers.
template <class V>
Range<V> ScanScalars(const V* p, size_t n) {
  constexpr size_t kLanes = 32 / sizeof(V) > 0 ? 32 / sizeof(V) : 1;
  Range<V> lanes[kLanes];
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t k = 0; k < kLanes; ++k) lanes[k].Add(p[i + k]);
  for (; i < n; ++i) lanes[0].Add(p[i]);
  for (size_t k = 1; k < kLanes; ++k) lanes[0].Merge(lanes[k]);
  return lanes[0];
}

// A pair of fields widened by a frame's pair; an empty pair (min > max) on either side is
// "no value": the frame's is skipped, the record's is replaced.
template <class V>
void WidenPair(V& recMin, V& recMax, V frameMin, V frameMax) {
  if (!(frameMin <= frameMax)) return;
  if (!(recMin <= recMax)) {
    recMin = frameMin;
    recMax = frameMax;
    return;
  }
  if (frameMin < recMin) recMin = frameMin;
  if (frameMax > recMax) recMax = frameMax;
}

// Directions whose phase lies well inside the phase range found so far: a voxel pointing
// there cannot hold an extreme, so its arc tangent, the dominant cost of complex extremes, is
// skipped. The wedge stays kMargin radians inside the range, far more than the few units in
// the last place that atan2 may be off, and may lag behind a growing range (it is then only
// narrower). Whatever it is unsure of, zero, infinite and NaN voxels included, gets atan2.
class PhaseWedge {
 public:
  template <class U>
  bool Inside(U a, U b) const {
    if (m_mode == kNone || !(a - a == 0 && b - b == 0)) return false;
    const double x = a, y = b;
    const bool afterStart = m_startX * y - m_startY * x > 0;  // counter-clockwise of the start
    const bool beforeEnd = x * m_endY - y * m_endX > 0;       // clockwise of the end
    return m_mode == kShortArc ? afterStart && beforeEnd : afterStart || beforeEnd;
  }
  // Rebuilt only when an end has moved by kStep: cos and sin stay rare even for phase ramps.
  template <class U>
  void Follow(U lo, U hi) {
    if (!(lo <= hi)) return;
    if (m_mode != kNone && double(lo) > m_lo - kStep && double(hi) < m_hi + kStep) return;
    m_lo = lo;
    m_hi = hi;
    const double start = m_lo + kMargin, end = m_hi - kMargin;
    if (!(start < end)) {
      m_mode = kNone;
      return;
    }
    m_startX = std::cos(start);
    m_startY = std::sin(start);
    m_endX = std::cos(end);
    m_endY = std::sin(end);
    m_mode = end - start <= M_PI ? kShortArc : kLongArc;
  }

 private:
  static constexpr double kMargin = 1e-4;
  static constexpr double kStep = 1e-2;
  enum Mode { kNone, kShortArc, kLongArc };
  Mode m_mode = kNone;
  double m_lo = 0, m_hi = 0;
  double m_startX = 0, m_startY = 0, m_endX = 0, m_endY = 0;
};

template <class T>
struct IsComplex : std::false_type {};
template <class U>
struct IsComplex<std::complex<U>> : std::true_type {};

template <class T>
struct IsRgb : std::false_type {};
template <class U>
struct IsRgb<qub::RGB_generic<U>> : std::true_type {};

}  // namespace

template <class T>
void GetImageMinMax(const qub::Image3d<T>& frame, T& min, T& max) {
  const T* p = frame.GetFirstVoxelAddr();
  const size_t n = frame.GetNumVoxels();
  if constexpr (IsRgb<T>::value) {
    using U = decltype(T().red);
    Range<U> r, g, b;
    for (size_t i = 0; i < n; ++i) {
      r.Add(p[i].red);
      g.Add(p[i].green);
      b.Add(p[i].blue);
    }
    r.Store(min.red, max.red);
    g.Store(min.green, max.green);
    b.Store(min.blue, max.blue);
  } else {
    // A large frame is scanned in slices side by side on the worker pool; the order of the
    // merges does not matter, as it does not between the lanes.
    pld::WorkerPool& pool = pld::WorkerPool::Shared();
    const size_t parts = n >= kSlicedScan ? pool.Width() : 1;
    std::vector<Range<T>> found(parts);
    pool.Run(parts, [&](size_t k) { found[k] = ScanScalars(p + k * n / parts, (k + 1) * n / parts - k * n / parts); });
    for (size_t k = 1; k < parts; ++k) found[0].Merge(found[k]);
    found[0].Store(min, max);
  }
}

template <class U>
void GetImageMinMax(const qub::Image3d<std::complex<U>>& frame, std::complex<U>& min, std::complex<U>& max,
                    U& minAmplitude, U& maxAmplitude, U& minPhase, U& maxPhase) {
  const std::complex<U>* p = frame.GetFirstVoxelAddr();
  const size_t n = frame.GetNumVoxels();
  Range<U> re, im, amp2, phase;
  PhaseWedge wedge;
  for (size_t i = 0; i < n; ++i) {
    const U a = p[i].real(), b = p[i].imag();
    re.Add(a);
    im.Add(b);
    // The square root is monotonic and correctly rounded, so the extremes of the squared
    // amplitude give exactly the extremes of sqrt(a*a + b*b) computed per voxel.
    amp2.Add(a * a + b * b);
    if (wedge.Inside(a, b)) continue;
    phase.Add(std::atan2(b, a));
    wedge.Follow(phase.lo, phase.hi);
  }
  U lo, hi;
  re.Store(lo, hi);
  min.real(lo);
  max.real(hi);
  im.Store(lo, hi);
  min.imag(lo);
  max.imag(hi);
  if (amp2.Found()) {
    minAmplitude = std::sqrt(amp2.lo);
    maxAmplitude = std::sqrt(amp2.hi);
  } else {
    amp2.Store(minAmplitude, maxAmplitude);
  }
  phase.Store(minPhase, maxPhase);
}

template <class U>
void ComputeComplexFrameExtremes(ExtremaValues<std::complex<U>>& record, const qub::Image3d<std::complex<U>>& frame) {
  GetImageMinMax(frame, record.min, record.max, record.minAmplitude, record.maxAmplitude, record.minPhase,
                 record.maxPhase);
}

template <class T>
void SetExtremesFromFrame(ExtremaValues<T>& record, const qub::Image3d<T>& frame) {
  if constexpr (IsComplex<T>::value)
    ComputeComplexFrameExtremes(record, frame);
  else
    GetImageMinMax(frame, record.min, record.max);
}

template <class T>
void UpdateExtremesWithFrame(ExtremaValues<T>& record, const qub::Image3d<T>& frame) {
  ExtremaValues<T> f;
  SetExtremesFromFrame(f, frame);
  if constexpr (IsComplex<T>::value) {
    using U = typename T::value_type;
    U recMin = record.min.real(), recMax = record.max.real();
    WidenPair(recMin, recMax, f.min.real(), f.max.real());
    record.min.real(recMin);
    record.max.real(recMax);
    recMin = record.min.imag();
    recMax = record.max.imag();
    WidenPair(recMin, recMax, f.min.imag(), f.max.imag());
    record.min.imag(recMin);
    record.max.imag(recMax);
    WidenPair(record.minAmplitude, record.maxAmplitude, f.minAmplitude, f.maxAmplitude);
    WidenPair(record.minPhase, record.maxPhase, f.minPhase, f.maxPhase);
  } else if constexpr (IsRgb<T>::value) {
    WidenPair(record.min.red, record.max.red, f.min.red, f.max.red);
    WidenPair(record.min.green, record.max.green, f.min.green, f.max.green);
    WidenPair(record.min.blue, record.max.blue, f.min.blue, f.max.blue);
  } else {
    WidenPair(record.min, record.max, f.min, f.max);
  }
}

#define HYX_INSTANTIATE_EXTREMA(T)                                                  \
  template void SetExtremesFromFrame<T>(ExtremaValues<T>&, const qub::Image3d<T>&); \
  template void UpdateExtremesWithFrame<T>(ExtremaValues<T>&, const qub::Image3d<T>&);
HYX_FOR_EACH_VOXEL_TYPE(HYX_INSTANTIATE_EXTREMA)
#undef HYX_INSTANTIATE_EXTREMA

template void GetImageMinMax(const qub::Image3d<unsigned char>&, unsigned char&, unsigned char&);
template void GetImageMinMax(const qub::Image3d<unsigned short>&, unsigned short&, unsigned short&);
template void GetImageMinMax(const qub::Image3d<int>&, int&, int&);
template void GetImageMinMax(const qub::Image3d<float>&, float&, float&);
template void GetImageMinMax(const qub::Image3d<double>&, double&, double&);
template void GetImageMinMax(const qub::Image3d<std::uint64_t>&, std::uint64_t&, std::uint64_t&);
template void GetImageMinMax(const qub::Image3d<qub::RGB_generic<unsigned char>>&, qub::RGB_generic<unsigned char>&,
                             qub::RGB_generic<unsigned char>&);
template void GetImageMinMax(const qub::Image3d<qub::RGB_generic<unsigned short>>&, qub::RGB_generic<unsigned short>&,
                             qub::RGB_generic<unsigned short>&);
template void GetImageMinMax(const qub::Image3d<std::complex<float>>&, std::complex<float>&, std::complex<float>&,
                             float&, float&, float&, float&);
template void GetImageMinMax(const qub::Image3d<std::complex<double>>&, std::complex<double>&, std::complex<double>&,
                             double&, double&, double&, double&);
template void ComputeComplexFrameExtremes(ExtremaValues<std::complex<float>>&,
                                          const qub::Image3d<std::complex<float>>&);
template void ComputeComplexFrameExtremes(ExtremaValues<std::complex<double>>&,
                                          const qub::Image3d<std::complex<double>>&);

}  // namespace hyx
