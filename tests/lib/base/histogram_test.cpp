#include "base/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

namespace {

using pld::Histogram;

TEST(Histogram, OneBinPerValueForTheWholeIntegerTypes) {
  Histogram<unsigned char> h8;
  h8.Init(0, 255, 256);
  for (int v = 0; v <= 255; ++v) {
    ASSERT_EQ(h8.GetBinPos((unsigned char)v), size_t(v)) << v;
    ASSERT_EQ(h8.GetBinCenter(size_t(v)), v);
  }
  Histogram<unsigned short> h16;
  h16.Init(0, 65535, 65536);
  for (int v = 0; v <= 65535; ++v) {
    ASSERT_EQ(h16.GetBinPos((unsigned short)v), size_t(v)) << v;
    ASSERT_EQ(h16.GetBinCenter(size_t(v)), v);
  }
  Histogram<int> hi;
  hi.Init(-3, 4, 8);
  for (int v = -3; v <= 4; ++v) {
    EXPECT_EQ(hi.GetBinCenter(size_t(v + 3)), v);
    EXPECT_EQ(hi.GetBinPos(v), size_t(v + 3));
  }
  EXPECT_EQ(hi.GetBinPos(-100), 0u);
  EXPECT_EQ(hi.GetBinPos(100), 7u);
}

TEST(Histogram, BinPositionsOfFloatAndDegenerateLayouts) {
  struct Case {
    const char* what;
    float min, max;
    size_t bins;
    float value;
    size_t pos;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"last centre", 0.f, 1.f, 256, 1.0f, 255},
      {"just below", 0.f, 1.f, 256, 0.999f, 254},
      {"below all", 0.f, 1.f, 256, -5.f, 0},
      {"above all", 0.f, 1.f, 256, 7.f, 255},
      {"NaN", 0.f, 1.f, 256, nan, 0},
      {"+inf", 0.f, 1.f, 256, inf, 255},
      {"-inf", 0.f, 1.f, 256, -inf, 0},
      {"equal centres, at", 7.f, 7.f, 3, 7.f, 0},
      {"equal centres, above", 7.f, 7.f, 3, 8.f, 2},
      {"one bin", 0.f, 10.f, 1, 3.f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Histogram<float> h;
    h.Init(c.min, c.max, c.bins);
    EXPECT_EQ(h.GetBinPos(c.value), c.pos);
  }
  Histogram<float> one;
  one.Init(0.f, 10.f, 1);
  EXPECT_EQ(one.GetBinCenter(0), 5.f);
  Histogram<int> same;
  same.Init(7, 7, 3);
  EXPECT_EQ(same.GetBinCenter(1), 7);
}

// Layouts with more than one value per bin: a value goes to floor((v - first) / (last - first) *
// (bins - 1)) of the end centres, so the value just below an inner bin start stays in the bin
// before, even where rounding to nearest would move it up.
template <class T>
struct BinCase {
  T value;
  size_t pos;
};

template <class T>
void ExpectBins(T lo, T hi, size_t bins, std::initializer_list<BinCase<T>> cases) {
  Histogram<T> h;
  h.Init(lo, hi, bins);
  std::vector<T> values;
  std::vector<std::uint64_t> expected(bins, 0);
  for (const BinCase<T>& c : cases) {
    EXPECT_EQ(h.GetBinPos(c.value), c.pos) << +lo << ".." << +hi << " value " << +c.value;
    values.push_back(c.value);
    ++expected[c.pos];
  }
  // The bulk counting paths must put every value where GetBinPos does.
  h.CountValues(values.data(), values.size());
  for (size_t i = 0; i < bins; ++i) EXPECT_EQ(h[i], expected[i]) << +lo << ".." << +hi << " bin " << i;
}

TEST(Histogram, BinPositionsAtTheEdgesOfWideIntegerBins) {
  // 190 / 16 = 11.875 values per bin.
  ExpectBins<unsigned char>(10, 200, 17,
                            {{0, 0},
                             {9, 0},
                             {10, 0},
                             {11, 0},
                             {21, 0},
                             {22, 1},
                             {33, 1},
                             {34, 2},
                             {198, 15},
                             {199, 15},
                             {200, 16},
                             {255, 16}});
  // 4900 / 299 = 16.39 values per bin.
  ExpectBins<unsigned short>(100, 5000, 300,
                             {{99, 0},
                              {100, 0},
                              {116, 0},
                              {117, 1},
                              {2550, 149},
                              {4983, 297},
                              {4984, 298},
                              {4999, 298},
                              {5000, 299},
                              {65535, 299}});
  // 100 / 6 = 16.67 values per bin, across zero.
  ExpectBins<int>(-50, 50, 7,
                  {{-1000, 0},
                   {-51, 0},
                   {-50, 0},
                   {-41, 0},
                   {-34, 0},
                   {-33, 1},
                   {-1, 2},
                   {0, 3},
                   {16, 3},
                   {17, 4},
                   {49, 5},
                   {50, 6},
                   {1000, 6}});
  // Centres are the truncated steps; the end centres are exact.
  Histogram<int> h;
  h.Init(-50, 50, 7);
  const int centres[] = {-50, -33, -16, 0, 16, 33, 50};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(h.GetBinCenter(i), centres[i]) << i;
}

TEST(Histogram, BinPositionsAtTheEdgesOfWideFloatBins) {
  // Centres 0.5, 1, 1.5, 2, 2.5.
  ExpectBins<float>(0.5f, 2.5f, 5,
                    {{-1.f, 0},
                     {0.5f, 0},
                     {0.99f, 0},
                     {1.f, 1},
                     {1.49f, 1},
                     {1.5f, 2},
                     {1.999f, 2},
                     {2.f, 3},
                     {2.49f, 3},
                     {2.5f, 4},
                     {9.f, 4}});
  // Centres -2, -1.5, ..., 2: zero is the centre of bin 4.
  ExpectBins<float>(
      -2.f, 2.f, 9,
      {{-2.f, 0}, {-1.51f, 0}, {-1.5f, 1}, {-0.01f, 3}, {0.f, 4}, {0.49f, 4}, {0.5f, 5}, {1.99f, 7}, {2.f, 8}});
}

// Centres are rounded to float; each must still fall into its own bin, or a table sized from
// the histogram and the stretches built on it address the neighbour.
TEST(Histogram, EveryFloatCentreFallsIntoItsOwnBin) {
  const float ranges[][2] = {{-3.7f, 12.9f}, {0.1f, 0.7f}, {-1e6f, 3.3e7f}, {1e-6f, 2e-6f}};
  for (const auto& r : ranges) {
    Histogram<float> h;
    h.Init(r[0], r[1], 256);
    EXPECT_EQ(h.GetLeftCenter(), r[0]);
    EXPECT_EQ(h.GetRightCenter(), r[1]);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(h.GetBinPos(h.GetBinCenter(i)), i) << r[0] << " .. " << r[1];
  }
}

Histogram<int> WithCounts(const std::vector<std::uint64_t>& counts) {
  Histogram<int> h;
  h.Init(0, int(counts.size()) - 1, counts.size());
  for (size_t i = 0; i < counts.size(); ++i) h[i] = counts[i];
  return h;
}

TEST(Histogram, PercentilesAndNonZeroEnds) {
  const Histogram<int> h = WithCounts({1, 0, 0, 998, 0, 1});
  struct Case {
    double p;
    size_t left, right;
  };
  for (const Case& c : {Case{0.001, 0, 5}, Case{0.002, 3, 3}, Case{1.0, 5, 0}}) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(h.FindLeftPercentil(c.p), c.left);
    EXPECT_EQ(h.FindRightPercentil(c.p), c.right);
  }
  EXPECT_EQ(h.GetSum(), 1000u);
  const Histogram<int> gap = WithCounts({0, 0, 4, 0, 9, 0});
  EXPECT_EQ(gap.FindFirstNonZero(), 2u);
  EXPECT_EQ(gap.FindLastNonZero(), 4u);

  // All zeros: the ends come back crossed and the percentiles stop at the first bin looked at.
  const Histogram<int> zeros = WithCounts({0, 0, 0, 0, 0});
  EXPECT_EQ(zeros.FindFirstNonZero(), 4u);
  EXPECT_EQ(zeros.FindLastNonZero(), 0u);
  EXPECT_EQ(zeros.FindLeftPercentil(0.001), 0u);
  EXPECT_EQ(zeros.FindRightPercentil(0.001), 4u);
}

TEST(Histogram, SubHistogramTakesCountsAndCentresOfTheRange) {
  Histogram<unsigned char> h;
  h.Init(0, 255, 256);
  for (size_t i = 0; i < 256; ++i) h[i] = i * 10;
  Histogram<unsigned char> sub;
  sub.CreateSubHist(h, 10, 20);
  ASSERT_EQ(sub.size(), 11u);
  for (size_t k = 0; k < 11; ++k) {
    EXPECT_EQ(sub.GetBinCenter(k), 10 + k);
    EXPECT_EQ(sub[k], (10 + k) * 10);
  }
  // An inverted range gives the bin of the low value alone.
  sub.CreateSubHist(h, 200, 100);
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub.GetBinCenter(0), 200);
  EXPECT_EQ(sub[0], 2000u);
  // From itself.
  h.CreateSubHist(h, 250, 255);
  ASSERT_EQ(h.size(), 6u);
  EXPECT_EQ(h[5], 2550u);
}

TEST(Histogram, AddComparisonCopyAndEnd) {
  Histogram<unsigned char> big, small;
  big.Init(0, 255, 256);
  small.Init(0, 9, 10);
  for (size_t i = 0; i < 256; ++i) big[i] = 1;
  for (size_t i = 0; i < 10; ++i) small[i] = 5;
  big += small;
  EXPECT_EQ(big[9], 6u);
  EXPECT_EQ(big[10], 1u);
  EXPECT_EQ(big.GetSum(), 256u + 50u);
  EXPECT_EQ(big.end(), &big[255]);  // the last count, not one past it

  Histogram<unsigned char> other;
  other.Init(0, 255, 256);  // same layout, other counts
  EXPECT_TRUE(other == big);
  other.Init(1, 255, 256);
  EXPECT_TRUE(other != big);
  other.Init(0, 255, 255);
  EXPECT_TRUE(other != big);

  const Histogram<unsigned char> copy(big);
  big[0] = 99;
  EXPECT_EQ(copy[0], 6u);
  EXPECT_EQ(copy.size(), 256u);
}

TEST(Histogram, CountingSkipsNaNAndMatchesBinPositions) {
  Histogram<float> f;
  f.Init(0.f, 1.f, 256);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {nan, 0.5f, -1.f, 2.f, nan, std::numeric_limits<float>::infinity()};
  f.CountValues(values, 6);
  EXPECT_EQ(f.GetSum(), 4u);
  EXPECT_EQ(f[0], 1u);
  EXPECT_EQ(f[255], 2u);
  EXPECT_EQ(f[f.GetBinPos(0.5f)], 1u);

  // Several layouts against one GetBinPos per voxel, over enough voxels for the bulk path.
  std::mt19937 rng(7);
  std::vector<unsigned short> v16(600000);
  for (auto& v : v16) v = (unsigned short)(rng() % 3 == 0 ? 1000 : rng() % 65536);  // a "background" value
  std::vector<unsigned char> v8(70000);
  for (auto& v : v8) v = (unsigned char)(rng() % 256);
  // The reference is the integer bin formula itself, not the histogram's own GetBinPos.
  auto reference = [](std::int64_t v, std::int64_t lo, std::int64_t hi, size_t bins) -> size_t {
    if (v <= lo) return 0;
    if (v >= hi) return bins - 1;
    return size_t((v - lo) * std::int64_t(bins - 1) / (hi - lo));
  };
  auto check = [&](auto lo, auto hi, size_t bins, const auto& voxels) {
    using T = decltype(lo);
    Histogram<T> fast;
    fast.Init(lo, hi, bins);
    fast.CountValues(voxels.data(), voxels.size());
    std::vector<std::uint64_t> slow(bins, 0);
    for (T v : voxels) ++slow[reference(v, lo, hi, bins)];
    for (size_t i = 0; i < bins; ++i) ASSERT_EQ(fast[i], slow[i]) << +lo << ".." << +hi << " bin " << i;
  };
  check((unsigned short)0, (unsigned short)65535, 65536, v16);
  check((unsigned short)100, (unsigned short)5000, 300, v16);
  check((unsigned char)10, (unsigned char)200, 17, v8);
  std::vector<int> vi = {-3, -3, 0, 4, 9, -8};
  Histogram<int> hi;
  hi.Init(-3, 4, 8);
  hi.CountValues(vi.data(), vi.size());
  EXPECT_EQ(hi[0], 3u);  // -3, -3 and -8
  EXPECT_EQ(hi[7], 2u);  // 4 and 9
}

}  // namespace

namespace {

// Images large enough to be counted in slices on the worker pool: every count equals a plain
// count, for the whole-type tables and for the regrouped one, counts already there kept.
TEST(Histogram, LargeImagesCountedInSlicesMatchAPlainCount) {
  std::mt19937 rng(5);
  const size_t n = (size_t(1) << 22) + 12345;  // slices of unequal ends
  std::vector<unsigned short> v(n);
  for (auto& x : v) x = rng() % 7 == 0 ? 65535 : static_cast<unsigned short>(rng() % 3000);
  std::vector<std::uint64_t> plain(65536, 0);
  for (unsigned short x : v) ++plain[x];
  Histogram<unsigned short> whole;
  whole.Init(0, 65535, 65536);
  whole.CountValues(v.data(), 10);  // counts already there stay
  whole.CountValues(v.data(), n);
  for (size_t i = 0; i < 10; ++i) ++plain[v[i]];
  size_t wrong = 0;
  for (size_t b = 0; b < 65536; ++b) wrong += whole[b] != plain[b];
  EXPECT_EQ(wrong, 0u);
  Histogram<unsigned short> grouped;
  grouped.Init(0, 65535, 256);
  grouped.CountValues(v.data(), n);
  std::vector<std::uint64_t> expected(256, 0);
  for (unsigned short x : v) ++expected[grouped.GetBinPos(x)];
  wrong = 0;
  for (size_t b = 0; b < 256; ++b) wrong += grouped[b] != expected[b];
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
