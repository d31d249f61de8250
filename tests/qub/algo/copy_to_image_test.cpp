/*
 * Tests qub::CopyToImage, which fills a target with the source voxel found at each target voxel's
 * position. Positions come from offset times resolution, in voxels per unit. The target keeps its
 * size, offset and resolution, and voxels outside the source become zero. A per-voxel reference
 * gives the expected result for random and hand-worked geometries in every canvas type.
 * YzPlaneCache must cut the same slices for YZ targets; its Fills count shows when it takes a new
 * plane and when it reuses one.
 */
#include <qub/copy_to_image.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using qub::Image3d;
using qub::Resolution;
using qub::RGB_generic;
using V3f = qub::Vector3d<float>;
using V3s = qub::Vector3d<size_t>;

// A distinct value for every small integer, in every canvas type.
template <class T>
T Value(unsigned i) {
  // Blue 1, green 2 and the +1 on unsigned char keep every value nonzero, so a copied voxel never
  // looks like an empty one.
  if constexpr (std::is_same_v<T, RGB_generic<unsigned char>>)
    return {uint8_t(i), uint8_t(i >> 8), 1};
  else if constexpr (std::is_same_v<T, RGB_generic<unsigned short>>)
    return {uint16_t(i), 2, uint16_t(i + 7)};
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    return {float(i), -0.5f * float(i)};
  else if constexpr (std::is_same_v<T, unsigned char>)
    return T(i % 255 + 1);
  else
    return T(i);
}

template <class T>
Image3d<T> MakeImage(V3s size, V3f offset, V3f res) {
  const Resolution r(res);
  Image3d<T> img(&offset, &r);
  img.MakeRoom(size);
  return img;
}

// Source voxel i holds Value(i + 1), so 0 never stands for a copied voxel.
template <class T>
Image3d<T> MakeSource(V3s size, V3f offset, V3f res) {
  Image3d<T> img = MakeImage<T>(size, offset, res);
  for (size_t i = 0; i < img.GetNumVoxels(); ++i) img.SetVoxel(i, Value<T>(unsigned(i + 1)));
  return img;
}

bool Usable(float r) { return std::isfinite(r) && r > 0; }

// Source index of target index i along one axis, -1 outside: the definition, voxel by voxel.
long SourceIndex(float tOff, float tRes, float sOff, float sRes, size_t sN, size_t i) {
  // The source index is floor of (tOff - sOff) * sRes + i * sRes / tRes, computed in double. The
  // 1e-6 lets a product landing just below a whole number, from float offsets such as 1/0.3, still
  // reach it. Example: for a pan of -1 voxel at 0.3, i = 0 gives -1 (outside) and i = 1 gives 0.
  const double s = std::floor((double(tOff) - sOff) * sRes + double(i) * (double(sRes) / tRes) + 1e-6);
  return s >= 0 && s < double(sN) ? long(s) : -1;
}

template <class T>
std::vector<T> Reference(const Image3d<T>& s, const Image3d<T>& t) {
  std::vector<T> out(t.GetNumVoxels(), T());
  const V3f so = s.GetOffset(), to = t.GetOffset(), sr = s.GetResolution().GetRes(), tr = t.GetResolution().GetRes();
  // A zero, negative, NaN or infinite resolution on any axis of either image leaves every target
  // voxel zero.
  if (!Usable(sr.x) || !Usable(sr.y) || !Usable(sr.z) || !Usable(tr.x) || !Usable(tr.y) || !Usable(tr.z)) return out;
  for (size_t z = 0; z < t.GetSizeZ(); ++z)
    for (size_t y = 0; y < t.GetSizeY(); ++y)
      for (size_t x = 0; x < t.GetSizeX(); ++x) {
        const long a = SourceIndex(to.x, tr.x, so.x, sr.x, s.GetSizeX(), x);
        const long b = SourceIndex(to.y, tr.y, so.y, sr.y, s.GetSizeY(), y);
        const long c = SourceIndex(to.z, tr.z, so.z, sr.z, s.GetSizeZ(), z);
        if (a >= 0 && b >= 0 && c >= 0) out[t.Index(x, y, z)] = s.GetVoxel(size_t(a), size_t(b), size_t(c));
      }
  return out;
}

template <class T>
std::vector<T> Voxels(const Image3d<T>& img) {
  return std::vector<T>(img.begin(), img.end());
}

// Fixed-seed geometries: zoom in and out by powers of two and by odd factors, pans by whole voxels
// (where the tolerance matters) and by arbitrary amounts, and XY, XZ, YZ and 3D targets.
struct RandomGeometry {
  std::mt19937 rng;
  explicit RandomGeometry(unsigned seed) : rng(seed) {}

  // Int is inclusive on both ends. Real covers [lo, hi) in steps of a hundred-thousandth of the
  // range.
  size_t Int(size_t lo, size_t hi) { return lo + rng() % (hi - lo + 1); }
  float Real(float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.f; }

  float Res() {
    static const float kRes[] = {0.3f, 1.f / 3.f, 0.5f, 1.f, 2.5f, 0.7f, 0.125f};
    // One time in eight the resolution is arbitrary. Otherwise it is a fixed value, some of which,
    // like 0.3 and 1/3, are not exact in binary.
    return Int(0, 7) == 7 ? Real(0.05f, 4.f) : kRes[Int(0, 6)];
  }
  float Zoom() {
    switch (Int(0, 3)) {
      case 0:
        return 1.f;
      case 1:
        // Powers of two from 1/8 to 8.
        return std::ldexp(1.f, int(Int(0, 6)) - 3);
      case 2:
        return Real(0.1f, 10.f);
      default:
        // Ratios of 1 to 5 over 1 to 5, such as 3/5 or 5/2.
        return float(Int(1, 5)) / float(Int(1, 5));
    }
  }
  float Pan(float tRes) {
    switch (Int(0, 2)) {
      case 0:
        return 0.f;
      case 1:
        // A pan of k/tRes in offset moves the target by exactly k of its own voxels, which is
        // where the 1e-6 tolerance decides the index.
        return float(int(Int(0, 16)) - 8) / tRes;  // whole target voxels
      default:
        return Real(-6.f, 6.f);
    }
  }

  template <class T>
  void Make(Image3d<T>& source, Image3d<T>& target) {
    // One source in ten has no x extent, which exercises the empty-source path.
    const V3s ss(Int(0, 9) == 0 ? 0 : Int(1, 9), Int(1, 9), Int(1, 9));
    const V3f sr(Res(), Res(), Res());
    const V3f so(Real(-5, 5), Real(-5, 5), Int(0, 2) == 0 ? 0.f : Real(-5, 5));
    source = MakeSource<T>(ss, so, sr);
    const float inPlane = Zoom();
    // X and y share one zoom, and z gets its own.
    const V3f tr(sr.x * inPlane, sr.y * inPlane, sr.z * Zoom());
    const V3f to(so.x + Pan(tr.x), so.y + Pan(tr.y), so.z + Pan(tr.z));
    const size_t w = Int(1, 24), h = Int(1, 24);
    V3s ts;
    switch (Int(0, 3)) {
      case 0:
        ts = {w, h, 1};
        break;  // XY
      case 1:
        ts = {w, 1, h};
        break;  // XZ
      case 2:
        ts = {1, h, w};
        break;  // YZ
      default:
        ts = {w, h, Int(1, 6)};
        break;  // a 3D target
    }
    target = MakeImage<T>(ts, to, tr);
    // The prefilled value is nonzero, so a voxel the copy failed to write would differ from the
    // reference.
    for (size_t i = 0; i < target.GetNumVoxels(); ++i) target.SetVoxel(i, Value<T>(4242));  // must be overwritten
  }
};

TEST(CopyToImage, MatchesPerVoxelDefinitionOnRandomGeometries) {
  RandomGeometry gen(20240611);
  for (int c = 0; c < 600; ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    Image3d<unsigned short> source, target;
    gen.Make(source, target);
    const auto size = target.GetSize();
    const auto offset = target.GetOffset();
    const auto res = target.GetResolution().GetRes();
    const auto expected = Reference(source, target);
    qub::CopyToImage(source, target);
    // Stops at the first differing case, since later cases would repeat the same failure.
    ASSERT_EQ(Voxels(target), expected);
    EXPECT_EQ(target.GetSize(), size);
    EXPECT_EQ(target.GetOffset(), offset);
    EXPECT_EQ(target.GetResolution().GetRes(), res);
  }
}

template <class T>
class CopyToImageTyped : public ::testing::Test {};
using CanvasTypes = ::testing::Types<unsigned char, unsigned short, int, float, RGB_generic<unsigned char>,
                                     RGB_generic<unsigned short>, std::complex<float>>;
TYPED_TEST_SUITE(CopyToImageTyped, CanvasTypes);

TYPED_TEST(CopyToImageTyped, MatchesPerVoxelDefinition) {
  // The seed depends on the type's size, so types of different sizes run different geometries.
  RandomGeometry gen(7 + sizeof(TypeParam));
  for (int c = 0; c < 60; ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    Image3d<TypeParam> source, target;
    gen.Make(source, target);
    const auto expected = Reference(source, target);
    qub::CopyToImage(source, target);
    ASSERT_EQ(Voxels(target), expected);
  }
}

// One axis at a time: the source index each target index must get (-1: zero).
struct AxisCase {
  const char* what;
  float sOff, sRes;
  size_t sN;
  float tOff, tRes;
  std::vector<long> expected;
};

const AxisCase kAxisCases[] = {
    {"zoom 0 at 0.3 is the identity", 1.5f, 0.3f, 5, 1.5f, 0.3f, {0, 1, 2, 3, 4, -1, -1}},
    {"zoom 0 at 1/3 is the identity", -2.25f, 1.f / 3.f, 4, -2.25f, 1.f / 3.f, {0, 1, 2, 3, -1}},
    {"panned by 2 voxels at 1/3", -2.25f, 1.f / 3.f, 6, -2.25f + 2.f / (1.f / 3.f), 1.f / 3.f, {2, 3, 4, 5, -1, -1}},
    {"panned by -1 voxel at 0.3", 1.5f, 0.3f, 4, 1.5f - 1.f / 0.3f, 0.3f, {-1, 0, 1, 2, 3, -1}},
    {"zoom +2 gives blocks of 4", 0.f, 1.f, 3, 0.f, 4.f, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, -1, -1}},
    {"zoom -1 takes every second voxel", 0.f, 2.f, 8, 0.f, 1.f, {0, 2, 4, 6, -1}},
    {"zoom -1 panned by half a voxel", 0.f, 1.f, 8, 0.5f, 0.5f, {0, 2, 4, 6, -1}},
    {"target starting left of the source", 10.f, 1.f, 3, 8.f, 1.f, {-1, -1, 0, 1, 2, -1}},
    {"target beyond the source", 0.f, 1.f, 3, 100.f, 1.f, {-1, -1, -1}},
    {"cut at a voxel centre selects it", 0.f, 0.3f, 10, 4.5f / 0.3f, 0.3f, {4}},
    {"cut at a voxel centre, zoom +1", 0.f, 0.3f, 10, 4.5f / 0.3f, 0.6f, {4}},
    {"autofocus plane at depth 0, zoom -1", 0.f, 0.25f, 1, 0.f, 0.125f, {0, -1}},
    {"autofocus plane at depth 0, zoom +3", 0.f, 0.25f, 1, 0.f, 2.f, {0, 0, 0, 0, 0, 0, 0, 0, -1}},
};

TEST(CopyToImage, ExactCasesOnEveryAxis) {
  for (const AxisCase& c : kAxisCases) {
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(std::string(c.what) + ", axis " + std::to_string(axis));
      V3s ss(1, 1, 1), ts(1, 1, 1);
      V3f so(0, 0, 0), sr(1, 1, 1), to(0, 0, 0), tr(1, 1, 1);
      // These pointers let one case be written into x, y or z. The other two axes keep size 1,
      // offset 0 and resolution 1, which always maps index 0 to index 0.
      float* sAxis[] = {&so.x, &so.y, &so.z};
      float* sResAxis[] = {&sr.x, &sr.y, &sr.z};
      float* tAxis[] = {&to.x, &to.y, &to.z};
      float* tResAxis[] = {&tr.x, &tr.y, &tr.z};
      size_t* sSize[] = {&ss.x, &ss.y, &ss.z};
      size_t* tSize[] = {&ts.x, &ts.y, &ts.z};
      *sAxis[axis] = c.sOff;
      *sResAxis[axis] = c.sRes;
      *sSize[axis] = c.sN;
      *tAxis[axis] = c.tOff;
      *tResAxis[axis] = c.tRes;
      *tSize[axis] = c.expected.size();
      const auto source = MakeSource<int>(ss, so, sr);
      auto target = MakeImage<int>(ts, to, tr);
      qub::CopyToImage(source, target);
      std::vector<int> expected;
      // Source index e holds Value<int>(e + 1) = e + 1, so a valid index becomes e + 1 and an
      // outside one becomes 0. Example: in "zoom -1 panned by half a voxel", 0.5 + 2i gives 0, 2,
      // 4, 6, then 8, which is outside the 8-voxel source.
      for (long e : c.expected) expected.push_back(e < 0 ? 0 : int(e) + 1);
      EXPECT_EQ(Voxels(target), expected);
    }
  }
}

TEST(CopyToImage, UnusableResolutionOrEmptySourceGivesZeros) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    V3f sourceRes, targetRes;
    V3s sourceSize;
  } kCases[] = {
      {"target resolution 0", {1, 1, 1}, {1, 0, 1}, {4, 4, 4}},
      {"target resolution negative", {1, 1, 1}, {-1, 1, 1}, {4, 4, 4}},
      {"source resolution NaN", {1, 1, nan}, {1, 1, 1}, {4, 4, 4}},
      {"source resolution infinite", {inf, 1, 1}, {1, 1, 1}, {4, 4, 4}},
      {"source without voxels", {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
      {"source with an empty axis", {1, 1, 1}, {1, 1, 1}, {4, 0, 4}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto source = MakeSource<float>(c.sourceSize, {0, 0, 0}, c.sourceRes);
    auto target = MakeImage<float>({3, 2, 2}, {0, 0, 0}, c.targetRes);
    // Prefilled with 9, so the expected zeros must be written by the copy.
    for (size_t i = 0; i < target.GetNumVoxels(); ++i) target.SetVoxel(i, 9.f);
    qub::CopyToImage(source, target);
    EXPECT_EQ(Voxels(target), std::vector<float>(12, 0.f));
    EXPECT_EQ(target.GetSize(), V3s(3, 2, 2));
  }
}

TEST(CopyToImage, EmptyTargetAndSelfCopy) {
  auto img = MakeSource<unsigned short>({5, 4, 3}, {1, 2, 3}, {0.3f, 0.3f, 1.f});
  const auto before = Voxels(img);
  // Same geometry on both sides maps each voxel to itself, so a copy onto itself must change
  // nothing.
  qub::CopyToImage(img, img);
  EXPECT_EQ(Voxels(img), before);

  Image3d<unsigned short> empty;
  qub::CopyToImage(img, empty);
  EXPECT_EQ(empty.GetNumVoxels(), 0u);
}

// One kept plane serves YZ slices of any zoom and pan at its column; it is taken again for
// another column, another frame, or after an in-place edit once invalidated. Every slice equals
// the one cut from the frame directly.
TEST(YzPlaneCache, CutsTheSameSlicesAsTheFrameAndRefillsOnlyWhenTheColumnOrFrameChanges) {
  RandomGeometry gen(99);
  int yzCases = 0;
  for (int c = 0; c < 800; ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    Image3d<unsigned short> source, target;
    gen.Make(source, target);
    if (target.GetSizeX() != 1) continue;
    ++yzCases;
    // With a limit of 0, planes are taken even from these frames of at most 9 columns. A frame one
    // column wide is still read directly, so the fill count may stay 0.
    qub::YzPlaneCache<unsigned short> cache(0);  // these frames are narrow
    auto check = [&](const Image3d<unsigned short>& t0) {
      Image3d<unsigned short> viaCache(t0), direct(t0);
      cache.CopyToImage(source, viaCache);
      qub::CopyToImage(source, direct);
      return Voxels(viaCache) == Voxels(direct);
    };
    ASSERT_TRUE(check(target));  // first asked: from the frame
    // The first request is cut directly from the frame. The second, at the same column, is what
    // takes a plane, so the count is read only after it.
    EXPECT_EQ(cache.Fills(), 0u);
    ASSERT_TRUE(check(target));  // asked again: the plane is taken
    const unsigned long fills = cache.Fills();
    // Zoomed or panned along y and z at the same column: the plane is reused.
    for (float zoom : {0.5f, 1.f, 3.f}) {
      Image3d<unsigned short> other(target);
      const V3f res = target.GetResolution().GetRes();
      // The y and z resolutions change inversely while x and its offset stay, so the slice stays
      // at the same column and must reuse the plane.
      other.SetResolution(Resolution(V3f(res.x, res.y * zoom, res.z / zoom)));
      V3f off = target.GetOffset();
      off.y += 1.f / res.y;
      other.SetOffset(off);
      ASSERT_TRUE(check(other));
    }
    EXPECT_EQ(cache.Fills(), fills);
    // Voxels edited in place are seen after Invalidate.
    for (size_t i = 0; i < source.GetNumVoxels(); ++i) source.SetVoxel(i, (unsigned short)(source.GetVoxel(i) * 3 + 1));
    cache.Invalidate();
    ASSERT_TRUE(check(target));
    // Another frame at another address.
    Image3d<unsigned short> copy(source);
    for (size_t i = 0; i < copy.GetNumVoxels(); ++i) copy.SetVoxel(i, (unsigned short)(copy.GetVoxel(i) + 5));
    // After the swap the source's voxels live at another address, which must count as another
    // frame.
    source.swap(copy);
    ASSERT_TRUE(check(target));
    ASSERT_TRUE(check(target));
    // Every column in turn, each twice.
    for (size_t x = 0; x < 2 * source.GetSizeX(); ++x) {
      Image3d<unsigned short> other(target);
      V3f off = source.GetOffset();
      // Adding (x/2 + 0.5)/res.x to the source x offset puts the one-column target at the centre
      // of column x/2, so each column is asked for twice in a row.
      off.x += (float(x / 2) + 0.5f) / source.GetResolution().GetRes().x;
      off.y = target.GetOffset().y;
      off.z = target.GetOffset().z;
      other.SetOffset(off);
      ASSERT_TRUE(check(other)) << "column " << x;
    }
  }
  // At least 100 of the 800 random geometries must produce a one-column target, or the test
  // checked too little.
  EXPECT_GT(yzCases, 100);
}

TEST(YzPlaneCache, OtherTargetsAndUnusableGeometryAsCopyToImage) {
  const auto source = MakeSource<float>({6, 5, 4}, {0, 0, 0}, {1, 1, 1});
  qub::YzPlaneCache<float> cache(0);
  const struct {
    const char* what;
    V3s size;
    V3f offset, res;
  } kCases[] = {
      {"an XY slice", {6, 5, 1}, {0, 0, 1}, {1, 1, 1}},
      {"a column left of the source", {1, 5, 4}, {-2, 0, 0}, {1, 1, 1}},
      {"a column right of the source", {1, 5, 4}, {6.5f, 0, 0}, {1, 1, 1}},
      {"an unusable target resolution", {1, 5, 4}, {2, 0, 0}, {1, 0, 1}},
      {"y and z partly outside", {1, 9, 7}, {2, -2, -1}, {1, 1, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // direct is copied before the -1 fill, so the two targets start with different values and only
    // a full write makes them equal.
    auto viaCache = MakeImage<float>(c.size, c.offset, c.res), direct = viaCache;
    for (size_t i = 0; i < viaCache.GetNumVoxels(); ++i) viaCache.SetVoxel(i, -1.f);
    cache.CopyToImage(source, viaCache);
    qub::CopyToImage(source, direct);
    EXPECT_EQ(Voxels(viaCache), Voxels(direct));
  }
  // A frame one voxel wide is used as it stands, and the self copy reads a snapshot.
  auto thin = MakeSource<float>({1, 5, 4}, {0, 0, 0}, {1, 1, 1});
  auto target = MakeImage<float>({1, 5, 4}, {0, 0, 0}, {1, 1, 1});
  cache.CopyToImage(thin, target);
  EXPECT_EQ(Voxels(target), Voxels(thin));
  const auto before = Voxels(thin);
  cache.CopyToImage(thin, thin);
  EXPECT_EQ(Voxels(thin), before);
  // Rows narrower than the limit: read in place however often asked.
  qub::YzPlaneCache<unsigned short> narrow;
  // With the default limit, 100 columns are read in place but 128 columns take one plane, so the
  // default lies above 100 and at most 128.
  const auto frame = MakeSource<unsigned short>({100, 6, 5}, {0, 0, 0}, {1, 1, 1});
  auto slice = MakeImage<unsigned short>({1, 6, 5}, {7, 0, 0}, {1, 1, 1}), direct = slice;
  for (int i = 0; i < 3; ++i) narrow.CopyToImage(frame, slice);
  qub::CopyToImage(frame, direct);
  EXPECT_EQ(Voxels(slice), Voxels(direct));
  EXPECT_EQ(narrow.Fills(), 0u);
  const auto wide = MakeSource<unsigned short>({128, 6, 5}, {0, 0, 0}, {1, 1, 1});
  for (int i = 0; i < 3; ++i) narrow.CopyToImage(wide, slice);
  qub::CopyToImage(wide, direct);
  EXPECT_EQ(Voxels(slice), Voxels(direct));
  EXPECT_EQ(narrow.Fills(), 1u);
}

// The same voxel buffer given another shape (same count, so it keeps its address) is another
// frame: the plane kept for the old shape is not served for it, whatever axis changed. Served
// stale, a narrower x would read past the end of the old plane.
TEST(YzPlaneCache, ReshapedFrameInTheSameBufferGetsItsOwnPlane) {
  // Every new shape holds 48 voxels (8·3·2, 3·4·4, 4·2·6, 4·3·4), so MakeRoom can keep the buffer
  // and only the shape tells the frames apart.
  const V3s kShape(4, 6, 2);
  const struct {
    const char* what;
    V3s shape;
    unsigned long fills;  // planes taken in all, the one of the first shape included
  } kCases[] = {
      {"x wider", {8, 3, 2}, 2},
      {"x narrower", {3, 4, 4}, 2},
      {"y and z swapped", {4, 2, 6}, 2},
      {"y and z reshaped, x kept", {4, 3, 4}, 2},
      {"same size", kShape, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto frame = MakeSource<unsigned short>(kShape, {0, 0, 0}, {1, 1, 1});
    qub::YzPlaneCache<unsigned short> cache(0);
    auto slice = MakeImage<unsigned short>({1, kShape.y, kShape.z}, {2, 0, 0}, {1, 1, 1});
    // The first call reads the frame and the second takes its plane, which gives one fill.
    for (int i = 0; i < 2; ++i) cache.CopyToImage(frame, slice);
    ASSERT_EQ(cache.Fills(), 1u);

    const unsigned short* buffer = frame.GetFirstVoxelAddr();
    frame.MakeRoom(c.shape);
    // Required for the test to mean anything: the reshaped frame must share the old buffer's
    // address.
    ASSERT_EQ(frame.GetFirstVoxelAddr(), buffer);
    auto reshaped = MakeImage<unsigned short>({1, c.shape.y, c.shape.z}, {2, 0, 0}, {1, 1, 1});
    for (int i = 0; i < 2; ++i) {  // cut from the frame, then from the plane taken for it
      cache.CopyToImage(frame, reshaped);
      // Compared against the per-voxel reference, so a stale plane fails even when CopyToImage is
      // not involved.
      EXPECT_EQ(Voxels(reshaped), Reference(frame, reshaped)) << "asked " << i + 1 << " times";
    }
    // A changed shape costs one more plane, while the same shape reuses the first.
    EXPECT_EQ(cache.Fills(), c.fills);
  }
}

}  // namespace
