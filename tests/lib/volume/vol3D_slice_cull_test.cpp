#include "volume/vol3D_slice_cull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "volume/vol3D_view_state.h"

namespace {

using pld::vol3D_AlphaBricks;

// An RGBA volume whose alpha is 0 but for a few scattered texels.
struct SparseVolume {
  int n[3];
  std::vector<unsigned char> bytes;
  SparseVolume(int x, int y, int z, int spikes, unsigned seed) : n{x, y, z}, bytes(size_t(4) * x * y * z, 0) {
    std::mt19937 rng(seed);
    for (int s = 0; s < spikes; ++s) bytes[4 * (rng() % (size_t(x) * y * z)) + 3] = (unsigned char)(1 + rng() % 255);
  }
  int Alpha(int x, int y, int z) const {
    x = std::clamp(x, 0, n[0] - 1);
    y = std::clamp(y, 0, n[1] - 1);
    z = std::clamp(z, 0, n[2] - 1);
    return bytes[4 * ((size_t(z) * n[1] + y) * n[0] + x) + 3];
  }
  qub::Vector3d<size_t> Size() const { return {size_t(n[0]), size_t(n[1]), size_t(n[2])}; }
};

// The brick maximum of a range is the largest alpha of the bricks it touches: at least the
// range's own maximum, at most that of the range widened to whole bricks. A range outside the
// volume reads its outermost texels, as the sampler does, so beyond a face it is also at most the
// face's own maximum.
TEST(VolumeAlphaBricks, MaximumOfARangeAtBrickGranularity) {
  const SparseVolume v(19, 13, 21, 40, 1);
  vol3D_AlphaBricks whole, sliced;
  EXPECT_FALSE(whole.Known());
  whole.Reset(v.Size());
  whole.AddVolume(v.bytes.data());
  sliced.Reset(v.Size());
  for (int z = 0; z < v.n[2]; ++z) sliced.AddSlice(size_t(z), v.bytes.data() + size_t(4) * v.n[0] * v.n[1] * z);
  EXPECT_TRUE(whole.Known());
  std::mt19937 rng(7);
  for (int t = 0; t < 2000; ++t) {
    int lo[3], hi[3], exact = 0, widened = 0;
    for (int a = 0; a < 3; ++a) {
      lo[a] = int(rng() % unsigned(v.n[a] + 6)) - 3;  // partly outside: clamped
      hi[a] = lo[a] + int(rng() % 12) - 1;            // sometimes empty
    }
    bool empty = false;
    int cl[3], ch[3];
    for (int a = 0; a < 3; ++a) {  // outside the volume the outermost texels are read
      cl[a] = std::clamp(lo[a], 0, v.n[a] - 1);
      ch[a] = std::clamp(hi[a], 0, v.n[a] - 1);
      empty = empty || lo[a] > hi[a];
    }
    if (!empty) {
      for (int z = cl[2]; z <= ch[2]; ++z)
        for (int y = cl[1]; y <= ch[1]; ++y)
          for (int x = cl[0]; x <= ch[0]; ++x) exact = std::max(exact, v.Alpha(x, y, z));
      for (int z = cl[2] / 8 * 8; z <= std::min(ch[2] / 8 * 8 + 7, v.n[2] - 1); ++z)
        for (int y = cl[1] / 8 * 8; y <= std::min(ch[1] / 8 * 8 + 7, v.n[1] - 1); ++y)
          for (int x = cl[0] / 8 * 8; x <= std::min(ch[0] / 8 * 8 + 7, v.n[0] - 1); ++x)
            widened = std::max(widened, v.Alpha(x, y, z));
      // A range that reaches only the first or the last texels along an axis reads that face alone.
      for (int a = 0; a < 3; ++a)
        for (int side : {0, v.n[a] - 1}) {
          if (cl[a] != side || ch[a] != side) continue;
          int face = 0, p[3];
          for (p[2] = 0; p[2] < v.n[2]; ++p[2])
            for (p[1] = 0; p[1] < v.n[1]; ++p[1])
              for (p[0] = 0; p[0] < v.n[0]; ++p[0])
                if (p[a] == side) face = std::max(face, v.Alpha(p[0], p[1], p[2]));
          widened = std::min(widened, face);
        }
    }
    const int got = whole.MaxAlpha(lo, hi);
    ASSERT_EQ(got, widened) << "range " << lo[0] << ".." << hi[0] << ", " << lo[1] << ".." << hi[1] << ", " << lo[2]
                            << ".." << hi[2];
    ASSERT_GE(got, exact);
    ASSERT_EQ(sliced.MaxAlpha(lo, hi), got);
    // Stopping early still reports a value above the limit.
    ASSERT_EQ(whole.MaxAlpha(lo, hi, 10) > 10, got > 10);
  }
  whole.Clear();
  EXPECT_FALSE(whole.Known());
}

// Texels of gray level and opacity (2 bytes) give the bricks that RGBA texels of the same
// opacities give.
TEST(VolumeAlphaBricks, GrayAndOpacityTexelsGiveTheSameMaxima) {
  const SparseVolume v(19, 13, 21, 40, 2);
  std::vector<unsigned char> pairs(v.bytes.size() / 2);
  for (size_t i = 0; i < pairs.size() / 2; ++i) {
    pairs[2 * i] = (unsigned char)(i * 37);  // any gray level
    pairs[2 * i + 1] = v.bytes[4 * i + 3];
  }
  vol3D_AlphaBricks rgba, gray;
  rgba.Reset(v.Size());
  rgba.AddVolume(v.bytes.data());
  gray.Reset(v.Size());
  for (int z = 0; z < v.n[2]; ++z) gray.AddSlice(size_t(z), pairs.data() + size_t(2) * v.n[0] * v.n[1] * z, 2);
  std::mt19937 rng(5);
  for (int t = 0; t < 2000; ++t) {
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = int(rng() % unsigned(v.n[a] + 6)) - 3;
      hi[a] = lo[a] + int(rng() % 12) - 1;
    }
    ASSERT_EQ(gray.MaxAlpha(lo, hi), rgba.MaxAlpha(lo, hi));
  }
}

// The largest texture alpha that cannot pass: with the slice colour's alpha and the reference
// both rounded to 8 bits, a fragment of that texture alpha still stays below the reference.
TEST(VolumeAlphaBricks, InvisibleAlphaStaysClearOfTheAlphaTest) {
  struct Case {
    float intensity, threshold;
    int expected;
  } cases[] = {
      {0.5f, 0.5f, 122},   // the default view: reference 0.25
      {1.f, 1.f, 252},     //
      {1.f, 0.f, -1},      // reference 0: everything passes
      {0.f, 0.f, -1},      //
      {0.5f, 0.01f, -1},   // reference below two steps of 8 bits
      {0.75f, 0.125f, 29}  //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.intensity << " x " << c.threshold);
    const int a = pld::vol3D_InvisibleAlpha(c.intensity, c.threshold);
    EXPECT_EQ(a, c.expected);
    const double reference = double(c.intensity * c.threshold);
    if (a >= 0) {
      const double colour8 = std::round(c.intensity * 255) / 255, reference8 = std::floor(reference * 255) / 255;
      EXPECT_LT(std::ceil(a * colour8) / 255, reference8);
    }
  }
}

// Rotation about a unit axis, with the canvas's convention for the inverse (transposed rotation).
void InverseOf(float angle, const float axis[3], float inverse[16]) {
  float r[16];
  pld::vol3D_RotationMatrix(angle, axis, r);
  for (int i = 0; i < 16; ++i) inverse[i] = r[i];
  std::swap(inverse[1], inverse[4]);
  std::swap(inverse[2], inverse[8]);
  std::swap(inverse[6], inverse[9]);
}

// No quad left out may sample a texel above the limit: points all over both triangles of every
// quad (either diagonal), mapped to texels as the slice stack's texture mapping does, must only
// reach texels at or below it through the 8 texels that linear filtering reads. Counts the quads
// left out over twelve views of 30 slices.
void CheckQuadsLeftOut(const SparseVolume& v, int invisible, size_t& left, size_t& total) {
  vol3D_AlphaBricks bricks;
  bricks.Reset(v.Size());
  bricks.AddVolume(v.bytes.data());
  float grid[64][3];
  pld::vol3D_SliceGrid(grid);
  const auto scale =
      pld::vol3D_VolumeAspect({size_t(v.n[0] - 2), size_t(v.n[1] - 2), size_t(v.n[2] - 2)}, {1.f, 1.f, 0.5f});
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0, 1);
  left = total = 0;
  for (int view = 0; view < 12; ++view) {
    float axis[3] = {unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f};
    float inverse[16];
    InverseOf(view == 0 ? 0.f : 360 * unit(rng), axis, inverse);
    const pld::vol3D_SliceTexturing t = pld::vol3D_MakeSliceTexturing(inverse, scale, v.Size());
    for (int k = 0; k < 30; ++k) {
      const float z = float(k) * 2 / 29 - 1;
      const uint64_t quads = pld::vol3D_VisibleQuads(bricks, t, grid, z, invisible);
      for (int q = 0; q < 49; ++q) {
        ++total;
        if ((quads >> q) & 1) continue;
        ++left;
        const int i = q / 7, j = q % 7;
        const float* c[4] = {grid[8 * i + j], grid[8 * i + j + 1], grid[8 * (i + 1) + j + 1], grid[8 * (i + 1) + j]};
        for (int s = 0; s < 60; ++s) {
          // A point of one of the four triangles the quad can be split into.
          const int tri = s % 4;
          const float *a = c[tri], *b = c[(tri + 1) % 4], *d = c[(tri + 2) % 4];
          float wb = unit(rng), wd = unit(rng);
          if (wb + wd > 1) {
            wb = 1 - wb;
            wd = 1 - wd;
          }
          double p[3];
          for (int e = 0; e < 3; ++e) p[e] = a[e] + wb * (b[e] - a[e]) + wd * (d[e] - a[e]);
          p[2] += z;
          int base[3];
          for (int e = 0; e < 3; ++e) {
            const double tc = 0.5 + t.row[e][0] * p[0] + t.row[e][1] * p[1] + t.row[e][2] * p[2];
            base[e] = int(std::floor(tc * t.size[e] - 0.5));
          }
          for (int dz = 0; dz < 2; ++dz)
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx)
                ASSERT_LE(v.Alpha(base[0] + dx, base[1] + dy, base[2] + dz), invisible)
                    << "view " << view << ", slice " << k << ", quad " << q;
        }
      }
    }
  }
}

TEST(VolumeSliceCulling, QuadsLeftOutSampleOnlyInvisibleTexels) {
  const SparseVolume v(42, 26, 14, 25, 3);
  const int invisible = 100;
  size_t left = 0, total = 0;
  CheckQuadsLeftOut(v, invisible, left, total);
  // Most of this sparse volume is empty: many quads go.
  EXPECT_GT(left, total / 3) << left << " of " << total;

  vol3D_AlphaBricks bricks;
  bricks.Reset(v.Size());
  bricks.AddVolume(v.bytes.data());
  float grid[64][3];
  pld::vol3D_SliceGrid(grid);
  const auto scale = pld::vol3D_VolumeAspect({40, 24, 12}, {1.f, 1.f, 0.5f});
  // Without knowledge of the volume, with a reference that anything may pass, or switched off:
  // every quad is drawn.
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const auto t = pld::vol3D_MakeSliceTexturing(identity, scale, v.Size());
  const uint64_t all = (uint64_t(1) << 49) - 1;
  EXPECT_EQ(pld::vol3D_VisibleQuads(vol3D_AlphaBricks(), t, grid, 0, invisible), all);
  EXPECT_EQ(pld::vol3D_VisibleQuads(bricks, t, grid, 0, -1), all);
  pld::vol3D_SetSliceCulling(false);
  EXPECT_EQ(pld::vol3D_VisibleQuads(bricks, t, grid, 0, invisible), all);
  pld::vol3D_SetSliceCulling(true);
  EXPECT_NE(pld::vol3D_VisibleQuads(bricks, t, grid, 0, invisible), all);
}

// Outside the volume the sampler reads the faces: beyond transparent faces nothing can show, so
// the parts of the stack that stick out of an opaque volume go; with opaque faces nothing does.
TEST(VolumeSliceCulling, QuadsBeyondTransparentFacesAreLeftOut) {
  SparseVolume v(42, 26, 14, 0, 1);
  for (int z = 0; z < v.n[2]; ++z)
    for (int y = 0; y < v.n[1]; ++y)
      for (int x = 0; x < v.n[0]; ++x) {
        const bool face = x == 0 || y == 0 || z == 0 || x == v.n[0] - 1 || y == v.n[1] - 1 || z == v.n[2] - 1;
        v.bytes[4 * ((size_t(z) * v.n[1] + y) * v.n[0] + x) + 3] = face ? 0 : 255;
      }
  size_t left = 0, total = 0;
  CheckQuadsLeftOut(v, 100, left, total);
  EXPECT_GT(left, total / 4) << left << " of " << total;
  for (size_t i = 3; i < v.bytes.size(); i += 4) v.bytes[i] = 255;
  CheckQuadsLeftOut(v, 100, left, total);
  EXPECT_EQ(left, 0u);
}

}  // namespace
