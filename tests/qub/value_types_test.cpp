/*
 * Checks the edge rules of the small value types. VOI boxes contain points in a half-open range
 * and skip empty boxes in a union. Resolution counts as defined only when all three axes are given
 * and usable, and its defined flag and given-axes mask follow each other. The micron and pixel
 * conversions truncate, clamp and divide per axis. Vector3d equality follows float comparison, RGB
 * components index in order, and voxel type sizes match the C++ types.
 */
#include <qub/image3d.h>
#include <qub/resolution.h>
#include <qub/voi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qub::Vector3d;

TEST(Voi, ContainsIsHalfOpen) {
  // Origin (1, 2, 3) and size 2 on each axis cover [1, 3) x [2, 4) x [3, 5).
  const qub::VOI<float> box({1.f, 2.f, 3.f}, {2.f, 2.f, 2.f});
  EXPECT_TRUE(box.Contains({1.f, 2.f, 3.f}));
  EXPECT_TRUE(box.Contains({2.999f, 3.999f, 4.999f}));
  // x = 3 is the excluded upper bound.
  EXPECT_FALSE(box.Contains({3.f, 2.f, 3.f}));
  EXPECT_FALSE(box.Contains({1.f, 4.f, 3.f}));
  EXPECT_FALSE(box.Contains({0.999f, 2.f, 3.f}));
  // NaN fails every comparison, so it is never inside.
  EXPECT_FALSE(box.Contains({std::nanf(""), 2.f, 3.f}));
}

TEST(Voi, UnionIgnoresEmptyBoxes) {
  using Box = qub::VOI<qub::T_pair<size_t, size_t>>;
  Box a({2, 2, 2}, {1, 1, 1});
  // In x, 2..3 and 5..7 join to start 2, size 5; y 0..1 and 2..3 to start 0, size 3; z 2..3 and
  // 3..4 to start 2, size 2.
  a += Box({5, 0, 3}, {2, 1, 1});
  EXPECT_EQ(a, Box({2, 0, 2}, {5, 3, 2}));
  // A zero extent on one axis makes the box empty whatever the others are.
  a += Box({100, 100, 100}, {0, 4, 4});  // empty: no change
  EXPECT_EQ(a, Box({2, 0, 2}, {5, 3, 2}));
  Box empty;
  empty += a;
  EXPECT_EQ(empty, a);

  using IntBox = qub::VOI<qub::T_pair<int, size_t>>;
  IntBox n({-3, 0, 0}, {2, 1, 1});
  // Signed starts: -3..-1 and 1..2 join to start -3, size 5.
  n += IntBox({1, 0, 0}, {1, 1, 1});
  EXPECT_EQ(n, IntBox({-3, 0, 0}, {5, 1, 1}));
}

TEST(Resolution, DefinedOnlyWhenAllAxesAreUsable) {
  EXPECT_FALSE(qub::Resolution().IsDefined());
  EXPECT_TRUE(qub::Resolution(Vector3d<float>(1.f, 2.f, 0.5f)).IsDefined());
  EXPECT_FALSE(qub::Resolution(Vector3d<float>(1.f, 0.f, 0.5f)).IsDefined());
  EXPECT_FALSE(qub::Resolution(Vector3d<float>(1.f, INFINITY, 0.5f)).IsDefined());
  EXPECT_FALSE(qub::Resolution(Vector3d<float>(1.f, std::nanf(""), 0.5f)).IsDefined());
  EXPECT_FALSE(qub::Resolution(Vector3d<float>(1.f, 1.f, 1.f), false).IsDefined());
}

// Defined means every axis given. Clearing the flag keeps a partial calibration's axes; of a
// whole one it keeps none, as nothing says which would still hold.
TEST(Resolution, DefinedFlagAndGivenAxesAgree) {
  using qub::Resolution;
  Resolution plane(Vector3d<float>(2.f, 2.f, 2.f), false);
  // Only X and Y are given, so the resolution is not defined even though all three values are set.
  plane.SetGivenAxes(Resolution::kX | Resolution::kY);
  EXPECT_FALSE(plane.IsDefined());
  plane.SetDefined(false);
  EXPECT_EQ(plane.GivenAxes(), Resolution::kX | Resolution::kY);
  plane.SetDefined(true);
  EXPECT_EQ(plane.GivenAxes(), Resolution::kAllAxes);
  plane.SetDefined(false);
  EXPECT_FALSE(plane.IsDefined());
  EXPECT_EQ(plane.GivenAxes(), 0u);
  plane.SetGivenAxes(Resolution::kAllAxes);
  EXPECT_TRUE(plane.IsDefined());
  EXPECT_EQ(plane.GetRes(), Vector3d<float>(2.f, 2.f, 2.f));
}

TEST(Resolution, MicronsToPixelsTruncatesTowardZeroAndClamps) {
  const qub::Resolution r(Vector3d<float>(2.f, 2.f, 1e30f));
  // The conversion multiplies by the resolution: 1.75 x 2 = 3.5 truncates to 3, -3.5 to -3, and 1
  // x 1e30 clamps to the int maximum.
  EXPECT_EQ(qub::MicronsToPixels({1.75f, -1.75f, 1.f}, r), Vector3d<int>(3, -3, std::numeric_limits<int>::max()));
  // NaN becomes 0, and -1 x 1e30 clamps to the int minimum.
  EXPECT_EQ(qub::MicronsToPixels({std::nanf(""), 0.f, -1.f}, r), Vector3d<int>(0, 0, std::numeric_limits<int>::min()));
}

TEST(Resolution, PixelsToMicronsDividesPerAxis) {
  const qub::Resolution r(Vector3d<float>(2.f, 4.f, 0.5f));
  // Each axis is divided: -3 / 2 = -1.5, 2 / 4 = 0.5, 1 / 0.5 = 2.
  EXPECT_EQ(qub::PixelsToMicrons(Vector3d<int>(-3, 2, 1), r), Vector3d<float>(-1.5f, 0.5f, 2.f));
  // A zero distance stays zero even without a resolution.
  EXPECT_EQ(qub::PixelsToMicrons(Vector3d<int>(0, 0, 0), qub::Resolution()), Vector3d<float>(0, 0, 0));
}

TEST(Vector3d, NanNeverComparesEqual) {
  const Vector3d<float> a(1.f, std::nanf(""), 0.f);
  EXPECT_FALSE(a == a);
  EXPECT_TRUE(a != a);
}

TEST(Rgb, DefaultIsBlackAndComponentsIndexInOrder) {
  const qub::RGB_generic<unsigned short> black;
  EXPECT_EQ(black, qub::RGB_generic<unsigned short>(0, 0, 0));
  const qub::RGB_generic<unsigned char> c(1, 2, 3);
  EXPECT_EQ(c.GetComponent(0), 1);
  EXPECT_EQ(c.GetComponent(1), 2);
  EXPECT_EQ(c.GetComponent(2), 3);
  // An index past the last component still yields the third one.
  EXPECT_EQ(c.GetComponent(7), 3);
}

TEST(VoxelType, BytesMatchTheCppTypes) {
  EXPECT_EQ(qub::VoxelTypeBytes(qub::VT_RGB16), sizeof(qub::RGB_generic<unsigned short>));
  EXPECT_EQ(qub::VoxelTypeBytes(qub::VT_COMPLEX_DOUBLE), sizeof(std::complex<double>));
  EXPECT_EQ(qub::VoxelTypeBytes(qub::VT_BINARY), sizeof(bool));
  // The unknown type has no size.
  EXPECT_EQ(qub::VoxelTypeBytes(qub::VT_UNKNOWN), 0u);
  EXPECT_STREQ(qub::VoxelTypeName(qub::VT_GRAY16), "16-bit gray");
}

}  // namespace
