/*
 * Builds images from lists of frames and checks the min/max record the image keeps for integer,
 * floating, RGB and complex voxels, through both cached and updated getters. An empty image must
 * report fixed start values. RGB channels widen each on their own. Complex images track the real
 * and imaginary parts, the amplitude and the phase. NaN must never become an extreme.
 * SetExtremesFromFrame and UpdateExtremesWithFrame are also driven directly on a bare record, and
 * a single voxel write must not touch the cached record until an updated getter rescans.
 */
#include "model/extrema_values.h"

#include "model/pld_image4d.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <algorithm>
#include <vector>

namespace {

using model_test::Fill;
using model_test::Frame;
using RGB8 = qub::RGB_generic<unsigned char>;
using RGB16 = qub::RGB_generic<unsigned short>;
using CF = std::complex<float>;
using CD = std::complex<double>;
// Used as voxel data that every extremes scan has to skip.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Compared through EXPECT_FLOAT_EQ so that rounding in the phase of (-1, 0) does not matter.
const float kPi = static_cast<float>(M_PI);

// Each inner vector is one frame of frames[0].size() x 1 x 1 voxels, for example {{3, -9, 4}, {-2,
// 12, 0}} gives 3 voxels in 2 frames. The callback reads voxel i of frame k, so every inner vector
// needs at least frames[0].size() values and the list may not be empty.
template <class T>
hyx::Image4d<T> FromFrames(const std::vector<std::vector<T>>& frames) {
  hyx::Image4d<T> img;
  Fill<T>(img, frames[0].size(), 1, 1, frames.size(), [&](size_t i, size_t k) { return frames[k][i]; });
  return img;
}

TEST(ExtremaValues, EmptyValuesOfEveryType) {
  // min holds the largest value, max the type's numeric-limits minimum (positive for floats).
  EXPECT_EQ(hyx::Image4d<unsigned char>().GetUpdatedMinValue(), 255);
  EXPECT_EQ(hyx::Image4d<unsigned char>().GetUpdatedMaxValue(), 0);
  EXPECT_EQ(hyx::Image4d<unsigned short>().GetCachedMinValue(), 65535);
  EXPECT_EQ(hyx::Image4d<int>().GetCachedMinValue(), 2147483647);
  EXPECT_EQ(hyx::Image4d<int>().GetCachedMaxValue(), -2147483647 - 1);
  EXPECT_EQ(hyx::Image4d<float>().GetCachedMinValue(), FLT_MAX);
  // FLT_MIN is the smallest positive normal float, so the empty maximum of a float image lies
  // above zero; NaNNeverBecomesAnExtreme depends on that.
  EXPECT_EQ(hyx::Image4d<float>().GetUpdatedMaxValue(), 1.1754944e-38f);
  EXPECT_EQ(hyx::Image4d<double>().GetCachedMaxValue(), 2.2250738585072014e-308);
  EXPECT_EQ(hyx::Image4d<std::uint64_t>().GetCachedMinValue(), 18446744073709551615ull);
  EXPECT_EQ(hyx::Image4d<RGB16>().GetCachedMinValue(), RGB16(65535, 65535, 65535));
  EXPECT_EQ(hyx::Image4d<RGB8>().GetCachedMaxValue(), RGB8(0, 0, 0));
  const hyx::Image4d<CF> complexImage;
  const auto& c = complexImage.GetExtremes();
  // An empty complex image uses the scalar start values for both parts and for the amplitude and
  // phase fields.
  EXPECT_EQ(c.min, CF(FLT_MAX, FLT_MAX));
  EXPECT_EQ(c.max, CF(FLT_MIN, FLT_MIN));
  EXPECT_EQ(c.minAmplitude, FLT_MAX);
  EXPECT_EQ(c.maxPhase, FLT_MIN);
  // The double complex record starts at the double limits, so minPhase starts at DBL_MAX.
  EXPECT_EQ(hyx::Image4d<CD>().GetExtremes().minPhase, DBL_MAX);
}

TEST(ExtremaValues, ScalarFrames) {
  auto f = FromFrames<float>({{-5.f}});
  EXPECT_EQ(f.GetCachedMinValue(), -5.f);
  EXPECT_EQ(f.GetCachedMaxValue(), -5.f);
  auto c = FromFrames<unsigned short>({{7, 7, 7}});
  EXPECT_EQ(c.GetCachedMinValue(), 7);
  EXPECT_EQ(c.GetCachedMaxValue(), 7);
  // The minimum -9 comes from frame 0 and the maximum 12 from frame 1, so the extremes have to
  // span all frames.
  auto i = FromFrames<int>({{3, -9, 4}, {-2, 12, 0}});
  EXPECT_EQ(i.GetCachedMinValue(), -9);
  EXPECT_EQ(i.GetCachedMaxValue(), 12);
  // The data holds the uint64 maximum, which is also the empty minimum, and it must still be
  // reported as the maximum.
  auto u = FromFrames<std::uint64_t>({{1ull << 60, 5, 18446744073709551615ull}});
  EXPECT_EQ(u.GetCachedMinValue(), 5u);
  EXPECT_EQ(u.GetCachedMaxValue(), 18446744073709551615ull);
  // 1e-300 is tiny but positive, so the minimum has to be the large negative value.
  auto d = FromFrames<double>({{1e-300, -1e300, 0.5}});
  EXPECT_EQ(d.GetCachedMinValue(), -1e300);
  EXPECT_EQ(d.GetCachedMaxValue(), 0.5);
}

TEST(ExtremaValues, LongFrameCoversTheTailAfterTheLanes) {
  // 1000 voxels is not a multiple of any lane count; the extremes sit in the tail and at the start.
  std::vector<unsigned char> v(1000, 100);
  v[0] = 3;
  v[999] = 250;
  auto img = FromFrames<unsigned char>({v});
  EXPECT_EQ(img.GetCachedMinValue(), 3);
  EXPECT_EQ(img.GetCachedMaxValue(), 250);
}

TEST(ExtremaValues, LargeFrameScannedInSlices) {
  // Large enough to be scanned in slices on the worker pool; the extremes sit in the last slice's
  // tail and in the first voxel.
  std::vector<unsigned short> v((size_t(1) << 22) + 7, 500);
  v[0] = 9;
  v[v.size() - 2] = 60000;
  auto img = FromFrames<unsigned short>({v});
  EXPECT_EQ(img.GetCachedMinValue(), 9);
  EXPECT_EQ(img.GetCachedMaxValue(), 60000);
  // A float frame that is all NaN except two values, which lie far apart, so skipping NaN and
  // merging the partial results are both exercised.
  std::vector<float> f(v.size(), std::numeric_limits<float>::quiet_NaN());
  f[3] = -2.5f;
  f[f.size() / 2] = 7.f;
  auto fimg = FromFrames<float>({f});
  EXPECT_EQ(fimg.GetCachedMinValue(), -2.5f);
  EXPECT_EQ(fimg.GetCachedMaxValue(), 7.f);
}

TEST(ExtremaValues, RgbChannelsAreIndependent) {
  // Min and max are built per channel, so the expected RGB8(255, 0, 255) is not the value of any
  // single voxel.
  auto img = FromFrames<RGB8>({{RGB8(255, 0, 0), RGB8(0, 0, 255)}});
  EXPECT_EQ(img.GetCachedMinValue(), RGB8(0, 0, 0));
  EXPECT_EQ(img.GetCachedMaxValue(), RGB8(255, 0, 255));
  // The minimum (9, 2, 5) takes R and G from frame 1 and B from frame 0.
  auto wide = FromFrames<RGB16>({{RGB16(10, 60000, 5)}, {RGB16(9, 2, 70)}});
  EXPECT_EQ(wide.GetCachedMinValue(), RGB16(9, 2, 5));
  EXPECT_EQ(wide.GetCachedMaxValue(), RGB16(10, 60000, 70));
}

TEST(ExtremaValues, ComplexPartsAmplitudeAndPhase) {
  // atan2(0, 1) = 0 and atan2(0, -1) = pi, so the two voxels give the phase range [0, pi].
  auto img = FromFrames<CF>({{CF(1, 0), CF(-1, 0)}});
  const auto& e = img.GetExtremes();
  EXPECT_EQ(e.min.real(), -1.f);
  EXPECT_EQ(e.max.real(), 1.f);
  EXPECT_EQ(e.min.imag(), 0.f);
  EXPECT_EQ(e.max.imag(), 0.f);
  EXPECT_EQ(e.minAmplitude, 1.f);
  EXPECT_EQ(e.maxAmplitude, 1.f);
  EXPECT_EQ(e.minPhase, 0.f);
  EXPECT_FLOAT_EQ(e.maxPhase, kPi);

  // A zero voxel has amplitude 0 and phase atan2(0, 0) = 0.
  auto zero = FromFrames<CF>({{CF(0, 0)}});
  EXPECT_EQ(zero.GetExtremes().minAmplitude, 0.f);
  EXPECT_EQ(zero.GetExtremes().maxPhase, 0.f);

  // Real and imaginary ranges come from different voxels; amplitude is sqrt(re^2 + im^2) in U.
  auto mixed = FromFrames<CD>({{CD(3, -4), CD(-1, 2)}, {CD(0, -0.5), CD(0, -0.5)}});
  const auto& m = mixed.GetExtremes();
  EXPECT_EQ(m.min, CD(-1, -4));
  EXPECT_EQ(m.max, CD(3, 2));
  // Traced: CD(0, -0.5) has amplitude 0.5 and CD(3, -4) has amplitude 5, while atan2(-0.5, 0) =
  // -pi/2 is the lowest phase.
  EXPECT_EQ(m.minAmplitude, 0.5);
  EXPECT_EQ(m.maxAmplitude, 5.0);
  EXPECT_DOUBLE_EQ(m.minPhase, std::atan2(-0.5, 0.0));
  EXPECT_DOUBLE_EQ(m.maxPhase, std::atan2(2.0, -1.0));
}

TEST(ExtremaValues, AmplitudeMatchesPerVoxelSquareRoot) {
  // Extremes of the squared amplitude, rooted once, must equal the per-voxel roots exactly.
  std::vector<CF> v;
  // The real part grows with i while the imaginary part falls through zero at i = 250, which gives
  // 499 varied amplitudes.
  for (int i = 1; i < 500; ++i) v.emplace_back(0.1f * i, 0.37f * (250 - i));
  auto img = FromFrames<CF>({v});
  // hi starts at 0 because amplitudes are never negative.
  float lo = FLT_MAX, hi = 0;
  for (const CF& c : v) {
    const float a = std::sqrt(c.real() * c.real() + c.imag() * c.imag());
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  // EXPECT_EQ rather than a float tolerance: the results must agree bit for bit.
  EXPECT_EQ(img.GetExtremes().minAmplitude, lo);
  EXPECT_EQ(img.GetExtremes().maxAmplitude, hi);
}

// Phase extremes equal those of atan2 evaluated on every voxel, whatever the arrangement.
template <class U>
void ExpectPhaseLikeEveryVoxel(const std::vector<std::complex<U>>& v) {
  // Every comparison with NaN is false, so a NaN phase never moves lo or hi, which matches the NaN
  // rule of the record.
  U lo = std::numeric_limits<U>::infinity(), hi = -lo;
  for (const auto& c : v) {
    const U t = std::atan2(c.imag(), c.real());
    if (t < lo) lo = t;
    if (t > hi) hi = t;
  }
  auto img = FromFrames<std::complex<U>>({v});
  EXPECT_EQ(img.GetExtremes().minPhase, lo);
  EXPECT_EQ(img.GetExtremes().maxPhase, hi);
}

// With seed 3 the sets are the same on every run. Each set is checked in its built order and again
// after a shuffle, so the phase extremes may not depend on voxel order.
template <class U>
void PhaseCases() {
  using C = std::complex<U>;
  const U inf = std::numeric_limits<U>::infinity(), nan = std::numeric_limits<U>::quiet_NaN();
  std::mt19937 rng(3);
  std::uniform_real_distribution<U> unit(-1, 1);
  // The angle is computed in double and only then narrowed to U.
  auto polar = [](double r, double t) { return C(U(r * std::cos(t)), U(r * std::sin(t))); };
  std::vector<std::pair<const char*, std::vector<C>>> sets;
  std::vector<C> random;
  for (int i = 0; i < 5000; ++i) random.emplace_back(unit(rng), unit(rng));
  sets.push_back({"random", random});
  std::vector<C> ramp, rampDown, cluster, aroundPi, halfPlane;
  for (int k = 0; k < 8000; ++k) {
    // The ramps sweep the angle from -3.1 in 8000 steps of 0.00077, up to about 3.06 rad (or back
    // down), which covers nearly the whole circle.
    ramp.push_back(polar(1 + k % 7, -3.1 + 0.00077 * k));
    rampDown.push_back(polar(0.5, 3.1 - 0.00077 * k));
    cluster.push_back(polar(2, 2.0 + 1e-6 * unit(rng)));
    // The angles straddle +-pi, where atan2 jumps from pi to -pi.
    aroundPi.push_back(polar(1, M_PI + 0.2 * unit(rng)));
    halfPlane.push_back(polar(3, M_PI / 2 * unit(rng)));
  }
  sets.push_back({"ramp up", ramp});
  sets.push_back({"ramp down", rampDown});
  sets.push_back({"narrow cluster", cluster});
  sets.push_back({"around the negative real axis", aroundPi});
  sets.push_back({"right half plane", halfPlane});
  std::vector<C> special = random;
  // Signed zeros put atan2 on +-0 or +-pi, for example atan2(0, -1) = pi but atan2(-0, -1) = -pi.
  // Infinite and NaN parts are mixed in at random positions.
  for (const C& c : {C(-1, U(0)), C(-1, -U(0)), C(0, 0), C(-U(0), -U(0)), C(U(0), -U(0)), C(-U(0), U(0)),
                     C(U(1e-30), U(-1e-30)), C(U(1e30), U(-1e30)), C(inf, 1), C(-inf, -1), C(nan, 1), C(1, nan)})
    special.insert(special.begin() + static_cast<long>(rng() % special.size()), c);
  sets.push_back({"signed zeros, infinities and NaN among random", special});
  for (auto& [what, v] : sets) {
    SCOPED_TRACE(what);
    ExpectPhaseLikeEveryVoxel(v);
    // The shuffle reorders v in place, so the second check sees the same values in a new order.
    std::shuffle(v.begin(), v.end(), rng);
    ExpectPhaseLikeEveryVoxel(v);
  }
}

TEST(ExtremaValues, PhaseLikeEveryVoxel) {
  PhaseCases<float>();
  PhaseCases<double>();
}

// NaN voxels never become an extreme, wherever they stand; a frame of NaNs adds nothing.
TEST(ExtremaValues, NaNNeverBecomesAnExtreme) {
  auto first = FromFrames<float>({{kNaN, 3.f, kNaN, -2.f}});
  EXPECT_EQ(first.GetCachedMinValue(), -2.f);
  EXPECT_EQ(first.GetCachedMaxValue(), 3.f);

  auto onlyNaN = FromFrames<float>({{kNaN, kNaN}});
  // With no valid voxel the record keeps its empty start values.
  EXPECT_EQ(onlyNaN.GetCachedMinValue(), FLT_MAX);
  EXPECT_EQ(onlyNaN.GetCachedMaxValue(), FLT_MIN);

  // A leading frame of NaNs must not leave the positive empty maximum above negative data.
  auto negativeAfterNaN = FromFrames<float>({{kNaN, kNaN}, {-5.f, -1.f}});
  EXPECT_EQ(negativeAfterNaN.GetCachedMinValue(), -5.f);
  EXPECT_EQ(negativeAfterNaN.GetCachedMaxValue(), -1.f);

  auto c = FromFrames<CF>({{CF(kNaN, 3.f), CF(1.f, -1.f)}});
  const auto& e = c.GetExtremes();
  EXPECT_EQ(e.min, CF(1.f, -1.f));
  EXPECT_EQ(e.max, CF(1.f, 3.f));  // the imaginary part 3 is valid on its own
  // The NaN voxel adds no amplitude or phase, so both ranges come from CF(1, -1) alone: sqrt(2)
  // and atan2(-1, 1) = -pi/4.
  EXPECT_EQ(e.minAmplitude, std::sqrt(2.f));
  EXPECT_EQ(e.maxAmplitude, std::sqrt(2.f));
  EXPECT_FLOAT_EQ(e.minPhase, -kPi / 4);
  EXPECT_FLOAT_EQ(e.maxPhase, -kPi / 4);
}

TEST(ExtremaValues, WideningKeepsEachFieldOnItsOwn) {
  hyx::ExtremaValues<int> record;
  // The frame holds 10, 15, 20. Set replaces the record and does not widen it.
  hyx::SetExtremesFromFrame(record, Frame<int>(3, 1, 1, [](size_t i) { return int(10 + 5 * i); }));
  EXPECT_EQ(record.min, 10);
  EXPECT_EQ(record.max, 20);
  // The values 5 and 15 lower the minimum and leave the maximum at 20.
  hyx::UpdateExtremesWithFrame(record, Frame<int>(2, 1, 1, [](size_t i) { return int(5 + 10 * i); }));
  EXPECT_EQ(record.min, 5);
  EXPECT_EQ(record.max, 20);
  // A single 30 raises only the maximum.
  hyx::UpdateExtremesWithFrame(record, Frame<int>(1, 1, 1, [](size_t) { return 30; }));
  EXPECT_EQ(record.min, 5);
  EXPECT_EQ(record.max, 30);
  // A frame without voxels changes nothing.
  hyx::UpdateExtremesWithFrame(record, qub::Image3d<int>());
  EXPECT_EQ(record.min, 5);
  EXPECT_EQ(record.max, 30);
}

TEST(ExtremaValues, VoxelWritesLeaveTheRecordStale) {
  auto img = FromFrames<unsigned char>({{10, 20}});
  // The data becomes {200, 20} while the cached record still holds {10, 20}.
  img.SetVoxel(0, 0, 0, 0, 200);
  EXPECT_EQ(img.GetCachedMaxValue(), 20);
  EXPECT_EQ(img.GetUpdatedMaxValue(), 200);
  // The updated getter rescanned the whole record, so the cached minimum is now 20 and the old 10
  // is gone.
  EXPECT_EQ(img.GetCachedMinValue(), 20);
}

}  // namespace
