/*
 * Tests pld_ComplexAutofocus, which collapses a complex 3-D frame along one axis. For each ray it
 * keeps the first voxel with the largest key, where key 0 is the real part, 1 the imaginary part,
 * 2 the phase and 3 the amplitude. Each check runs once per kernel set the processor supports. The
 * tests cover hand-picked edge cases, the same cases placed in vector lanes and tails, random
 * frames compared with a scalar search, results split into z slabs across threads, and output
 * geometry, empty sizes and unknown keys.
 */
#include "model/complex_autofocus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using C = std::complex<float>;
using Frame = qub::Image3d<C>;
using pld::pld_AfAxis;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Listed in the same order as the axis index a used in ExpectRayByRaySearch.
constexpr pld_AfAxis kAxes[3] = {pld_AfAxis::XY, pld_AfAxis::XZ, pld_AfAxis::YZ};

// A source of two rays along the axis: ray 0 all zeros, ray 1 the given voxels in order.
Frame TwoRays(pld_AfAxis axis, const std::vector<C>& ray) {
  const size_t n = ray.size();
  Frame f;
  switch (axis) {
    case pld_AfAxis::XY:
      f.MakeRoom(2, 1, n);
      break;
    case pld_AfAxis::XZ:
      f.MakeRoom(2, n, 1);
      break;
    case pld_AfAxis::YZ:
      f.MakeRoom(n, 2, 1);
      break;
  }
  // Every voxel is zeroed first, so the only nonzero values are those placed on ray 1.
  for (C& v : f) v = C();
  for (size_t k = 0; k < n; ++k) {
    switch (axis) {
      case pld_AfAxis::XY:
        f.SetVoxel(1, 0, k, ray[k]);
        break;
      case pld_AfAxis::XZ:
        f.SetVoxel(1, k, 0, ray[k]);
        break;
      case pld_AfAxis::YZ:
        f.SetVoxel(k, 1, 0, ray[k]);
        break;
    }
  }
  return f;
}

// NaN counts as equal to NaN, and zeros of different sign differ. This lets the tests tell which
// of -0 and +0, or which NaN payload position, won.
bool SameBits(C a, C b) {
  auto same = [](float x, float y) {
    return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
  };
  return same(a.real(), b.real()) && same(a.imag(), b.imag());
}

// Runs f once with each kernel set the processor has, narrowest first, then lets the projections
// use the widest again.
template <class F>
void ForEachKernelSet(F f) {
  using K = pld::detail::ComplexAfKernels;
  for (K k : {K::Plain, K::Sse2, K::Avx2}) {
    // A false return means the processor lacks this kernel set, so it is skipped.
    if (!pld::detail::LimitComplexAfKernels(k)) continue;
    SCOPED_TRACE(::testing::Message() << "kernel set " << int(k));
    f();
  }
  // Puts the widest kernel set back for the tests that follow.
  pld::detail::LimitComplexAfKernels(K::Avx2);
}

struct EdgeCase {
  const char* what;
  int key;
  std::vector<C> ray;
  C expected;
};

const std::vector<EdgeCase>& EdgeCases() {
  enum { Re = 0, Im = 1, Phase = 2, Amp = 3 };
  const float huge = 1e30f;  // its square overflows to infinity
  // Ties keep the first voxel: for amplitude, |3+4i| = |-4+3i| = |5i| = 5. For phase, atan2(0.001,
  // -1) is close to π and beats atan2(-0.001, -1), which is close to -π. atan2(-0, -1) is -π, so
  // (1, -1) at -π/4 wins. In the last two amplitude cases a larger square whose rounded root is
  // equal still keeps the first voxel, so the comparison is on the rounded root.
  static const std::vector<EdgeCase> cases = {
      {"real: first of the equal largest, imaginary part as stored", Re, {{1, 5}, {3, -2}, {3, 7}}, {3, -2}},
      {"imaginary", Im, {{9, 1}, {-4, 6}, {0, 2}}, {-4, 6}},
      {"amplitude: a tie of 5 keeps the first", Amp, {{3, 4}, {-4, 3}, {0, 5}}, {3, 4}},
      {"amplitude: overflowing squares tie at infinity", Amp, {{huge, 0}, {2 * huge, 0}}, {huge, 0}},
      {"amplitude grows", Amp, {{1, 0}, {0, -2}, {1, 1}}, {0, -2}},
      {"phase: near +pi beats near -pi", Phase, {{-1, 0.001f}, {-1, -0.001f}}, {-1, 0.001f}},
      {"phase: near -pi loses to near +pi", Phase, {{-1, -0.001f}, {-1, 0.001f}}, {-1, 0.001f}},
      {"phase: angles closer than any cheap test", Phase, {{1, 1e-8f}, {1, 2e-8f}, {2, 2e-8f}}, {1, 2e-8f}},
      {"phase: -0 and +0 tie", Phase, {{1, -0.f}, {1, 0.f}}, {1, -0.f}},
      {"phase: the origin has phase 0", Phase, {{0, 0}, {1, -0.5f}, {1, 0.5f}}, {1, 0.5f}},
      {"phase: -0 imaginary on the negative axis is -pi", Phase, {{-1, -0.f}, {1, -1}}, {1, -1}},
      {"phase: huge and tiny values", Phase, {{huge, huge}, {1e-40f, 2e-40f}, {-huge, 1}}, {-huge, 1}},
      {"phase: an infinite voxel",
       Phase,
       {{1, 1}, {-std::numeric_limits<float>::infinity(), 1}},
       {-std::numeric_limits<float>::infinity(), 1}},
      {"real: a NaN first voxel is never replaced", Re, {{kNaN, 0}, {5, 0}}, {kNaN, 0}},
      {"real: a NaN voxel never replaces", Re, {{1, 0}, {kNaN, 0}, {2, 0}}, {2, 0}},
      {"phase: a NaN voxel never replaces", Phase, {{1, 0}, {kNaN, 1}, {-1, 1}}, {-1, 1}},
      {"amplitude: a NaN first voxel stays", Amp, {{0, kNaN}, {7, 7}}, {0, kNaN}},
      {"one voxel along the axis", Amp, {{2, -3}}, {2, -3}},
      {"amplitude: squares a unit apart whose roots round equal", Amp, {{1, 0}, {1, 4e-4f}}, {1, 0}},
      {"amplitude: squares three units apart whose roots differ", Amp, {{1, 0}, {1, 6e-4f}}, {1, 6e-4f}},
  };
  return cases;
}

TEST(ComplexAutofocus, EachKeyKeepsTheFirstVoxelWithTheLargestKeyOnEveryAxis) {
  ForEachKernelSet([] {
    for (const EdgeCase& c : EdgeCases()) {
      for (pld_AfAxis axis : kAxes) {
        SCOPED_TRACE(::testing::Message() << c.what << ", axis " << int(axis));
        const Frame source = TwoRays(axis, c.ray);
        Frame target;
        // The call returns true for a known key.
        ASSERT_TRUE(pld::pld_ComplexAutofocus(source, target, axis, c.key));
        ASSERT_EQ(target.GetNumVoxels(), 2u);
        EXPECT_TRUE(SameBits(target.GetFirstVoxelAddr()[1], c.expected)) << target.GetFirstVoxelAddr()[1];
        // The all-zero ray must give zero, including the sign of each zero.
        EXPECT_TRUE(SameBits(target.GetFirstVoxelAddr()[0], C()));
      }
    }
  });
}

// The same cases where vector kernels take them: 19 rays, the case's ray in a few lanes of a
// register and in the tail, the others zero; the ray lengthened to 11 voxels by copies of its first
// voxel, which cannot change the winner.
TEST(ComplexAutofocus, EdgeCasesInVectorLanesAndTails) {
  constexpr size_t kRays = 19, kLength = 11;
  const size_t placed[] = {1, 6, 13, 18};
  ForEachKernelSet([&] {
    for (const EdgeCase& c : EdgeCases()) {
      std::vector<C> ray = c.ray;
      // Padding with copies of the first voxel keeps the winner: a copy's key equals the first
      // voxel's key, so a tie keeps the earlier voxel, and a NaN first voxel still stays.
      ray.resize(kLength, c.ray[0]);
      for (pld_AfAxis axis : kAxes) {
        SCOPED_TRACE(::testing::Message() << c.what << ", axis " << int(axis));
        Frame source;
        switch (axis) {
          case pld_AfAxis::XY:
            source.MakeRoom(kRays, 1, kLength);
            break;
          case pld_AfAxis::XZ:
            source.MakeRoom(kRays, kLength, 1);
            break;
          case pld_AfAxis::YZ:
            source.MakeRoom(kLength, kRays, 1);
            break;
        }
        for (C& v : source) v = C();
        for (size_t r : placed)
          for (size_t k = 0; k < kLength; ++k) {
            if (axis == pld_AfAxis::XY) source.SetVoxel(r, 0, k, ray[k]);
            if (axis == pld_AfAxis::XZ) source.SetVoxel(r, k, 0, ray[k]);
            if (axis == pld_AfAxis::YZ) source.SetVoxel(k, r, 0, ray[k]);
          }
        Frame target;
        ASSERT_TRUE(pld::pld_ComplexAutofocus(source, target, axis, c.key));
        ASSERT_EQ(target.GetNumVoxels(), kRays);
        for (size_t r = 0; r < kRays; ++r) {
          // Rays not in placed are all zero and must give zero.
          const bool isCase = std::find(std::begin(placed), std::end(placed), r) != std::end(placed);
          EXPECT_TRUE(SameBits(target.GetFirstVoxelAddr()[r], isCase ? c.expected : C()))
              << "ray " << r << ": " << target.GetFirstVoxelAddr()[r];
        }
      }
    }
  });
}

void ExpectRayByRaySearch(const Frame& f) {
  // The reference key: atan2 for phase and the rounded square root of the squared sum for
  // amplitude.
  auto key = [](int k, C v) {
    switch (k) {
      case 0:
        return v.real();
      case 1:
        return v.imag();
      case 2:
        return std::atan2(v.imag(), v.real());
      default:
        return std::sqrt(v.real() * v.real() + v.imag() * v.imag());
    }
  };
  const qub::Vector3d<size_t> n = f.GetSize();
  for (int k = 0; k < 4; ++k)
    for (int a = 0; a < 3; ++a) {
      SCOPED_TRACE(::testing::Message() << "key " << k << ", axis " << a);
      Frame target;
      ASSERT_TRUE(pld::pld_ComplexAutofocus(f, target, kAxes[a], k));
      // depth is the length of the collapsed axis. w is the width of a target row: x for XY and
      // XZ, y for YZ.
      const size_t depth = a == 0 ? n.z : a == 1 ? n.y : n.x;
      const size_t w = a == 2 ? n.y : n.x;
      for (size_t i = 0; i < target.GetNumVoxels(); ++i) {
        const size_t u = i % w, v = i / w;
        auto at = [&](size_t d) {
          return a == 0 ? f.GetVoxel(u, v, d) : a == 1 ? f.GetVoxel(u, d, v) : f.GetVoxel(d, u, v);
        };
        // Strict > keeps the first voxel on ties. Because any comparison with NaN is false, a NaN
        // voxel never replaces the best, and a NaN first voxel is never replaced.
        C best = at(0);
        for (size_t d = 1; d < depth; ++d)
          if (key(k, at(d)) > key(k, best)) best = at(d);
        ASSERT_TRUE(SameBits(target.GetFirstVoxelAddr()[i], best)) << i;
      }
    }
}

// Larger frames against a plain per-ray search through the key, atan2f and sqrtf included: few
// distinct values (many ties), and values whose keys differ by a rounding or not at all (signed
// zeros, neighbouring floats, subnormals, overflowing squares, infinities, NaN). Rows of odd
// length reach the kernels' tails.
TEST(ComplexAutofocus, MatchesARayByRaySearchOnEveryKeyAndAxis) {
  unsigned s = 3;
  // A fixed-seed linear congruential generator, so every run draws the same values. Shifting right
  // by 8 leaves 24 bits.
  auto random = [&] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  const float kInf = std::numeric_limits<float>::infinity();
  const float kPool[] = {0.f,
                         -0.f,
                         1.f,
                         -1.f,
                         std::nextafter(1.f, 2.f),
                         std::nextafter(1.f, 0.f),
                         0.5f,
                         -0.5f,
                         1e-45f,
                         -1e-45f,
                         1e-20f,
                         3e38f,
                         -3e38f,
                         2e19f,
                         kInf,
                         -kInf,
                         kNaN,
                         0.70710677f,
                         0.7071068f,
                         1e-38f};
  const struct Values {
    const char* what;
    qub::Vector3d<size_t> size;
    std::function<float()> next;
  } cases[] = {
      {"few distinct values", {7, 5, 6}, [&] { return float(int(random() >> 20) - 8) / 4.f; }},
      {"close and special values", {37, 9, 11}, [&] { return kPool[random() % std::size(kPool)]; }},
      {"plain values over more than one tile of a plane",
       {70, 67, 5},
       [&] { return float(random()) / float(1 << 23) - 1.f; }},
      {"neighbouring floats",
       {37, 9, 11},
       [&] {
         // The low bit chooses +0.6 or -0.6; the next bits step it up by 0..3 neighbouring floats.
         const unsigned r = random();
         float v = (r & 1) ? 0.6f : -0.6f;
         for (unsigned k = 0; k < (r >> 1) % 4; ++k) v = std::nextafter(v, 2.f);
         return v;
       }},
  };
  for (const Values& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f;
    f.MakeRoom(c.size.x, c.size.y, c.size.z);
    for (C& v : f) {
      // The real part is drawn before the imaginary part, keeping the value sequence fixed.
      const float re = c.next();
      v = {re, c.next()};
    }
    ForEachKernelSet([&] { ExpectRayByRaySearch(f); });
  }
}
// Slabs of z on several threads give what one thread gives, also where the slabs divide z
// unevenly or outnumber it.
TEST(ComplexAutofocus, SlabsOnThreadsMatchOneThread) {
  unsigned s = 11;
  // z sizes below, equal to and above the slab counts used, including 1.
  for (size_t nz : {1u, 2u, 5u, 7u, 9u}) {
    Frame f;
    f.MakeRoom(13, 6, nz);
    for (C& v : f) {
      s = s * 1664525u + 1013904223u;
      // s >> 20 gives 12 bits (0..4095); dividing by 64 and subtracting 32 gives -32..32.
      const float re = float(s >> 20) / 64.f - 32.f;
      s = s * 1664525u + 1013904223u;
      v = {re, float(s >> 20) / 64.f - 32.f};
    }
    for (pld_AfAxis axis : kAxes)
      for (int key = 0; key < 4; ++key) {
        SCOPED_TRACE(::testing::Message() << "nz " << nz << " axis " << int(axis) << " key " << key);
        Frame one, many;
        // A single slab gives the reference result.
        pld::detail::SetComplexAfSlabs(1, 1);
        ASSERT_TRUE(pld::pld_ComplexAutofocus(f, one, axis, key));
        for (size_t slabs : {2u, 3u, 4u}) {
          pld::detail::SetComplexAfSlabs(slabs, 1);
          ASSERT_TRUE(pld::pld_ComplexAutofocus(f, many, axis, key));
          ASSERT_EQ(many.GetSize(), one.GetSize());
          EXPECT_TRUE(std::equal(one.begin(), one.end(), many.begin(), SameBits)) << slabs << " slabs";
        }
      }
  }
  // Leaves 4 slabs and this second argument in place for the tests that follow.
  pld::detail::SetComplexAfSlabs(4, size_t(1) << 22);
}

TEST(ComplexAutofocus, GeometryEmptyAxesAndUnknownKey) {
  Frame f;
  f.MakeRoom(4, 3, 2);
  for (C& v : f) v = {1, 2};
  f.SetOffset({1, 2, 3});
  // Offset and resolution are set so the test can check what the result keeps of them.
  f.SetResolution(qub::Resolution(qub::Vector3d<float>(2.f, 3.f, 4.f)));
  const struct {
    pld_AfAxis axis;
    qub::Vector3d<size_t> size;
    qub::Vector3d<float> offset;
  } planes[] = {{pld_AfAxis::XY, {4, 3, 1}, {1, 2, 0}},
                {pld_AfAxis::XZ, {4, 1, 2}, {1, 0, 3}},
                {pld_AfAxis::YZ, {1, 3, 2}, {0, 2, 3}}};
  for (const auto& p : planes) {
    SCOPED_TRACE(int(p.axis));
    Frame target;
    ASSERT_TRUE(pld::pld_ComplexAutofocus(f, target, p.axis, 3));
    // The collapsed axis becomes size 1 with offset 0; the other two axes keep their size and
    // offset, and the resolution is copied unchanged.
    EXPECT_EQ(target.GetSize(), p.size);
    EXPECT_EQ(target.GetOffset(), p.offset);
    EXPECT_EQ(target.GetResolution().GetRes(), f.GetResolution().GetRes());
  }

  // Empty kept sizes give an empty plane with the kept geometry; an empty collapsed axis under a
  // plane gives zeros; nothing outside the source is read (the sanitizer build would see it).
  const struct {
    qub::Vector3d<size_t> source;
    pld_AfAxis axis;
    qub::Vector3d<size_t> size;
  } empties[] = {{{0, 3, 2}, pld_AfAxis::XY, {0, 3, 1}}, {{0, 3, 2}, pld_AfAxis::XZ, {0, 1, 2}},
                 {{4, 0, 2}, pld_AfAxis::YZ, {1, 0, 2}}, {{4, 3, 0}, pld_AfAxis::XZ, {4, 1, 0}},
                 {{4, 3, 0}, pld_AfAxis::XY, {4, 3, 1}}, {{0, 3, 2}, pld_AfAxis::YZ, {1, 3, 2}}};
  for (const auto& e : empties) {
    SCOPED_TRACE(::testing::Message() << e.source.x << "x" << e.source.y << "x" << e.source.z << " axis "
                                      << int(e.axis));
    Frame source;
    source.MakeRoom(e.source);
    source.SetOffset({1, 2, 3});
    Frame target;
    // All four keys reuse the same target, so each call must resize it.
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(pld::pld_ComplexAutofocus(source, target, e.axis, k));
    EXPECT_EQ(target.GetSize(), e.size);
    for (const C& v : target) EXPECT_EQ(v, C());
  }

  Frame kept;
  kept.MakeRoom(2, 2, 2);
  for (C& v : kept) v = {5, 5};
  kept.SetOffset({7, 8, 9});
  // Keys 4 and -1 are unknown: the call returns false and leaves the target's size, offset and
  // contents untouched.
  for (int bad : {4, -1}) {
    EXPECT_FALSE(pld::pld_ComplexAutofocus(f, kept, pld_AfAxis::XY, bad));
    EXPECT_EQ(kept.GetSize(), qub::Vector3d<size_t>(2, 2, 2));
    EXPECT_EQ(kept.GetOffset(), qub::Vector3d<float>(7, 8, 9));
    for (const C& v : kept) EXPECT_EQ(v, C(5, 5));
  }
}

}  // namespace
