/*
 * Tests the three autofocus projections, which collapse a 3D image along z (XY), y (XZ) or x (YZ)
 * by keeping the maximum voxel of each ray. A ray-by-ray reference gives the expected plane for
 * random images of many voxel types, and the result is compared bitwise. Fixed cases check ties
 * between signed zeros, NaN and per-channel RGB maxima, and rays of 1000 voxels. The remaining
 * tests check the result's size, offset, resolution and description, the zero planes from empty
 * extents, and projecting an image onto itself.
 */
#include <qub/autofocus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using qub::Image3d;
using qub::Resolution;
using qub::RGB_generic;
using V3f = qub::Vector3d<float>;
using V3s = qub::Vector3d<size_t>;

// Each value names the plane kept; the projection runs along the remaining axis.
enum Axis { kXY, kXZ, kYZ };
const char* const kAxisName[] = {"XY", "XZ", "YZ"};

template <class T>
void Project(Axis axis, const Image3d<T>& src, Image3d<T>& dst) {
  switch (axis) {
    case kXY:
      qub::Get_AF_XY(src, dst);
      break;
    case kXZ:
      qub::Get_AF_XZ(src, dst);
      break;
    case kYZ:
      qub::Get_AF_YZ(src, dst);
      break;
  }
}

// The rule, one ray at a time: start at coordinate 0, replace only on strictly greater.
template <class S>
S RayMax(const std::vector<S>& ray) {
  // Starting from ray[0] and replacing only on a strictly greater value has three effects. A NaN
  // in the first voxel stays, since no comparison with NaN is true. A later NaN never wins. Of -0
  // and +0, whichever comes first stays. For example, {1, nan, 3, nan} gives 3.
  S best = ray[0];
  for (const S& v : ray)
    if (v > best) best = v;
  return best;
}
template <class U>
RGB_generic<U> RayMax(const std::vector<RGB_generic<U>>& ray) {
  // Each channel takes its own maximum, so {10,0,5}, {0,20,5}, {3,3,30} gives (10,20,30), a colour
  // found in no single voxel.
  std::vector<U> r, g, b;
  for (const auto& v : ray) {
    r.push_back(v.red);
    g.push_back(v.green);
    b.push_back(v.blue);
  }
  return {RayMax(r), RayMax(g), RayMax(b)};
}

template <class T>
std::vector<T> Reference(Axis axis, const Image3d<T>& s) {
  const V3s n = s.GetSize();
  // XY keeps x by y over depth z, XZ keeps x by z over depth y, and YZ keeps y by z over depth x.
  // The output is filled with i fastest, in the same order as the result's voxels.
  const size_t w = axis == kYZ ? n.y : n.x, h = axis == kXY ? n.y : n.z,
               depth = axis == kXY   ? n.z
                       : axis == kXZ ? n.y
                                     : n.x;
  std::vector<T> out;
  for (size_t j = 0; j < h; ++j)
    for (size_t i = 0; i < w; ++i) {
      std::vector<T> ray;
      for (size_t k = 0; k < depth; ++k) {
        switch (axis) {
          case kXY:
            ray.push_back(s.GetVoxel(i, j, k));
            break;
          case kXZ:
            ray.push_back(s.GetVoxel(i, k, j));
            break;
          case kYZ:
            ray.push_back(s.GetVoxel(k, i, j));
            break;
        }
      }
      // An empty ray gives a value-initialised T, which is zero for every tested type.
      out.push_back(ray.empty() ? T() : RayMax(ray));
    }
  return out;
}

// Bitwise, so that -0.0 differs from +0.0 and a NaN equals itself.
template <class T>
bool SameBits(const std::vector<T>& a, const T* b, size_t n) {
  // memcmp is skipped when n is 0, because an empty vector's data() may be null.
  return a.size() == n && (n == 0 || std::memcmp(a.data(), b, n * sizeof(T)) == 0);
}

// Few distinct values, so that rays hold many ties; floats also get NaN, signed zeros and infinities.
template <class T>
T RandomValue(std::mt19937& rng) {
  if constexpr (std::is_same_v<T, float>) {
    static const float kValues[] = {0.f,
                                    -0.f,
                                    1.f,
                                    -1.f,
                                    2.5f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    1e-40f,
                                    3.f};
    return kValues[rng() % 10];
  } else if constexpr (std::is_same_v<T, int>) {
    return int(rng() % 7) - 3;
  } else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
    return rng() % 4 == 0 ? std::numeric_limits<T>::max() : T(rng() % 5);
  } else {
    using U = decltype(T().red);
    return T(U(rng() % 5), U(rng() % 5), rng() % 9 == 0 ? std::numeric_limits<U>::max() : U(rng() % 5));
  }
}

template <class T>
class AutofocusTyped : public ::testing::Test {};
using AfTypes = ::testing::Types<unsigned char, unsigned short, int, float, RGB_generic<unsigned char>,
                                 RGB_generic<unsigned short>>;
TYPED_TEST_SUITE(AutofocusTyped, AfTypes);

TYPED_TEST(AutofocusTyped, MatchesRayByRayReference) {
  std::mt19937 rng(99);
  for (int c = 0; c < 40; ++c) {
    // Empty planes and empty rays included; rows up to 37 wide so that vector paths and their tails
    // run, and some rows of several hundred voxels, long enough for the split sweep of x rays.
    const size_t wide = c % 4 == 1 ? 250 + rng() % 400 : rng() % 37 + 1;
    const V3s n(c % 10 == 0 ? 0 : wide, rng() % (wide > 37 ? 4 : 10), c % 7 == 0 ? 1 : rng() % (wide > 37 ? 4 : 10));
    Image3d<TypeParam> src;
    src.MakeRoom(n);
    for (size_t i = 0; i < src.GetNumVoxels(); ++i) src.SetVoxel(i, RandomValue<TypeParam>(rng));
    for (Axis axis : {kXY, kXZ, kYZ}) {
      SCOPED_TRACE(std::string(kAxisName[axis]) + " case " + std::to_string(c));
      Image3d<TypeParam> dst;
      // The result starts as 3 by 3 by 3, to show that the projection resizes it and overwrites
      // every voxel.
      dst.MakeRoom(3, 3, 3);
      Project(axis, src, dst);
      const auto expected = Reference(axis, src);
      EXPECT_TRUE(SameBits(expected, dst.GetFirstVoxelAddr(), dst.GetNumVoxels()));
    }
  }
}

// Rays laid along each axis in turn.
TEST(Autofocus, TiesAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<float> ray;
    float expected;
  } kCases[] = {
      {"-0 before +0 stays", {-0.f, 0.f}, -0.f},
      {"+0 before -0 stays", {0.f, -0.f}, 0.f},
      {"first voxel NaN stays", {nan, 5.f, 7.f}, nan},
      {"NaN later never wins", {1.f, nan, 3.f, nan}, 3.f},
      {"only -infinity and NaN",
       {-std::numeric_limits<float>::infinity(), nan},
       -std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : kCases) {
    for (Axis axis : {kXY, kXZ, kYZ}) {
      SCOPED_TRACE(std::string(c.what) + ", " + kAxisName[axis]);
      const size_t k = c.ray.size();
      Image3d<float> src;
      // The ray lies along the projected axis and the other extents are 1, so linear index i walks
      // the ray.
      src.MakeRoom(axis == kYZ ? k : 1, axis == kXZ ? k : 1, axis == kXY ? k : 1);
      for (size_t i = 0; i < k; ++i) src.SetVoxel(i, c.ray[i]);
      Image3d<float> dst;
      Project(axis, src, dst);
      ASSERT_EQ(dst.GetNumVoxels(), 1u);
      EXPECT_TRUE(SameBits(std::vector<float>{c.expected}, dst.GetFirstVoxelAddr(), 1));
    }
  }
}

TEST(Autofocus, TiesAndNaNInLongRays) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto ray = [](std::vector<std::pair<size_t, float>> set) {
    // Every voxel not set explicitly is -1, below every value the cases place. Ties at indices
    // 31/32 and 63/64 straddle multiples of 32.
    std::vector<float> r(1000, -1.f);
    for (auto [i, v] : set) r[i] = v;
    return r;
  };
  const struct {
    const char* what;
    std::vector<float> ray;
    float expected;
  } kCases[] = {
      {"-0 before +0 stays", ray({{300, -0.f}, {700, 0.f}, {999, -0.f}}), -0.f},
      {"+0 before -0 stays", ray({{300, 0.f}, {700, -0.f}}), 0.f},
      {"first voxel -0", ray({{0, -0.f}, {1, 0.f}, {700, 0.f}}), -0.f},
      {"-0 just before +0", ray({{31, -0.f}, {32, 0.f}}), -0.f},
      {"+0 just before -0", ray({{63, 0.f}, {64, -0.f}, {65, -0.f}}), 0.f},
      {"maximum in the last voxel", ray({{998, 4.f}, {999, 5.f}}), 5.f},
      {"first voxel NaN stays", ray({{0, nan}, {500, 7.f}}), nan},
      {"NaN later never wins", ray({{5, nan}, {500, 7.f}, {900, 7.f}, {999, nan}}), 7.f},
  };
  for (const auto& c : kCases) {
    for (Axis axis : {kXY, kXZ, kYZ}) {
      SCOPED_TRACE(std::string(c.what) + ", " + kAxisName[axis]);
      const size_t k = c.ray.size();
      Image3d<float> src;
      src.MakeRoom(axis == kYZ ? k : 1, axis == kXZ ? k : 1, axis == kXY ? k : 1);
      for (size_t i = 0; i < k; ++i) src.SetVoxel(i, c.ray[i]);
      Image3d<float> dst;
      Project(axis, src, dst);
      ASSERT_EQ(dst.GetNumVoxels(), 1u);
      EXPECT_TRUE(SameBits(std::vector<float>{c.expected}, dst.GetFirstVoxelAddr(), 1));
    }
  }
}

TEST(Autofocus, RgbPerChannel) {
  using RGB = RGB_generic<unsigned char>;
  const std::vector<RGB> ray = {{10, 0, 5}, {0, 20, 5}, {3, 3, 30}};
  for (Axis axis : {kXY, kXZ, kYZ}) {
    SCOPED_TRACE(kAxisName[axis]);
    Image3d<RGB> src;
    src.MakeRoom(axis == kYZ ? 3 : 1, axis == kXZ ? 3 : 1, axis == kXY ? 3 : 1);
    for (size_t i = 0; i < 3; ++i) src.SetVoxel(i, ray[i]);
    Image3d<RGB> dst;
    Project(axis, src, dst);
    ASSERT_EQ(dst.GetNumVoxels(), 1u);
    EXPECT_EQ(dst.GetVoxel(0), RGB(10, 20, 30));
  }
}

TEST(Autofocus, ResultGeometry) {
  const V3f offset(1.5f, -2.25f, 3.f);
  const Resolution res(V3f(0.5f, 0.25f, 2.f), false);
  const struct {
    Axis axis;
    V3s size;
    V3f offset;
  } kCases[] = {
      {kXY, {4, 3, 1}, {1.5f, -2.25f, 0.f}},
      {kXZ, {4, 1, 2}, {1.5f, 0.f, 3.f}},
      {kYZ, {1, 3, 2}, {0.f, -2.25f, 3.f}},
  };
  // The source resolution is built with false, so its values are carried over while IsDefined
  // stays false.
  Image3d<unsigned short> src(&offset, &res);
  src.MakeRoom(4, 3, 2);
  src.SetDescription({{"channel", "GFP"}});
  for (const auto& c : kCases) {
    SCOPED_TRACE(kAxisName[c.axis]);
    const V3f otherOffset(9, 9, 9);
    // The result starts with another offset and size, so every geometric property checked below
    // must come from the source.
    Image3d<unsigned short> dst(&otherOffset);
    dst.MakeRoom(7, 7, 7);
    Project(c.axis, src, dst);
    EXPECT_EQ(dst.GetSize(), c.size);
    // The collapsed axis gets offset 0, and the other two keep the source's offset.
    EXPECT_EQ(dst.GetOffset(), c.offset);
    EXPECT_EQ(dst.GetResolution().GetRes(), res.GetRes());
    EXPECT_FALSE(dst.GetResolution().IsDefined());
    EXPECT_EQ(dst.GetDescription(), src.GetDescription());
  }
}

TEST(Autofocus, EmptyExtents) {
  // No plane: an empty result. No depth: a zero plane, whatever the result held before.
  const struct {
    const char* what;
    Axis axis;
    V3s source, result;
  } kCases[] = {
      {"XY of an empty plane", kXY, {0, 3, 4}, {0, 3, 1}},  {"XZ of an empty plane", kXZ, {3, 5, 0}, {3, 1, 0}},
      {"YZ, no voxels along x", kYZ, {0, 3, 4}, {1, 3, 4}}, {"XY, no voxels along z", kXY, {2, 3, 0}, {2, 3, 1}},
      {"XZ, no voxels along y", kXZ, {2, 0, 3}, {2, 1, 3}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Image3d<int> src;
    src.MakeRoom(c.source);
    Image3d<int> dst;
    dst.MakeRoom(c.result);
    // The result is prefilled with 5, to show that a zero-depth projection writes zeros rather
    // than keeping old values.
    for (size_t i = 0; i < dst.GetNumVoxels(); ++i) dst.SetVoxel(i, 5);
    Project(c.axis, src, dst);
    EXPECT_EQ(dst.GetSize(), c.result);
    EXPECT_EQ(std::vector<int>(dst.begin(), dst.end()), std::vector<int>(dst.GetNumVoxels(), 0));
  }
}

TEST(Autofocus, SourceAndResultMayBeOneImage) {
  Image3d<unsigned char> img;
  img.MakeRoom(2, 1, 3);
  const unsigned char v[] = {1, 9, 7, 2, 3, 4};
  for (size_t i = 0; i < 6; ++i) img.SetVoxel(i, v[i]);
  // The voxels are stored x fastest, then z. Column x=0 holds 1, 7, 3 and column x=1 holds 9, 2,
  // 4, so the maxima are 7 and 9, even though the source and result are the same object.
  qub::Get_AF_XY(img, img);
  EXPECT_EQ(img.GetSize(), V3s(2, 1, 1));
  EXPECT_EQ(img.GetVoxel(0), 7);
  EXPECT_EQ(img.GetVoxel(1), 9);
}

}  // namespace
