/*
 * Turns one channel's histogram into a display table with outputs from 0 to 255. Attach or
 * Reattach records the histogram and the displayed range, then Reapply sizes the table and
 * rebuilds it for the chosen stretch mode. The histogram is held by pointer, so it must stay alive
 * while the mapping is reapplied. Stored levels and thresholds are clamped into rangeMin..rangeMax
 * before each rebuild, and every stretch works on the sub-histogram cut to that range, falling
 * back to identity when the cut is empty.
 */
#include "base/channel_mapping.h"

#include <cstdio>
#include <exception>

#include "model/report.h"

namespace pld {

namespace {

// The records' double gamma for the table (out-of-range values become infinities, which the
// table refuses).
float GammaAsFloat(double g) {
  if (g > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  if (g < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
  return float(g);
}

// A centre as an unsigned whole number for the debug records (float centres truncated).
template <class T>
unsigned long AsUnsigned(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    // NaN fails this test as well, so NaN, infinities and magnitudes beyond what long long holds
    // all print as 0.
    if (!(std::fabs(v) < 9.2e18f)) return 0;
  }
  return static_cast<unsigned long>(static_cast<long long>(v));
}

template <class T>
T ClampInto(T v, T lo, T hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

template <class T>
void ChannelMapping<T>::Attach(const Histogram<T>& histogram) {
  m_histogram = &histogram;
  // An empty histogram gives the range 0..0, or for integral types under wholeTypeTable 0 up to
  // the type's maximum, e.g. 0..65535 for unsigned short.
  T emptyMax = T();
  if constexpr (std::is_integral_v<T>) {
    if (m_rules.wholeTypeTable) emptyMax = std::numeric_limits<T>::max();
  }
  rangeMin = histogram.empty() ? T() : histogram.GetLeftCenter();
  rangeMax = histogram.empty() ? emptyMax : histogram.GetRightCenter();
  // Attaching discards earlier settings: the levels go back to identity and the thresholds to the
  // full range.
  levels = IdentityRecord();
  thresholds = Thres(rangeMin, rangeMax);
}

template <class T>
void ChannelMapping<T>::Reattach(const Histogram<T>& histogram) {
  m_histogram = &histogram;
  // An empty histogram keeps the old range; otherwise the range is intersected with the new span,
  // e.g. 10..200 against a span of 50..300 becomes 50..200.
  if (histogram.empty()) return;
  rangeMin = std::max(rangeMin, histogram.GetLeftCenter());
  rangeMax = std::min(rangeMax, histogram.GetRightCenter());
  if (rangeMin > rangeMax) {  // the old range lies outside the new span altogether
    rangeMin = histogram.GetLeftCenter();
    rangeMax = histogram.GetRightCenter();
  }
}

template <class T>
void ChannelMapping<T>::SizeTable() {
  // Among the instantiated types only unsigned char and unsigned short qualify; under
  // wholeTypeTable the table then ignores the histogram, e.g. 65536 entries covering 0..65535 for
  // unsigned short.
  constexpr bool kWholeTypeFits = std::is_integral_v<T> && sizeof(T) <= 2;
  if constexpr (kWholeTypeFits) {
    if (m_rules.wholeTypeTable) {
      table.Init(long(std::numeric_limits<T>::max()) + 1, 0, std::numeric_limits<T>::max());
      return;
    }
  }
  const Histogram<T>& h = *m_histogram;
  // A span needs at least two bins in ascending order, and finite ends for float; otherwise the
  // small unsigned types fall back to the whole-type table, and int and float fall back to a
  // single entry.
  bool usable = h.size() > 1 && h.GetLeftCenter() <= h.GetRightCenter();
  if constexpr (std::is_floating_point_v<T>)
    usable = usable && std::isfinite(h.GetLeftCenter()) && std::isfinite(h.GetRightCenter());
  if (usable) {
    table.Init(long(h.size()), h.GetLeftCenter(), h.GetRightCenter());
    return;
  }
  if constexpr (kWholeTypeFits && std::is_unsigned_v<T>) {
    table.Init(long(std::numeric_limits<T>::max()) + 1, 0, std::numeric_limits<T>::max());
  } else {
    // One entry at the single centre: the factories never build such a histogram.
    T c = h.empty() ? T() : h.GetLeftCenter();
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(c)) c = T();
    }
    table.Init(1, c, c);
  }
}

template <class T>
void ChannelMapping<T>::Reapply(int mode, double percentile) {
  // The table is resized before the clamps and the rebuild, so each mode writes into a table sized
  // for the current histogram.
  SizeTable();
  // Stored bounds stay inside the displayed range, compared by value (bin positions of int and
  // float histograms are indices, not values).
  if (rangeMin <= rangeMax) {
    levels.inputMin = ClampInto(levels.inputMin, rangeMin, rangeMax);
    levels.inputMax = ClampInto(levels.inputMax, rangeMin, rangeMax);
    thresholds.low = ClampInto(thresholds.low, rangeMin, rangeMax);
    thresholds.high = ClampInto(thresholds.high, rangeMin, rangeMax);
  }
  switch (mode) {
    case kStretchNone:
      SetIdentity();
      break;
    case kStretchLinear:
      SetLinearStretch();
      break;
    case kStretchPercentile:
      SetPercentileStretch(percentile);
      break;
    case kStretchEqualise:
      SetEqualisation();
      break;
    case kStretchLevels:
      ApplyLevels();
      break;
    case kStretchThreshold:
      ApplyThreshold();
      break;
    // An unknown mode only resizes and clamps; no curve is built.
    default:
      break;
  }
}

template <class T>
Histogram<T> ChannelMapping<T>::SubHistogram() const {
  Histogram<T> sub;
  // Without an attached histogram, or with an empty one, the sub-histogram is empty, and every
  // stretch treats that as identity.
  if (m_histogram && !m_histogram->empty()) sub.CreateSubHist(*m_histogram, rangeMin, rangeMax);
  return sub;
}

template <class T>
void ChannelMapping<T>::SetIdentity() {
  levels = IdentityRecord();
  ApplyLevels();
}

template <class T>
void ChannelMapping<T>::SetLinearStretch() {
  const Histogram<T> sub = SubHistogram();
  if (sub.empty()) {
    SetIdentity();
    return;
  }
  // lo and hi are the centres of the outermost occupied bins, so empty tails of the range are cut
  // off before mapping to 0..255.
  T lo = sub.GetBinCenter(sub.FindFirstNonZero());
  T hi = sub.GetBinCenter(sub.FindLastNonZero());
  if (m_rules.linearFallback && lo >= hi) {  // at most one occupied bin: the whole sub-histogram
    lo = sub.GetLeftCenter();
    hi = sub.GetRightCenter();
  }
  levels = Levels(lo, hi, 1.0, 0, 255);
  ReportStretch("linear stretch", lo, hi);
  ApplyLevels();
}

template <class T>
void ChannelMapping<T>::SetPercentileStretch(double percentile) {
  const Histogram<T> sub = SubHistogram();
  if (sub.empty()) {
    SetIdentity();
    return;
  }
  const T lo = sub.GetBinCenter(sub.FindLeftPercentil(percentile));
  const T hi = sub.GetBinCenter(sub.FindRightPercentil(percentile));
  levels = Levels(lo, hi, 1.0, 0, 255);
  ReportStretch("percentil stretch", lo, hi);
  ApplyLevels();
}

template <class T>
void ChannelMapping<T>::SetEqualisation() {
  const Histogram<T> sub = SubHistogram();
  if (sub.empty()) {
    SetIdentity();
    return;
  }
  // p1 and p2 are the range's ends as bins of the sub-histogram; the max keeps p2 from falling
  // below p1.
  const size_t p1 = sub.GetBinPos(rangeMin);
  const size_t p2 = std::max(p1, sub.GetBinPos(rangeMax));
  std::uint64_t total = 0;
  for (size_t p = p1; p <= p2; ++p) total += sub[p];
  // This returns before writing any entry or the levels when the bins in range outnumber the
  // table's entries.
  if (size_t(table.GetCount()) < p2 - p1 + 1) {
    Report(Severity::Error, "The function does nothing because sub-histogram is longer than the current lut.");
    return;
  }
  if (total == 0) {
    SetIdentity();
    Report(Severity::Warning, "Histogram equalization: no voxel lies in the displayed range; no stretch applied.");
    return;
  }
  auto& entries = table.GetEntries();
  // Above the range saturates as the other stretches do; below stays black.
  for (long i = 0; i < table.GetCount(); ++i) entries[size_t(i)] = table.GetKey(i) > rangeMax ? 255 : 0;
  unsigned __int128 cum = 0;  // count * 255 may exceed 64 bits
  // Each bin maps to the share of voxels at or below it, e.g. counts 1 and 3 give 1*255/4 = 63 and
  // 4*255/4 = 255, so the last bin in range reaches 255.
  for (size_t p = p1; p <= p2; ++p) {
    cum += sub[p];
    table.Set(sub.GetBinCenter(p), static_cast<unsigned char>(cum * 255 / total));
  }
  // The levels record goes back to identity; the table built here is not described by it.
  levels = IdentityRecord();
}

template <class T>
void ChannelMapping<T>::ApplyLevels() {
  BuildLevels(levels);
}

template <class T>
void ChannelMapping<T>::ApplyThreshold() {
  BuildThreshold(thresholds);
}

template <class T>
void ChannelMapping<T>::BuildLevels(const Levels& record) {
  try {
    // A gamma outside the float range arrives as an infinity, and any exception from building the
    // curve is kept in m_refusal instead of leaving this method.
    table.CreateGamma(record.inputMin, record.inputMax, GammaAsFloat(record.gamma), record.outputMin, record.outputMax);
  } catch (const std::exception& e) {
    m_refusal = e.what();
  }
}

template <class T>
void ChannelMapping<T>::BuildThreshold(const Thres& record) {
  // Under fullThresholdKeepsLevels, thresholds that span the whole displayed range show the levels
  // curve instead of a two-level table.
  if (m_rules.fullThresholdKeepsLevels && record.low == rangeMin && record.high == rangeMax) {
    ApplyLevels();
    return;
  }
  table.CreateThresholding(record.low, record.high, 0, 255);
}

template <class T>
void ChannelMapping<T>::ReportStretch(const char* what, T lo, T hi) const {
  char text[128];
  // With a negative channel the message carries no channel number; otherwise the centres are
  // narrowed further to unsigned.
  if (m_rules.channel < 0)
    std::snprintf(text, sizeof text, "%s %lu %lu", what, AsUnsigned(lo), AsUnsigned(hi));
  else
    std::snprintf(text, sizeof text, "%s %d - %u %u", what, m_rules.channel, unsigned(AsUnsigned(lo)),
                  unsigned(AsUnsigned(hi)));
  Report(Severity::Debug, text);
}

// There is one explicit instance per channel type, so these template bodies serve unsigned char,
// unsigned short, int and float.
#define PLD_INSTANTIATE_CHANNEL_MAPPING(T) template class ChannelMapping<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_INSTANTIATE_CHANNEL_MAPPING)
#undef PLD_INSTANTIATE_CHANNEL_MAPPING

}  // namespace pld
