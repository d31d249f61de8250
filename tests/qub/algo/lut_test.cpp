/*
 * Checks LUT<In, Out>, a table of n entries whose keys are n evenly spaced bin centres from first
 * to last. Init sizes it, and Set and Get map a value to its nearest entry; Get clamps outside the
 * keys while Set throws. GetKey returns a centre, and CreateGamma, CreateThresholding and
 * CreateAffine fill every entry from the key values. The explicit instantiations compile all
 * members of the listed tables, whether or not a test calls them.
 */
#include <qub/lut.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Every member of every table the viewer uses compiles.
template class qub::LUT<unsigned char, unsigned char>;
template class qub::LUT<unsigned short, unsigned char>;
template class qub::LUT<int, unsigned char>;
template class qub::LUT<float, unsigned char>;
template class qub::LUT<unsigned char, qub::RGB_generic<unsigned char>>;

namespace {

using qub::LUT;

// Bin centres the way histograms compute them: in double, then converted to T.
template <class T>
T Centre(T min, T max, long n, long i) {
  // A single entry sits at the midpoint, so Init(1, 5, 5) has the key 5.
  if (n == 1) return T((double(min) + double(max)) * 0.5);
  // Working in double keeps the span from overflowing: over [-2000000000, 2000000000] the span of
  // 4e9 exceeds int, yet centre 128 of 256 comes out as 7843137.
  return T(double(min) + double(i) * (double(max) - double(min)) / double(n - 1));
}

template <class In>
void CheckSetGetAtCentres(long count, In first, In last) {
  SCOPED_TRACE(std::to_string(count) + " entries over [" + std::to_string(first) + ", " + std::to_string(last) + "]");
  LUT<In, unsigned char> lut;
  lut.Init(count, first, last);
  // Values i % 251 + 1 are never 0 and differ between neighbouring bins, so a read from the wrong
  // bin shows up.
  for (long i = 0; i < count; ++i) lut.Set(Centre(first, last, count, i), (unsigned char)(i % 251 + 1));
  for (long i = 0; i < count; ++i) {
    ASSERT_EQ(lut.Get(Centre(first, last, count, i)), i % 251 + 1) << "centre " << i;
    // Exact equality requires GetKey to compute centres the same way Centre does: in double, then
    // converted.
    ASSERT_EQ(lut.GetKey(i), Centre(first, last, count, i)) << "key " << i;
  }
}

// Covers narrow float ranges where rounding of centres matters, one and two entries, every value
// of the 8-bit and 16-bit types, and an int range whose span overflows int.
TEST(Lut, SetAndGetMeetAtEveryBinCentre) {
  CheckSetGetAtCentres<float>(256, -3.7f, 12.9f);
  CheckSetGetAtCentres<float>(256, 0.1f, 0.3f);
  CheckSetGetAtCentres<float>(1000, -1e6f, 3.3e5f);
  CheckSetGetAtCentres<float>(256, 1e-6f, 2e-6f);
  CheckSetGetAtCentres<float>(1, 5.f, 5.f);
  CheckSetGetAtCentres<float>(2, 1.f, 1.5f);
  CheckSetGetAtCentres<unsigned char>(256, 0, 255);
  CheckSetGetAtCentres<unsigned char>(100, 7, 250);
  CheckSetGetAtCentres<unsigned short>(65536, 0, 65535);
  CheckSetGetAtCentres<unsigned short>(256, 100, 4000);
  CheckSetGetAtCentres<int>(201, -100, 100);
  CheckSetGetAtCentres<int>(256, -2000000000, 2000000000);
}

// The keys here are -1, -0.5, 0, 0.5 and 1. So -0.26 is nearer -0.5 and gives 20, while -0.24 is
// nearer 0 and gives 30.
TEST(Lut, GetClampsOutsideTheKeysAndNaNGivesTheFirstEntry) {
  LUT<float, unsigned char> f;
  f.Init(5, -1.f, 1.f);
  f.GetEntries() = {10, 20, 30, 40, 50};
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float v;
    int expected;
  } kCases[] = {{-1.f, 10}, {-1.0001f, 10}, {-inf, 10},   {nan, 10}, {1.f, 50},   {1e30f, 50},
                {inf, 50},  {-0.26f, 20},   {-0.24f, 30}, {0.f, 30}, {0.74f, 40}, {0.76f, 50}};
  for (const auto& c : kCases) EXPECT_EQ(f.Get(c.v), c.expected) << c.v;

  LUT<int, unsigned char> i;
  i.Init(3, -5, -3);
  i.GetEntries() = {1, 2, 3};
  // The extreme ints clamp to the end entries.
  EXPECT_EQ(i.Get(std::numeric_limits<int>::min()), 1);
  EXPECT_EQ(i.Get(-4), 2);
  EXPECT_EQ(i.Get(std::numeric_limits<int>::max()), 3);

  LUT<unsigned short, unsigned char> empty;
  // Get on a table that was never initialised returns 0.
  EXPECT_EQ(empty.Get(7), 0);
}

TEST(Lut, MisuseThrowsInternalException) {
  LUT<float, unsigned char> f;
  EXPECT_THROW(f.Set(0.f, 1), qub::InternalException);  // not initialised
  EXPECT_THROW(f.Init(0, 0.f, 1.f), qub::InternalException);
  // Init refuses first above last, and an infinite last.
  EXPECT_THROW(f.Init(4, 2.f, 1.f), qub::InternalException);
  EXPECT_THROW(f.Init(4, 0.f, std::numeric_limits<float>::infinity()), qub::InternalException);
  f.Init(4, 0.f, 1.f);
  // Set accepts only values within [first, last] and refuses NaN as well.
  EXPECT_THROW(f.Set(1.01f, 1), qub::InternalException);
  EXPECT_THROW(f.Set(-0.01f, 1), qub::InternalException);
  EXPECT_THROW(f.Set(std::numeric_limits<float>::quiet_NaN(), 1), qub::InternalException);

  // The colour table: Init makes every entry black; Set outside throws a LibException.
  LUT<unsigned char, qub::RGB_generic<unsigned char>> colours;
  colours.Init(256, 0, 255);
  EXPECT_EQ(colours.GetEntries(), std::vector<qub::RGB_generic<unsigned char>>(256));
  for (int v = 0; v < 256; ++v) colours.Set((unsigned char)v, {(unsigned char)v, 1, (unsigned char)(255 - v)});
  for (int v = 0; v < 256; ++v)
    EXPECT_EQ(colours.Get((unsigned char)v), qub::RGB_generic<unsigned char>(v, 1, 255 - v));
  LUT<unsigned char, qub::RGB_generic<unsigned char>> part;
  part.Init(10, 0, 9);
  // Keys 0 to 9 end below 10, so Set on 10 is outside the table.
  EXPECT_THROW(part.Set(10, {}), qub::LibException);
}

TEST(Lut, GammaCurve) {
  LUT<unsigned short, unsigned char> lut;
  // 1001 entries over 0..1000 give each integer its own bin.
  lut.Init(1001, 0, 1000);

  lut.CreateGamma(100, 900, 1.f, 0, 255);  // linear between the endpoints
  for (int v = 0; v <= 1000; ++v) {
    // Below 100 the value is 0 and above 900 it is 255. At 500, t = 0.5 and 127.5 rounds to 128.
    const double t = std::clamp((v - 100) / 800.0, 0.0, 1.0);
    ASSERT_EQ(lut.Get((unsigned short)v), int(std::round(255 * t))) << v;
  }

  for (float gamma : {0.5f, 2.f}) {
    SCOPED_TRACE(gamma);
    lut.CreateGamma(100, 900, gamma, 10, 200);
    EXPECT_EQ(lut.Get(99), 10);
    EXPECT_EQ(lut.Get(100), 10);
    EXPECT_EQ(lut.Get(900), 200);
    EXPECT_EQ(lut.Get(901), 200);
    for (int v = 1; v <= 1000; ++v) ASSERT_LE(lut.Get((unsigned short)(v - 1)), lut.Get((unsigned short)v)) << v;
    // t^(1/gamma): gamma 2 lifts the middle above the line, 0.5 sinks it below.
    const int mid = lut.Get(500), line = 105;
    EXPECT_TRUE(gamma > 1 ? mid > line : mid < line) << mid;
    EXPECT_EQ(mid, int(std::round(10 + 190 * std::pow(0.5, 1.0 / gamma))));
  }

  lut.CreateGamma(0, 1000, 1.f, 255, 0);  // inverted output
  EXPECT_EQ(lut.Get(0), 255);
  EXPECT_EQ(lut.Get(1000), 0);
  EXPECT_EQ(lut.Get(500), 128);  // 127.5 rounds away from zero
}

TEST(Lut, GammaWithEmptyOrInvertedInputIsAStepAtInLow) {
  LUT<float, unsigned char> lut;
  lut.Init(256, 0.f, 255.f);
  // Equal bounds, and bounds given high first, both give a step: below 100 the entry is the first
  // output value, and from 100 on it is the second.
  for (auto range : {std::pair<float, float>{100.f, 100.f}, std::pair<float, float>{100.f, 40.f}}) {
    lut.CreateGamma(range.first, range.second, 1.f, 3, 250);
    EXPECT_EQ(lut.Get(99.f), 3);
    EXPECT_EQ(lut.Get(100.f), 250);
    EXPECT_EQ(lut.Get(0.f), 3);
    EXPECT_EQ(lut.Get(255.f), 250);
  }
}

TEST(Lut, InvalidGammaThrowsAStdExceptionAndKeepsTheTable) {
  LUT<int, unsigned char> lut;
  lut.Init(11, 0, 10);
  lut.CreateGamma(0, 10, 1.f, 0, 100);
  const auto before = lut.GetEntries();
  // Zero, negative, NaN and infinite gamma must each throw with "gamma" in the message and leave
  // the table built just before.
  for (float gamma : {0.f, -1.f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(gamma);
    try {
      lut.CreateGamma(0, 10, gamma, 0, 255);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("gamma"), std::string::npos);
    }
    EXPECT_EQ(lut.GetEntries(), before);
  }
}

TEST(Lut, ThresholdingIncludesBothBoundsAndAffineFills) {
  LUT<float, unsigned char> f;
  f.Init(256, -3.7f, 12.9f);
  // The bounds are adjacent centres 40 and 41. Both bins become 255 and all others 0, which shows
  // that both bounds are inclusive.
  const float low = Centre(-3.7f, 12.9f, 256, 40), high = Centre(-3.7f, 12.9f, 256, 41);
  f.CreateThresholding(low, high, 0, 255);
  for (long i = 0; i < 256; ++i) ASSERT_EQ(f.Get(Centre(-3.7f, 12.9f, 256, i)), i == 40 || i == 41 ? 255 : 0) << i;

  LUT<unsigned short, unsigned char> u;
  u.Init(65536, 0, 65535);
  u.CreateThresholding(1000, 1000, 0, 255);
  EXPECT_EQ(u.Get(999), 0);
  EXPECT_EQ(u.Get(1000), 255);
  EXPECT_EQ(u.Get(1001), 0);

  u.CreateAffine(0.f, 0.f, 0, 255);
  EXPECT_EQ(u.GetEntries(), std::vector<unsigned char>(65536, 0));
  // Entries are 0.5 * v - 10, rounded, then clamped to [5, 250]. v = 0 gives -10, clamped to 5; v
  // = 600 gives 290, clamped to 250.
  u.CreateAffine(0.5f, -10.f, 5, 250);  // rounded and clamped
  EXPECT_EQ(u.Get(0), 5);
  EXPECT_EQ(u.Get(41), 11);  // 10.5 rounds away from zero
  EXPECT_EQ(u.Get(600), 250);
}

}  // namespace
