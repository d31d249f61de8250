#include "base/histogram.h"

#include "model/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pld {

template <>
const char* VoxelTypeName<unsigned char>() {
  return "unsigned char";
}
template <>
const char* VoxelTypeName<unsigned short>() {
  return "unsigned short";
}
template <>
const char* VoxelTypeName<int>() {
  return "int";
}
template <>
const char* VoxelTypeName<float>() {
  return "float";
}
template <>
const char* VoxelTypeName<double>() {
  return "double";
}

namespace {

// Files asking for more bins than this are refused: no histogram of the system has more.
constexpr std::uint64_t kMaxFileBins = std::uint64_t(1) << 24;

template <class T>
T CentreFromDouble(double c) {
  return static_cast<T>(c);  // integers truncate toward zero, float rounds
}

// Counting with several partial tables keeps repeated values (a flat background) from
// serialising on one counter; 32-bit partial counts are flushed before they could overflow.
// part holds 4 * bins counters, all zero, and is left so.
template <class T>
void CountSlice(std::uint64_t* counts, size_t bins, const T* p, size_t n, std::uint32_t* part) {
  constexpr size_t kWays = 4;
  constexpr size_t kChunk = size_t(1) << 30;  // < 2^32 / 1 per way and chunk
  while (n > 0) {
    const size_t m = std::min(n, kChunk);
    std::uint32_t* t0 = part;
    std::uint32_t* t1 = t0 + bins;
    std::uint32_t* t2 = t1 + bins;
    std::uint32_t* t3 = t2 + bins;
    size_t i = 0;
    for (; i + kWays <= m; i += kWays) {
      ++t0[p[i]];
      ++t1[p[i + 1]];
      ++t2[p[i + 2]];
      ++t3[p[i + 3]];
    }
    for (; i < m; ++i) ++t0[p[i]];
    for (size_t b = 0; b < bins; ++b) {
      counts[b] += std::uint64_t(t0[b]) + t1[b] + t2[b] + t3[b];
      t0[b] = t1[b] = t2[b] = t3[b] = 0;
    }
    p += m;
    n -= m;
  }
}

// Large images are counted in slices side by side on the worker pool, each into tables of its
// own that are added up at the end.
template <class T>
void CountDirect(std::uint64_t* counts, size_t bins, const T* p, size_t n) {
  if (n < 4 * bins) {
    for (size_t i = 0; i < n; ++i) ++counts[p[i]];
    return;
  }
  WorkerPool& pool = WorkerPool::Shared();
  const size_t parts = n >= (size_t(1) << 22) && n >= 64 * bins ? pool.Width() : 1;
  std::vector<std::uint32_t> scratch(parts * 4 * bins);
  std::vector<std::uint64_t> sums((parts - 1) * bins);
  pool.Run(parts, [&](size_t k) {
    std::uint64_t* to = k == 0 ? counts : sums.data() + (k - 1) * bins;
    CountSlice(to, bins, p + k * n / parts, (k + 1) * n / parts - k * n / parts, scratch.data() + k * 4 * bins);
  });
  for (size_t k = 1; k < parts; ++k) {
    const std::uint64_t* from = sums.data() + (k - 1) * bins;
    for (size_t b = 0; b < bins; ++b) counts[b] += from[b];
  }
}

}  // namespace

template <class T>
void Histogram<T>::Allocate(size_t n) {
  Dispose();
  if (n == 0) return;
  std::unique_ptr<Count[]> counts(new Count[n]);
  std::unique_ptr<T[]> centres(new T[n]);
  m_counts = std::move(counts);
  m_centres = std::move(centres);
  m_size = n;
}

template <class T>
void Histogram<T>::Dispose() {
  m_counts.reset();
  m_centres.reset();
  m_size = 0;
}

template <class T>
void Histogram<T>::Clear() {
  std::fill_n(m_counts.get(), m_size, Count(0));
}

template <class T>
void Histogram<T>::Init(const T& min, const T& max, size_t n) {
  Allocate(n);
  Clear();
  if (n == 0) return;
  if (n == 1) {
    m_centres[0] = CentreFromDouble<T>((double(min) + double(max)) * 0.5);
    return;
  }
  const double lo = double(min), span = double(max) - double(min), steps = double(n - 1);
  for (size_t i = 0; i < n; ++i) m_centres[i] = CentreFromDouble<T>(lo + double(i) * span / steps);
  m_centres[0] = min;  // exact ends, whatever the rounding of the steps
  m_centres[n - 1] = max;
}

template <class T>
size_t Histogram<T>::GetBinPos(T v) const {
  const T c0 = m_centres[0], cL = m_centres[m_size - 1];
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(v)) return 0;
  }
  if (v <= c0) return 0;
  if (v >= cL) return m_size - 1;
  // Here c0 < v < cL, so there are at least two bins and the centres rise.
  if constexpr (std::is_integral_v<T>) {
    // Exact integer form of (v - c0) / (cL - c0) * (size - 1): one bin per value gives v - c0.
    const unsigned __int128 num = std::uint64_t(std::int64_t(v) - std::int64_t(c0));
    const std::uint64_t den = std::uint64_t(std::int64_t(cL) - std::int64_t(c0));
    return size_t(num * (m_size - 1) / den);
  } else {
    const double pos = (double(v) - double(c0)) / (double(cL) - double(c0)) * double(m_size - 1);
    size_t i = std::min(size_t(pos), m_size - 1);
    // Centres are rounded to T: settle on the bin whose centre interval really holds v, so that
    // every centre falls into its own bin.
    while (i + 1 < m_size && v >= m_centres[i + 1]) ++i;
    while (i > 0 && v < m_centres[i]) --i;
    return i;
  }
}

template <class T>
size_t Histogram<T>::FindFirstNonZero() const {
  for (size_t i = 0; i < m_size; ++i)
    if (m_counts[i] != 0) return i;
  return m_size - 1;
}

template <class T>
size_t Histogram<T>::FindLastNonZero() const {
  for (size_t i = m_size; i-- > 0;)
    if (m_counts[i] != 0) return i;
  return 0;
}

template <class T>
size_t Histogram<T>::FindLeftPercentil(double p) const {
  const double total = double(GetSum());
  if (total == 0) return 0;
  double acc = 0;
  for (size_t i = 0;; ++i) {
    acc += double(m_counts[i]) / total;
    if (i + 1 >= m_size || p <= acc) return i;
  }
}

template <class T>
size_t Histogram<T>::FindRightPercentil(double p) const {
  const double total = double(GetSum());
  if (total == 0) return m_size - 1;
  double acc = 0;
  for (size_t i = m_size - 1;; --i) {
    acc += double(m_counts[i]) / total;
    if (i == 0 || p <= acc) return i;
  }
}

template <class T>
typename Histogram<T>::Count Histogram<T>::GetSum() const {
  Count sum = 0;
  for (size_t i = 0; i < m_size; ++i) sum += m_counts[i];
  return sum;
}

template <class T>
void Histogram<T>::CreateSubHist(const Histogram& source, T lowValue, T highValue) {
  if (source.empty()) {
    Dispose();
    return;
  }
  const size_t a = source.GetBinPos(lowValue);
  const size_t b = std::max(a, source.GetBinPos(highValue));
  Histogram sub;
  sub.Allocate(b - a + 1);
  std::copy(source.m_counts.get() + a, source.m_counts.get() + b + 1, sub.m_counts.get());
  std::copy(source.m_centres.get() + a, source.m_centres.get() + b + 1, sub.m_centres.get());
  Swap(sub);
}

template <class T>
void Histogram<T>::GetCopy(const Histogram& other) {
  if (&other == this) return;
  Allocate(other.m_size);
  std::copy_n(other.m_counts.get(), m_size, m_counts.get());
  std::copy_n(other.m_centres.get(), m_size, m_centres.get());
}

template <class T>
Histogram<T>& Histogram<T>::operator+=(const Histogram& other) {
  const size_t n = std::min(m_size, other.m_size);
  for (size_t i = 0; i < n; ++i) m_counts[i] += other.m_counts[i];
  return *this;
}

template <class T>
bool Histogram<T>::operator==(const Histogram& other) const {
  if (m_size != other.m_size) return false;
  if (m_size == 0) return true;
  return m_centres[0] == other.m_centres[0] && m_centres[m_size - 1] == other.m_centres[m_size - 1];
}

template <class T>
void Histogram<T>::CountValues(const T* p, size_t n) {
  if (m_size == 0 || n == 0) return;
  Count* counts = m_counts.get();
  const T c0 = m_centres[0], cL = m_centres[m_size - 1];
  if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
    constexpr size_t kValues = size_t(std::numeric_limits<T>::max()) + 1;
    if (c0 == 0 && m_size == kValues && size_t(cL) == kValues - 1) {
      CountDirect(counts, m_size, p, n);  // one bin per value of the whole type
      return;
    }
    // Any other layout: count values, then move each value's count to its bin.
    std::vector<Count> perValue(kValues, 0);
    CountDirect(perValue.data(), kValues, p, n);
    for (size_t v = 0; v < kValues; ++v)
      if (perValue[v]) counts[GetBinPos(T(v))] += perValue[v];
  } else if constexpr (std::is_integral_v<T>) {
    const bool perValue = std::int64_t(cL) - std::int64_t(c0) + 1 == std::int64_t(m_size);
    if (perValue) {
      const size_t last = m_size - 1;
      for (size_t i = 0; i < n; ++i) {
        const T v = p[i];
        const size_t b = v <= c0 ? 0 : (v >= cL ? last : size_t(std::int64_t(v) - std::int64_t(c0)));
        ++counts[b];
      }
    } else {
      for (size_t i = 0; i < n; ++i) ++counts[GetBinPos(p[i])];
    }
  } else {
    const size_t last = m_size - 1;
    const double scale = cL > c0 ? double(last) / (double(cL) - double(c0)) : 0.0;
    for (size_t i = 0; i < n; ++i) {
      const T v = p[i];
      if (std::isnan(v)) continue;
      size_t b;
      if (v <= c0) {
        b = 0;
      } else if (v >= cL) {
        b = last;
      } else {
        b = std::min(size_t((double(v) - double(c0)) * scale), last);
        while (b < last && v >= m_centres[b + 1]) ++b;
        while (b > 0 && v < m_centres[b]) --b;
      }
      ++counts[b];
    }
  }
}

template <class T>
void Histogram<T>::Swap(Histogram& other) noexcept {
  std::swap(m_size, other.m_size);
  std::swap(m_counts, other.m_counts);
  std::swap(m_centres, other.m_centres);
}

namespace {

template <class T>
void WriteCentre(std::ostream& out, T v) {
  if constexpr (std::is_integral_v<T>)
    out << std::int64_t(v);
  else
    out << v;  // default notation: six significant digits
}

template <class T>
bool ReadCentre(std::istream& in, T& v) {
  if constexpr (std::is_integral_v<T>) {
    long long x;
    if (!(in >> x)) return false;
    if (x < std::numeric_limits<T>::lowest() || x > std::numeric_limits<T>::max()) return false;
    v = T(x);
    return true;
  } else {
    return bool(in >> v) && std::isfinite(v);
  }
}

// One count: digits up to a blank or the end of the file; line breaks inside are skipped.
bool ReadCount(std::istream& in, std::uint64_t& value) {
  int digits = 0;
  value = 0;
  for (int c = in.get(); c != std::char_traits<char>::eof() && c != ' '; c = in.get()) {
    if (c == '\n' || c == '\r') continue;
    if (c < '0' || c > '9') return false;
    if (++digits > 19) return false;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return digits > 0;
}

}  // namespace

template <class T>
bool Histogram<T>::Save(const wxString& fileName) const {
  if (m_size == 0) return false;
  size_t first = 0, last = 0;
  if (m_size > 1) {
    first = m_size - 1;
    for (size_t i = 0; i + 1 < m_size; ++i)
      if (m_counts[i] != 0) {
        first = i;
        break;
      }
    last = first;
    for (size_t i = m_size - 1; i > first; --i)
      if (m_counts[i] != 0) {
        last = i;
        break;
      }
  }
  std::ofstream out(static_cast<const char*>(fileName.fn_str()), std::ios::out | std::ios::trunc);
  if (!out) return false;
  out << VoxelTypeName<T>() << '\n';
  out << m_size << ' ' << first << ' ' << last << ' ' << '\n';
  WriteCentre(out, m_centres[0]);
  out << ' ';
  WriteCentre(out, m_centres[m_size - 1]);
  out << '\n';
  for (size_t i = first; i <= last; ++i) out << m_counts[i] << ' ';
  out.close();
  return !out.fail();
}

template <class T>
bool Histogram<T>::Load(const wxString& fileName) {
  std::ifstream in(static_cast<const char*>(fileName.fn_str()));
  if (!in) return false;
  std::string type;
  if (!std::getline(in, type)) return false;
  if (!type.empty() && type.back() == '\r') type.pop_back();  // written with CR LF elsewhere
  if (type.size() > 98 || type != VoxelTypeName<T>()) return false;

  std::uint64_t size = 0, first = 0, last = 0;
  T min{}, max{};
  if (!(in >> size >> first >> last)) return false;
  if (!ReadCentre(in, min) || !ReadCentre(in, max)) return false;
  // Refused rather than clipped: a file whose stretch of counts lies outside its bins is corrupt.
  if (size == 0 || size > kMaxFileBins || first > last || last >= size) return false;

  Histogram loaded;
  loaded.Init(min, max, size_t(size));
  for (std::uint64_t i = first; i <= last; ++i)
    if (!ReadCount(in, loaded.m_counts[i])) return false;
  Swap(loaded);
  return true;
}

#define PLD_INSTANTIATE_HISTOGRAM(T) template class Histogram<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_INSTANTIATE_HISTOGRAM)
PLD_INSTANTIATE_HISTOGRAM(double)
#undef PLD_INSTANTIATE_HISTOGRAM

}  // namespace pld
