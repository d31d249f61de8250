#pragma once
// One channel of a mapping module: its displayed range, levels and threshold records and the
// look-up table that the stretches build from them. The gray module holds one, the RGB module
// three and the complex module four (one per part). No wx GUI here: what the user must see (a
// refused levels curve) is handed back as text for the module to show.
#include <qub/lut.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "base/histogram.h"
#include "base/levels_params.h"
#include "base/canvas_types.h"

namespace pld {

// The stored stretch modes; they are also the relative menu ids of the stretch items.
enum StretchMode {
  kStretchNone = 2,
  kStretchLinear = 3,
  kStretchPercentile = 4,
  kStretchEqualise = 5,
  kStretchLevels = 6,
  kStretchThreshold = 7,
};

// Where the modules differ in what a channel does.
struct ChannelRules {
  // The table spans every value of T (the RGB module indexes it directly), not the histogram.
  bool wholeTypeTable = false;
  // A linear stretch over fewer than two occupied bins takes the sub-histogram's end centres.
  bool linearFallback = false;
  // A threshold over the whole displayed range leaves the levels table.
  bool fullThresholdKeepsLevels = false;
  // Channel number written in the debug records of the stretches; -1 for none.
  int channel = -1;
};

// A float of the dialogs' preview records as T: integers truncate toward zero and are clamped to
// T's range (NaN gives 0).
template <class T>
T FromPreviewValue(float v) {
  if constexpr (std::is_floating_point_v<T>) {
    return v;
  } else {
    if (std::isnan(v)) return T();
    const double d = std::trunc(double(v));
    if (d <= double(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    if (d >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return T(d);
  }
}

// The records of the dialogs' preview events.
template <class T>
TLevelsParams<T, unsigned char> PreviewLevelsRecord(float inputMin, float inputMax, double gamma, float outputMin,
                                                    float outputMax) {
  return {FromPreviewValue<T>(inputMin), FromPreviewValue<T>(inputMax), gamma,
          FromPreviewValue<unsigned char>(outputMin), FromPreviewValue<unsigned char>(outputMax)};
}
template <class T>
ThresParams<T> PreviewThresholdRecord(float low, float high) {
  return {FromPreviewValue<T>(low), FromPreviewValue<T>(high)};
}

// Number of significant bits of a non-negative whole value, at least 1 (floats truncated).
template <class T>
int SignificantBits(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!(v >= 1)) return 1;
    int e = 0;
    std::frexp(std::floor(double(v)), &e);
    return e;
  } else {
    if (v <= 0) return 1;
    int n = 0;
    for (std::uint64_t x = std::uint64_t(v); x; x >>= 1) ++n;
    return n;
  }
}

// 2^bits - 1 in T's width.
template <class T>
T AllOnes(long bits) {
  if constexpr (std::is_floating_point_v<T>) {
    return T(std::ldexp(1.0, int(bits)) - 1.0);
  } else {
    const long usable = std::min<long>(bits, std::numeric_limits<T>::digits);
    return T((std::uint64_t(1) << usable) - 1);
  }
}

template <class T>
class ChannelMapping {
 public:
  using Levels = TLevelsParams<T, unsigned char>;
  using Thres = ThresParams<T>;
  using Table = qub::LUT<T, unsigned char>;

  explicit ChannelMapping(ChannelRules rules = {}) : m_rules(rules) {}

  // The channel's histogram (kept by pointer: the module owns it). The range and both records
  // start at its first and last centres; the table is not built.
  void Attach(const Histogram<T>& histogram);
  // Another histogram in place of the attached one: the range narrows to its span (or takes it
  // whole when the two do not overlap).
  void Reattach(const Histogram<T>& histogram);
  const Histogram<T>& GetHistogram() const { return *m_histogram; }

  // The table sized afresh, the stored input bounds clamped by value into the range, then the
  // stretch of mode applied (any other mode leaves the fresh table).
  void Reapply(int mode, double percentile);

  void SetIdentity();
  void SetLinearStretch();
  void SetPercentileStretch(double percentile);
  // Values inside the range get their cumulative share of 255, values above it 255, below it 0.
  // A range holding no voxels gives the identity stretch and a warning; a sub-histogram longer
  // than the table changes nothing (error record).
  void SetEqualisation();
  // The table from the stored levels or threshold record.
  void ApplyLevels();
  void ApplyThreshold();
  // The table from a record that is not stored (previews).
  void BuildLevels(const Levels& record);
  void BuildThreshold(const Thres& record);

  // The bins of the histogram from the range's minimum to its maximum.
  Histogram<T> SubHistogram() const;

  // The text of the last levels curve the table refused (a bad gamma); empty when none since
  // the last call. The table is then as it was.
  std::string TakeRefusal() { return std::exchange(m_refusal, std::string()); }

  T rangeMin = T();
  T rangeMax = T();
  Levels levels;
  Thres thresholds;
  Table table;

 private:
  Levels IdentityRecord() const { return Levels(rangeMin, rangeMax, 1.0, 0, 255); }
  void SizeTable();
  void ReportStretch(const char* what, T lo, T hi) const;

  ChannelRules m_rules;
  const Histogram<T>* m_histogram = nullptr;
  std::string m_refusal;
};

#define PLD_EXTERN_CHANNEL_MAPPING(T) extern template class ChannelMapping<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_EXTERN_CHANNEL_MAPPING)
#undef PLD_EXTERN_CHANNEL_MAPPING

}  // namespace pld
