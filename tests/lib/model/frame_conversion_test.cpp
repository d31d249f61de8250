/*
 * Checks two frame conversions. ConvertBinaryImage turns a bool frame into any voxel type and
 * keeps its size, offset, resolution and description. ReplaceInvalidFloats zeroes non-finite
 * voxels in place and reports through the recorder only when some voxel changed.
 */
#include "model/frame_conversion.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <limits>

namespace {

using model_test::Frame;
using model_test::kOffset;
using model_test::kRes;
using model_test::ReportRecorder;

template <class T>
void ExpectBinaryValues(const T& set) {
  // A 3 x 1 x 2 mask that is set at voxels 1 and 4. Set voxels must become `set`, and all others
  // must become a value-initialised T().
  auto bits = Frame<bool>(3, 1, 2, [](size_t i) { return i % 3 == 1; });
  bits.SetDescription({{"origin", "scope"}});
  qub::Image3d<T> out;
  hyx::ConvertBinaryImage(bits, out);
  EXPECT_EQ(out.GetSize(), qub::Vector3d<size_t>(3, 1, 2));
  EXPECT_EQ(out.GetOffset(), kOffset);
  EXPECT_EQ(out.GetResolution().GetRes(), kRes.GetRes());
  EXPECT_EQ(out.GetDescription().at("origin"), "scope");
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out.GetVoxel(i), i % 3 == 1 ? set : T()) << i;
}

TEST(ConvertBinaryImage, SetVoxelsBecome255InEveryType) {
  ExpectBinaryValues<unsigned char>(255);
  ExpectBinaryValues<unsigned short>(255);
  ExpectBinaryValues<int>(255);
  ExpectBinaryValues<std::uint64_t>(255);
  ExpectBinaryValues<float>(255.f);
  ExpectBinaryValues<double>(255.0);
  ExpectBinaryValues<qub::RGB_generic<unsigned char>>({255, 255, 255});
  ExpectBinaryValues<qub::RGB_generic<unsigned short>>({255, 255, 255});
  // For complex types 255 goes into the real part and the imaginary part stays zero.
  ExpectBinaryValues<std::complex<float>>({255.f, 0.f});
  ExpectBinaryValues<std::complex<double>>({255.0, 0.0});
}

TEST(ReplaceInvalidFloats, ZeroesNonFiniteVoxelsAndWarnsOnlyWhenSomethingChanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  using CD = std::complex<double>;
  // A single non-finite part zeroes the whole value, so the finite 3 of voxel 1 is lost as well.
  const CD values[] = {{1, 2}, {nan, 3}, {4, -inf}, {-5, 6}, {inf, nan}};
  auto frame = Frame<CD>(5, 1, 1, [&](size_t i) { return values[i]; });
  {
    ReportRecorder log;
    hyx::ReplaceInvalidFloats(frame);
    EXPECT_EQ(frame.GetVoxel(0), CD(1, 2));
    EXPECT_EQ(frame.GetVoxel(1), CD(0, 0));
    EXPECT_EQ(frame.GetVoxel(2), CD(0, 0));
    EXPECT_EQ(frame.GetVoxel(3), CD(-5, 6));
    EXPECT_EQ(frame.GetVoxel(4), CD(0, 0));
    // Three voxels changed, yet one warning and one message box are expected.
    EXPECT_EQ(log.Logged(pld::Severity::Warning).size(), 1u);
    EXPECT_EQ(log.MessageBoxes(), 1u);
  }
  // A second pass over the already cleaned frame, a finite float frame down to -3e30, and an empty
  // image must log nothing.
  ReportRecorder quiet;
  hyx::ReplaceInvalidFloats(frame);
  auto clean = Frame<float>(4, 1, 1, [](size_t i) { return -1e30f * static_cast<float>(i); });
  hyx::ReplaceInvalidFloats(clean);
  qub::Image3d<float> empty;
  hyx::ReplaceInvalidFloats(empty);
  EXPECT_TRUE(quiet.records.empty());
}

}  // namespace
