/*
 * Tests how a channel's 256-level lookup table is built from a histogram, a displayed range and a
 * stretch mode. Each test attaches a histogram, sets rangeMin and rangeMax, then calls Reapply,
 * BuildThreshold, BuildLevels or SetEqualisation, and reads back the stored levels and thresholds
 * records and the table. ChannelRules switch on the fallback, threshold and table-span behaviours
 * that the plain channel lacks. Refusals come back either through the report sink or through
 * TakeRefusal.
 */
#include "base/channel_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/report.h"

namespace {

using pld::ChannelMapping;
using pld::ChannelRules;

// Records the reports of the code under test while alive.
struct Reports {
  // Swaps in a sink that appends every record, keeping the one it replaced so the destructor can
  // put it back; a Reports must outlive the calls whose messages it checks.
  Reports() {
    previous = pld::SetReportSink([this](const pld::ReportRecord& r) { records.push_back(r); });
  }
  ~Reports() { pld::SetReportSink(previous); }
  bool Has(pld::Severity s, const std::string& text) const {
    for (const auto& r : records)
      if (r.severity == s && r.text == text) return true;
    return false;
  }
  std::vector<pld::ReportRecord> records;
  pld::ReportSink previous;
};

// One bin per value over [first, last] with the given counts.
template <class T>
pld::Histogram<T> Hist(T first, T last, const std::vector<std::pair<T, std::uint64_t>>& counts) {
  pld::Histogram<T> h;
  // One bin per integer value: 0..255 gives 256 bins, so GetBin(v) addresses the value v itself.
  h.Init(first, last, size_t(last - first) + 1);
  for (const auto& c : counts) h.GetBin(c.first) = c.second;
  return h;
}

template <class T>
std::vector<int> Lookup(const ChannelMapping<T>& c, const std::vector<T>& values) {
  std::vector<int> out;
  // Maps each value through the built table, giving the 0..255 output for that voxel value.
  for (T v : values) out.push_back(c.table.Get(v));
  return out;
}

TEST(ChannelMapping, StretchesOverTheDisplayedRange) {
  // 100 voxels at 50, 1 at 60, 100 at 150, 1 at 200; range 40 .. 180.
  const auto h = Hist<unsigned char>(0, 255, {{50, 100}, {60, 1}, {150, 100}, {200, 1}});
  struct Case {
    const char* name;
    int mode;
    int inMin, inMax;
    std::vector<int> at;  // table at 39, 40, 50, 60, 150, 180, 181
  };
  // Worked from the table: with no stretch over 40..180, 50 maps to 10/140 of 255, which is 18,
  // and 150 maps to 110/140 of 255, which is 200. Linear and percentile both narrow to 50..150,
  // where the populated bins lie, so 60 gives 25.5, rounded to 26.
  const Case cases[] = {
      {"none", pld::kStretchNone, 40, 180, {0, 0, 18, 36, 200, 255, 255}},
      {"linear", pld::kStretchLinear, 50, 150, {0, 0, 0, 26, 255, 255, 255}},
      {"percentile", pld::kStretchPercentile, 50, 150, {0, 0, 0, 26, 255, 255, 255}},
      // Cumulative shares of 201 voxels; above the range white, below it black.
      {"equalise", pld::kStretchEqualise, 40, 180, {0, 0, 126, 128, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelMapping<unsigned char> ch;
    ch.Attach(h);
    ch.rangeMin = 40;
    ch.rangeMax = 180;
    ch.Reapply(c.mode, 0.001);
    EXPECT_EQ(ch.levels.inputMin, c.inMin);
    EXPECT_EQ(ch.levels.inputMax, c.inMax);
    EXPECT_EQ(Lookup<unsigned char>(ch, {39, 40, 50, 60, 150, 180, 181}), c.at);
  }
}

TEST(ChannelMapping, EqualisationSaturatesAboveTheRangeOfASixteenBitImage) {
  pld::Histogram<unsigned short> h;
  h.Init(0, 65535, 65536);
  for (unsigned short v : {100, 700, 1500, 2999, 8308}) h.GetBin(v) = 10;
  ChannelMapping<unsigned short> ch;
  ch.Attach(h);
  ch.rangeMin = 600;
  ch.rangeMax = 3000;
  // Only 700, 1500 and 2999 lie in 600..3000, ten voxels each, so their cumulative shares are
  // 10/30, 20/30 and 30/30 of 255: 85, 170 and 255. 100 falls below the range and maps to 0, while
  // 8308 falls above it and maps to 255.
  ch.Reapply(pld::kStretchEqualise, 0.001);
  EXPECT_EQ(Lookup<unsigned short>(ch, {100, 599, 700, 1500, 2999, 3000, 3001, 8308, 65535}),
            (std::vector<int>{0, 0, 85, 170, 255, 255, 255, 255, 255}));
}

TEST(ChannelMapping, EqualisationThatCannotRunSaysWhy) {
  Reports reports;
  const auto h = Hist<unsigned char>(0, 255, {{200, 5}});
  ChannelMapping<unsigned char> ch;
  ch.Attach(h);
  ch.rangeMin = 10;
  ch.rangeMax = 100;
  ch.Reapply(pld::kStretchEqualise, 0.001);  // no voxel in range: the identity stretch
  EXPECT_TRUE(reports.Has(pld::Severity::Warning,
                          "Histogram equalization: no voxel lies in the displayed range; no stretch applied."));
  // The identity stretch over 10..100 maps 55 to 45/90 of 255, which is 127.5, rounded to 128.
  EXPECT_EQ(Lookup<unsigned char>(ch, {10, 55, 100}), (std::vector<int>{0, 128, 255}));

  // A table shorter than the sub-histogram is left as it was.
  ch.rangeMin = 0;
  ch.rangeMax = 255;
  // A 4-entry table filled with the constant 7; the 256-bin sub-histogram does not fit it, so both
  // ends still read 7 afterwards.
  ch.table.Init(4, 0, 255);
  ch.table.CreateAffine(0.f, 7.f, 0, 255);
  ch.SetEqualisation();
  EXPECT_TRUE(reports.Has(pld::Severity::Error,
                          "The function does nothing because sub-histogram is longer than the current lut."));
  EXPECT_EQ(Lookup<unsigned char>(ch, {0, 255}), (std::vector<int>{7, 7}));
}

TEST(ChannelMapping, StoredRecordsAreClampedByValueIntoTheRange) {
  // Float bins are indices, not values: the clamp must use the values.
  pld::Histogram<float> h;
  h.Init(-10.f, 10.f, 256);
  ChannelMapping<float> ch;
  ch.Attach(h);
  ch.rangeMin = -2.f;
  ch.rangeMax = 4.f;
  ch.levels = {-8.f, 9.f, 1.0, 0, 255};
  ch.thresholds = {-9.f, 6.f};
  // Both records are clamped to -2..4 before the threshold table is built: values inside give 255,
  // values outside give 0.
  ch.Reapply(pld::kStretchThreshold, 0.001);
  EXPECT_EQ(ch.levels.inputMin, -2.f);
  EXPECT_EQ(ch.levels.inputMax, 4.f);
  EXPECT_EQ(ch.thresholds.low, -2.f);
  EXPECT_EQ(ch.thresholds.high, 4.f);
  EXPECT_EQ(Lookup<float>(ch, {-3.f, 0.f, 5.f}), (std::vector<int>{0, 255, 0}));

  ch.Reapply(pld::kStretchLevels, 0.001);
  EXPECT_EQ(Lookup<float>(ch, {-2.f, 4.f}), (std::vector<int>{0, 255}));
}

TEST(ChannelMapping, RulesOfTheColourAndComplexModules) {
  const auto single = Hist<unsigned char>(0, 255, {{70, 9}});
  ChannelMapping<unsigned char> gray;
  gray.Attach(single);
  gray.Reapply(pld::kStretchLinear, 0.001);
  // A single populated bin gives a zero-width linear stretch; linearFallback instead widens it to
  // the sub-histogram's ends.
  EXPECT_EQ(gray.levels.inputMin, 70);  // no fallback: a step at 70
  EXPECT_EQ(gray.levels.inputMax, 70);

  ChannelRules rules;
  rules.linearFallback = true;
  rules.fullThresholdKeepsLevels = true;
  ChannelMapping<unsigned char> rgb(rules);
  rgb.Attach(single);
  rgb.Reapply(pld::kStretchLinear, 0.001);
  EXPECT_EQ(rgb.levels.inputMin, 0);  // the sub-histogram's ends
  EXPECT_EQ(rgb.levels.inputMax, 255);

  // Levels 0..100: 50 maps to 127.5, rounded to 128, and 200 saturates at 255. A full-range
  // threshold reuses this table only under fullThresholdKeepsLevels; the plain channel makes
  // everything 255.
  rgb.levels = {0, 100, 1.0, 0, 255};
  rgb.BuildThreshold({0, 255});  // the whole range: the levels table
  EXPECT_EQ(Lookup<unsigned char>(rgb, {50, 200}), (std::vector<int>{128, 255}));
  rgb.BuildThreshold({40, 60});
  EXPECT_EQ(Lookup<unsigned char>(rgb, {39, 50, 61}), (std::vector<int>{0, 255, 0}));
  gray.BuildThreshold({0, 255});
  EXPECT_EQ(Lookup<unsigned char>(gray, {50, 200}), (std::vector<int>{255, 255}));
}

TEST(ChannelMapping, TableSpansTheHistogramOrTheWholeType) {
  const auto narrow = Hist<unsigned short>(100, 355, {});
  ChannelMapping<unsigned short> byHistogram;
  byHistogram.Attach(narrow);
  byHistogram.Reapply(pld::kStretchNone, 0.001);
  // The table starts at the histogram's first value and has one entry per bin, 100..355;
  // wholeTypeTable widens it to all 65536 unsigned short values while still stretching 100..355 to
  // 0..255.
  EXPECT_EQ(byHistogram.table.GetCount(), 256);
  EXPECT_EQ(byHistogram.table.GetFirst(), 100);

  ChannelRules rules;
  rules.wholeTypeTable = true;
  ChannelMapping<unsigned short> wholeType(rules);
  wholeType.Attach(narrow);
  wholeType.Reapply(pld::kStretchNone, 0.001);
  EXPECT_EQ(wholeType.table.GetCount(), 65536);
  EXPECT_EQ(Lookup<unsigned short>(wholeType, {100, 355}), (std::vector<int>{0, 255}));
}

TEST(ChannelMapping, RefusedCurveKeepsTheTableAndIsHandedBack) {
  const auto h = Hist<unsigned char>(0, 255, {});
  ChannelMapping<unsigned char> ch;
  ch.Attach(h);
  ch.Reapply(pld::kStretchNone, 0.001);
  EXPECT_EQ(ch.TakeRefusal(), "");
  // A gamma of 0 is refused: the identity table from the no-stretch pass stays, and the message is
  // cleared once taken.
  ch.BuildLevels({0, 100, 0.0, 0, 255});
  EXPECT_NE(ch.TakeRefusal().find("gamma"), std::string::npos);
  EXPECT_EQ(ch.TakeRefusal(), "");  // taken once
  EXPECT_EQ(Lookup<unsigned char>(ch, {100}), (std::vector<int>{100}));
}

TEST(ChannelMapping, AnotherHistogramNarrowsTheRange) {
  const auto wide = Hist<int>(-50, 50, {});
  const auto inner = Hist<int>(-10, 20, {});
  const auto apart = Hist<int>(30, 40, {});
  ChannelMapping<int> ch;
  ch.Attach(wide);
  ch.rangeMin = -20;
  // rangeMax is still the wide histogram's 50, so the range -20..50 is cut down to inner's
  // -10..20.
  ch.Reattach(inner);
  EXPECT_EQ(std::make_pair(ch.rangeMin, ch.rangeMax), std::make_pair(-10, 20));
  ch.Reattach(wide);  // a wider span leaves the range
  EXPECT_EQ(std::make_pair(ch.rangeMin, ch.rangeMax), std::make_pair(-10, 20));
  ch.Reattach(apart);  // no overlap: the whole new span
  EXPECT_EQ(std::make_pair(ch.rangeMin, ch.rangeMax), std::make_pair(30, 40));
}

TEST(ChannelMapping, PreviewRecordsTruncateToTheVoxelType) {
  // Input and output ends are truncated toward zero and clamped to the type, so 10.9 becomes 10,
  // 300 becomes 255 and -4 becomes 0; floats pass through unchanged.
  const auto l = pld::PreviewLevelsRecord<unsigned char>(10.9f, 300.f, 2.0, -4.f, 255.7f);
  EXPECT_EQ(l.inputMin, 10);
  EXPECT_EQ(l.inputMax, 255);
  EXPECT_EQ(l.outputMin, 0);
  EXPECT_EQ(l.outputMax, 255);
  const auto t = pld::PreviewThresholdRecord<int>(-3.7f, 5.2f);
  EXPECT_EQ(t.low, -3);
  EXPECT_EQ(t.high, 5);
  EXPECT_EQ(pld::PreviewThresholdRecord<float>(0.25f, 0.5f).low, 0.25f);
}

}  // namespace
