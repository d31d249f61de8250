#pragma once
// Look-up table from voxel values to display values, with levels, thresholding and affine fills.
#include <qub/export.h>
#include <qub/exceptions.h>
#include <qub/rgb.h>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace qub {

// count entries spanning [first, last]; entry i stands for the key
// k_i = first + i * (last - first) / (count - 1), computed in double and converted to In the way
// histogram bin centres are (so a table sized from a histogram has its bin centres as keys).
// A value is placed on the nearest entry; integer tables with one entry per value index directly.
// Entries may be rewritten through GetEntries() but never resized.
template <class In, class Out>
class QUB_EXPORT LUT {
 public:
  // count >= 1 and first <= last (finite), else InternalException. Every entry becomes Out() (zero, black).
  void Init(long count, In first, In last) {
    if (count < 1) throw InternalException("LUT::Init: " + std::to_string(count) + " entries; at least 1 needed");
    if (!(first <= last)) throw InternalException("LUT::Init: the first key lies above the last");
    if constexpr (std::is_floating_point_v<In>) {
      if (!std::isfinite(first) || !std::isfinite(last)) throw InternalException("LUT::Init: keys must be finite");
    }
    std::vector<Out> entries(static_cast<size_t>(count), Out());
    m_entries.swap(entries);
    m_count = count;
    m_first = first;
    m_last = last;
    m_direct = false;
    if constexpr (std::is_integral_v<In>) m_direct = std::int64_t(last) - std::int64_t(first) + 1 == count;
    const double span = double(last) - double(first);
    m_scale = count > 1 && span > 0 ? double(count - 1) / span : 0.0;
  }

  // Below first (and NaN): entry 0; above last: the last entry. An empty table gives Out().
  Out Get(In v) const {
    if constexpr (std::is_integral_v<In>) {
      if (m_direct) {  // the per-pixel path of the 8-bit, 16-bit and int tables: one compare
        const std::uint64_t d = std::uint64_t(std::int64_t(v) - std::int64_t(m_first));
        if (d < std::uint64_t(m_count)) return m_entries[d];
      }
    }
    if (m_count == 0) return Out();
    return m_entries[Index(v)];
  }

  // InternalException for a key outside [first, last], NaN, or a table not initialised.
  void Set(In v, const Out& out) {
    if (m_count == 0) throw InternalException("LUT::Set: the table has no entries");
    if (!(v >= m_first && v <= m_last))
      throw InternalException("LUT::Set: key " + KeyText(v) + " lies outside [" + KeyText(m_first) + ", " +
                              KeyText(m_last) + "]");
    m_entries[Index(v)] = out;
  }

  long GetCount() const { return m_count; }
  In GetFirst() const { return m_first; }
  In GetLast() const { return m_last; }
  std::vector<Out>& GetEntries() { return m_entries; }
  const std::vector<Out>& GetEntries() const { return m_entries; }

  // The key that entry i stands for.
  In GetKey(long i) const {
    if (i <= 0 || m_count <= 1) return m_first;
    if (i >= m_count - 1) return m_last;
    const double k = double(m_first) + double(i) * (double(m_last) - double(m_first)) / double(m_count - 1);
    return static_cast<In>(k);  // within [first, last]: the conversion is defined
  }

  // Levels curve: keys below inLow give outLow, above inHigh outHigh; in between
  // outLow + (outHigh - outLow) * t^(1/gamma) with t = (k - inLow) / (inHigh - inLow), rounded half
  // away from zero. An empty or inverted input range is a step at inLow. gamma must be finite and
  // > 0, else InternalException (nothing changed).
  template <class O = Out, std::enable_if_t<std::is_arithmetic_v<O>, int> = 0>
  void CreateGamma(In inLow, In inHigh, float gamma, Out outLow, Out outHigh) {
    if (!std::isfinite(gamma) || gamma <= 0.f)
      throw InternalException("LUT::CreateGamma: gamma " + std::to_string(gamma) + " is not a positive number");
    const double lo = double(inLow), hi = double(inHigh), oLo = double(outLow), oHi = double(outHigh);
    const double exponent = 1.0 / double(gamma);
    for (long i = 0; i < m_count; ++i) {
      const double k = double(GetKey(i));
      if (!(lo < hi)) {
        m_entries[size_t(i)] = k < lo ? outLow : outHigh;
      } else if (k < lo) {
        m_entries[size_t(i)] = outLow;
      } else if (k > hi) {
        m_entries[size_t(i)] = outHigh;
      } else {
        const double t = (k - lo) / (hi - lo);
        m_entries[size_t(i)] = ToOut(oLo + (oHi - oLo) * std::pow(t, exponent), outLow, outHigh);
      }
    }
  }

  // Keys in [low, high], bounds included, get b; all others a.
  template <class O = Out, std::enable_if_t<std::is_arithmetic_v<O>, int> = 0>
  void CreateThresholding(In low, In high, Out a, Out b) {
    for (long i = 0; i < m_count; ++i) {
      const In k = GetKey(i);
      m_entries[size_t(i)] = k >= low && k <= high ? b : a;
    }
  }

  // factor * key + offset, rounded and clamped to [outLow, outHigh].
  template <class O = Out, std::enable_if_t<std::is_arithmetic_v<O>, int> = 0>
  void CreateAffine(float factor, float offset, Out outLow, Out outHigh) {
    for (long i = 0; i < m_count; ++i)
      m_entries[size_t(i)] = ToOut(double(factor) * double(GetKey(i)) + double(offset), outLow, outHigh);
  }

 private:
  size_t Index(In v) const {
    if (!(v > m_first)) return 0;  // NaN included
    if (!(v < m_last)) return size_t(m_count - 1);
    if constexpr (std::is_integral_v<In>) {
      if (m_direct) return size_t(std::int64_t(v) - std::int64_t(m_first));
    }
    // Nearest entry: bin centres carrying rounding error still find their own entry.
    const double p = (double(v) - double(m_first)) * m_scale + 0.5;
    const long i = long(p);  // p >= 0.5 here, so truncation is floor
    return size_t(i < m_count ? i : m_count - 1);
  }

  // Rounded half away from zero and clamped to the output interval (either order); NaN gives outLow.
  // A member template so that tables of colours, which have no fills, can still be instantiated.
  template <class O = Out>
  static Out ToOut(double v, Out outLow, Out outHigh) {
    const double a = double(outLow), b = double(outHigh);
    const double lo = a < b ? a : b, hi = a < b ? b : a;
    if (std::isnan(v)) return outLow;
    if constexpr (std::is_integral_v<Out>) v = std::round(v);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return static_cast<Out>(v);
  }

  static std::string KeyText(In v) {
    if constexpr (std::is_floating_point_v<In>)
      return std::to_string(v);
    else
      return std::to_string(std::int64_t(v));
  }

  std::vector<Out> m_entries;
  long m_count = 0;
  In m_first{};
  In m_last{};
  bool m_direct = false;
  double m_scale = 0.0;
};

}  // namespace qub
