// AVX2 kernels of the complex autofocus projections. The program is built for any x86-64: only
// the functions marked PLD_AVX2 use AVX2, and they run only once the processor is known to have it.
// They give the results of the plain rules bit for bit: a key is computed with the same
// operations in the same order, and where a cheaper comparison could differ from the key's
// comparison the key's decides.
#include "model/complex_autofocus_kernels.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define PLD_AVX2 __attribute__((target("avx2")))

namespace pld::complex_af {

namespace {

using V = __m256;  // four voxels, [re0 im0 re1 im1 | re2 im2 re3 im3]

enum { kReal = 0, kImaginary = 1, kPhase = 2, kAmplitude = 3 };

PLD_AVX2 inline V Load(const float* p) { return _mm256_loadu_ps(p); }
PLD_AVX2 inline void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
// The processor's own prefetchers stop at 4 KiB boundaries: the sweeps fetch what they read that far
// ahead of it themselves. The address may lie outside the source, where the hint does nothing.
constexpr std::size_t kAhead = 512;  // voxels
inline void Prefetch(const float* p, std::size_t floats) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + floats * sizeof(float)),
               _MM_HINT_T0);
}
// Where a sweep reads kAhead voxels after voxel i of the m voxels of a tile in the plane at p, the
// tile in the plane it reads next being at next; both offset by the given floats.
inline void PrefetchAhead(const float* p, const float* next, std::size_t offset, std::size_t i, std::size_t m) {
  const std::size_t a = i + kAhead;
  if (a < m)
    Prefetch(p, offset + 2 * a);
  else
    Prefetch(next, offset + 2 * (a - m));
}

// Both lanes of each voxel set where the lane of part P (0 real, 1 imaginary) is set.
template <int P>
PLD_AVX2 inline V Spread(V m) {
  if constexpr (P == kReal) return _mm256_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 0, 0));
  return _mm256_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 1, 1));
}

inline float Square(const float* c) { return c[0] * c[0] + c[1] * c[1]; }

// re * re + im * im of voxels 0-3 in v0 and 4-7 in v1, in the order 0 1 4 5 | 2 3 6 7.
PLD_AVX2 inline V Squares(V v0, V v1) {
  const V re = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
  const V im = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
  return _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
}

// The same in voxel order.
PLD_AVX2 inline V SquaresInOrder(V v0, V v1) {
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(Squares(v0, v1)), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Where the squares s beat the squares b by their roots. A smaller or equal square has a smaller
// or equal root. A square larger by more than 16 units in the last place (at least 1 + 2^-20
// times the other, subnormals included) has a larger root, since the roots then differ by more
// than their rounding; only closer squares, rare, are decided by the roots themselves.
PLD_AVX2 inline V RootWins(V s, V b) {
  const V gt = _mm256_cmp_ps(s, b, _CMP_GT_OQ);
  const __m256i apart = _mm256_sub_epi32(_mm256_castps_si256(s), _mm256_castps_si256(b));
  const V far = _mm256_castsi256_ps(_mm256_cmpgt_epi32(apart, _mm256_set1_epi32(16)));
  if (_mm256_testc_ps(far, gt)) return gt;  // no lane of gt without far
  return _mm256_cmp_ps(_mm256_sqrt_ps(s), _mm256_sqrt_ps(b), _CMP_GT_OQ);
}

// Where the voxels of v beat those of b by part P (real or imaginary), in both lanes.
template <int P>
PLD_AVX2 inline V Wins(V v, V b) {
  return Spread<P>(_mm256_cmp_ps(v, b, _CMP_GT_OQ));
}

// R planes of a tile of m voxels, the first at p, the next R at next (for the prefetches), swept
// into the best voxels o by part P, real or imaginary; the planes in order, so ties keep the first.
template <int P, std::size_t R>
PLD_AVX2 inline void SelectPlanes(const float* p, std::size_t stride, const float* next, std::size_t m, float* o) {
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    for (std::size_t r = 0; r < R; ++r) PrefetchAhead(p, next, r * stride, i, m);
    V b0 = Load(o + 2 * i), b1 = Load(o + 2 * i + 8);
    for (std::size_t r = 0; r < R; ++r) {
      const float* q = p + r * stride + 2 * i;
      const V v0 = Load(q), v1 = Load(q + 8);
      b0 = _mm256_blendv_ps(b0, v0, Wins<P>(v0, b0));
      b1 = _mm256_blendv_ps(b1, v1, Wins<P>(v1, b1));
    }
    Store(o + 2 * i, b0);
    Store(o + 2 * i + 8, b1);
  }
  for (; i < m; ++i)
    for (std::size_t r = 0; r < R; ++r) {
      const float* q = p + r * stride + 2 * i;
      if (q[P] > o[2 * i + P]) std::memcpy(o + 2 * i, q, 2 * sizeof(float));
    }
}

// Rays of n voxels along planes stride floats apart, by tiles; the best voxels of a tile are kept
// in tile and decided by a compare per register. Key P: real or imaginary part.
template <int P, std::size_t R>
PLD_AVX2 void SelectSweep(const float* in, std::size_t stride, std::size_t depth, std::size_t n, float* out,
                          float* tile) {
  for (std::size_t t = 0; t < n; t += kVecTile) {
    const std::size_t m = std::min(kVecTile, n - t);
    float* __restrict o = tile;
    std::memcpy(o, in + 2 * t, m * 2 * sizeof(float));
    std::size_t d = 1;
    for (; d + R <= depth; d += R) {
      const float* p = in + d * stride + 2 * t;
      SelectPlanes<P, R>(p, stride, d + R < depth ? p + R * stride : in + 2 * (t + m), m, o);
    }
    for (; d < depth; ++d) {
      const float* p = in + d * stride + 2 * t;
      SelectPlanes<P, 1>(p, stride, d + 1 < depth ? p + stride : in + 2 * (t + m), m, o);
    }
    std::memcpy(out + 2 * t, o, m * 2 * sizeof(float));
  }
}

// R planes as in SelectPlanes by the amplitude; the squares of the best voxels are in key.
template <std::size_t R>
PLD_AVX2 inline void AmplitudePlanes(const float* p, std::size_t stride, const float* next, std::size_t m, float* o,
                                     float* key) {
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    for (std::size_t r = 0; r < R; ++r) PrefetchAhead(p, next, r * stride, i, m);
    V b0 = Load(o + 2 * i), b1 = Load(o + 2 * i + 8), best = Load(key + i);
    for (std::size_t r = 0; r < R; ++r) {
      const float* q = p + r * stride + 2 * i;
      const V v0 = Load(q), v1 = Load(q + 8);
      const V s = Squares(v0, v1), g = RootWins(s, best);
      best = _mm256_blendv_ps(best, s, g);
      b0 = _mm256_blendv_ps(b0, v0, _mm256_unpacklo_ps(g, g));
      b1 = _mm256_blendv_ps(b1, v1, _mm256_unpackhi_ps(g, g));
    }
    Store(key + i, best);
    Store(o + 2 * i, b0);
    Store(o + 2 * i + 8, b1);
  }
  for (; i < m; ++i)
    for (std::size_t r = 0; r < R; ++r) {
      const float* q = p + r * stride + 2 * i;
      const float s = Square(q);
      if (std::sqrt(s) > std::sqrt(key[i])) {
        key[i] = s;
        std::memcpy(o + 2 * i, q, 2 * sizeof(float));
      }
    }
}

// The amplitude: the best voxels' squares are kept beside them, eight to a register in the order
// of Squares.
template <std::size_t R>
PLD_AVX2 void AmplitudeSweep(const float* in, std::size_t stride, std::size_t depth, std::size_t n, float* out,
                             float* tile) {
  for (std::size_t t = 0; t < n; t += kVecTile) {
    const std::size_t m = std::min(kVecTile, n - t);
    float* __restrict o = tile;
    float* __restrict key = tile + 2 * kVecTile + kKeyGap;
    std::memcpy(o, in + 2 * t, m * 2 * sizeof(float));
    std::size_t i = 0;
    for (; i + 8 <= m; i += 8) Store(key + i, Squares(Load(o + 2 * i), Load(o + 2 * i + 8)));
    for (; i < m; ++i) key[i] = Square(o + 2 * i);
    std::size_t d = 1;
    for (; d + R <= depth; d += R) {
      const float* p = in + d * stride + 2 * t;
      AmplitudePlanes<R>(p, stride, d + R < depth ? p + R * stride : in + 2 * (t + m), m, o, key);
    }
    for (; d < depth; ++d) {
      const float* p = in + d * stride + 2 * t;
      AmplitudePlanes<1>(p, stride, d + 1 < depth ? p + stride : in + 2 * (t + m), m, o, key);
    }
    std::memcpy(out + 2 * t, o, m * 2 * sizeof(float));
  }
}

// The phase pseudo-angles (PhaseKey::Of) of voxels 0-3 in v0 and 4-7 in v1, in voxel order.
PLD_AVX2 inline V PseudoAngles(V v0, V v1) {
  // Deinterleaving within halves gives the voxels in the order 0 1 4 5 | 2 3 6 7.
  const V re = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
  const V im = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
  const V sign = _mm256_set1_ps(-0.f);
  const V s = _mm256_add_ps(_mm256_andnot_ps(sign, re), _mm256_andnot_ps(sign, im));
  const V p = _mm256_sub_ps(_mm256_set1_ps(1.f), _mm256_div_ps(re, s));
  const V kept = _mm256_cmp_ps(s, _mm256_set1_ps(std::numeric_limits<float>::max()), _CMP_LE_OQ);
  const V q = _mm256_blendv_ps(_mm256_set1_ps(std::numeric_limits<float>::quiet_NaN()), p, kept);
  const V k = _mm256_xor_ps(q, _mm256_and_ps(im, sign));
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(k), _MM_SHUFFLE(3, 1, 2, 0)));
}

// The phase: pseudo-angles decide pairs more than the margin apart; closer ones go to atan2f.
PLD_AVX2 void PhaseSweep(const float* in, std::size_t stride, std::size_t depth, std::size_t n, float* out,
                         float* tile) {
  const V margin = _mm256_set1_ps(PhaseKey::kMargin), sign = _mm256_set1_ps(-0.f);
  // A mask in voxel order spread over the lanes of voxels 0-3 and of voxels 4-7.
  const __m256i low = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), high = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  for (std::size_t t = 0; t < n; t += kVecTile) {
    const std::size_t m = std::min(kVecTile, n - t);
    float* __restrict o = tile;
    float* __restrict key = tile + 2 * kVecTile + kKeyGap;
    std::memcpy(o, in + 2 * t, m * 2 * sizeof(float));
    std::size_t i = 0;
    for (; i + 8 <= m; i += 8) Store(key + i, PseudoAngles(Load(o + 2 * i), Load(o + 2 * i + 8)));
    for (; i < m; ++i) key[i] = PhaseKey::Of(o + 2 * i);
    for (std::size_t d = 1; d < depth; ++d) {
      const float* __restrict p = in + d * stride + 2 * t;
      const float* next = d + 1 < depth ? p + stride : in + 2 * (t + m);
      for (i = 0; i + 8 <= m; i += 8) {
        PrefetchAhead(p, next, 0, i, m);
        const V v0 = Load(p + 2 * i), v1 = Load(p + 2 * i + 8);
        const V k = PseudoAngles(v0, v1), old = Load(key + i);
        const V dk = _mm256_sub_ps(k, old);
        // Winners are too irregular for a branch on them; close pairs are rare.
        const V g = _mm256_cmp_ps(dk, margin, _CMP_GT_OQ);
        Store(key + i, _mm256_blendv_ps(old, k, g));
        const V b0 = Load(o + 2 * i), b1 = Load(o + 2 * i + 8);
        Store(o + 2 * i, _mm256_blendv_ps(b0, v0, _mm256_permutevar8x32_ps(g, low)));
        Store(o + 2 * i + 8, _mm256_blendv_ps(b1, v1, _mm256_permutevar8x32_ps(g, high)));
        // A NaN difference is close too.
        const V close = _mm256_cmp_ps(_mm256_andnot_ps(sign, dk), margin, _CMP_NGT_UQ);
        PhaseKey::SettleClose(unsigned(_mm256_movemask_ps(close)), i, p, o, key);
      }
      PhaseKey::Tail(i, m, p, o, key);
    }
    std::memcpy(out + 2 * t, o, m * 2 * sizeof(float));
  }
}

// R: planes taken at a time by the real, imaginary and amplitude sweeps.
template <std::size_t R>
void Sweep(int key, const float* in, std::size_t stride, std::size_t depth, std::size_t n, float* out, float* tile) {
  switch (key) {
    case kReal:
      return SelectSweep<kReal, R>(in, stride, depth, n, out, tile);
    case kImaginary:
      return SelectSweep<kImaginary, R>(in, stride, depth, n, out, tile);
    case kAmplitude:
      return AmplitudeSweep<R>(in, stride, depth, n, out, tile);
    default:
      return PhaseSweep(in, stride, depth, n, out, tile);
  }
}

PLD_AVX2 inline float Largest(V a) {
  alignas(32) float l[8];
  _mm256_store_ps(l, a);
  float m = l[0];
  for (const float v : l) m = v > m ? v : m;
  return m;
}

// The first voxel of a contiguous ray whose part P is largest; a NaN first part wins and other
// NaN parts never. The ray is folded by blocks of 32 voxels, the largest part of each block kept
// in blocks; the first voxel that equals the largest of all is then looked for in the first block
// that holds it.
template <int P>
PLD_AVX2 std::size_t BestPartOfRay(const float* ray, std::size_t n, float* blocks) {
  const float first = ray[P];
  if (!(first == first)) return 0;
  // The other part's lanes fold too, unread; a NaN voxel keeps the fold's lane.
  const V f = _mm256_set1_ps(first);
  V all = f;
  std::size_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const float* r = ray + 2 * x;
    for (std::size_t k = 0; k < 4; ++k) Prefetch(r, 2 * kAhead + 16 * k);
    V a0 = _mm256_max_ps(Load(r), f), a1 = _mm256_max_ps(Load(r + 8), f);
    V a2 = _mm256_max_ps(Load(r + 16), f), a3 = _mm256_max_ps(Load(r + 24), f);
    a0 = _mm256_max_ps(Load(r + 32), a0);
    a1 = _mm256_max_ps(Load(r + 40), a1);
    a2 = _mm256_max_ps(Load(r + 48), a2);
    a3 = _mm256_max_ps(Load(r + 56), a3);
    const V b = _mm256_max_ps(_mm256_max_ps(a0, a1), _mm256_max_ps(a2, a3));
    Store(blocks + x / 4, b);
    all = _mm256_max_ps(b, all);
  }
  const std::size_t whole = x;
  alignas(32) float l[8];
  _mm256_store_ps(l, all);
  float m = first;
  for (int j = P; j < 8; j += 2) m = l[j] > m ? l[j] : m;
  for (; x < n; ++x) m = ray[2 * x + P] > m ? ray[2 * x + P] : m;
  // -0 and +0 compare equal: the first zero is found whichever the fold kept.
  const V mv = _mm256_set1_ps(m);
  const int lanes = P == kReal ? 0x55 : 0xaa;
  std::size_t y = 0;
  for (; y < whole; y += 32)
    if (_mm256_movemask_ps(_mm256_cmp_ps(Load(blocks + y / 4), mv, _CMP_EQ_OQ)) & lanes) break;
  for (; y + 4 <= n; y += 4)
    if (const int hit = _mm256_movemask_ps(_mm256_cmp_ps(Load(ray + 2 * y), mv, _CMP_EQ_OQ)) & lanes)
      return y + std::size_t(__builtin_ctz(unsigned(hit))) / 2;
  while (!(ray[2 * y + P] == m)) ++y;
  return y;
}

// The first voxel of a contiguous ray with the largest amplitude; a NaN first amplitude wins and
// other NaN amplitudes never. The largest square is found by a fold, the squares kept in sq; the
// voxels whose root equals its root are among those whose square lies at most 16 units in the
// last place below it (see RootWins), and only those are checked by their roots, in order.
PLD_AVX2 std::size_t BestAmplitudeOfRay(const float* ray, std::size_t n, float* sq) {
  const float first = Square(ray);
  if (!(first == first)) return 0;
  V a0 = _mm256_set1_ps(first), a1 = a0;
  std::size_t x = 0;
  for (; x + 16 <= n; x += 16) {
    Prefetch(ray, 2 * (x + kAhead));
    Prefetch(ray, 2 * (x + kAhead + 8));
    const V s0 = SquaresInOrder(Load(ray + 2 * x), Load(ray + 2 * x + 8));
    const V s1 = SquaresInOrder(Load(ray + 2 * x + 16), Load(ray + 2 * x + 24));
    Store(sq + x, s0);
    Store(sq + x + 8, s1);
    a0 = _mm256_max_ps(s0, a0);
    a1 = _mm256_max_ps(s1, a1);
  }
  float m = Largest(_mm256_max_ps(a0, a1));
  for (; x < n; ++x) {
    sq[x] = Square(ray + 2 * x);
    m = sq[x] > m ? sq[x] : m;
  }
  const float root = std::sqrt(m);
  const V floor = _mm256_set1_ps(Bits(m) > 16 ? Float(Bits(m) - 16) : 0.f);
  std::size_t y = 0;
  for (; y + 8 <= n; y += 8)
    for (int hit = _mm256_movemask_ps(_mm256_cmp_ps(Load(sq + y), floor, _CMP_GE_OQ)); hit; hit &= hit - 1) {
      const std::size_t j = y + std::size_t(__builtin_ctz(unsigned(hit)));
      if (std::sqrt(sq[j]) == root) return j;
    }
  for (; y < n; ++y)
    if (std::sqrt(sq[y]) == root) return y;
  return 0;  // not reached: the voxel of the largest square is found
}

// The phase: the largest pseudo-angle of the ray; a voxel more than the margin below it is beaten
// by that voxel, so only the first voxel and those near the largest or without a pseudo-angle
// (NaN) are compared, in order. key holds the ray's pseudo-angles.
PLD_AVX2 std::size_t BestPhaseOfRay(const float* ray, std::size_t n, float* key) {
  std::size_t x = 0;
  V a = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  for (; x + 8 <= n; x += 8) {
    Prefetch(ray, 2 * (x + kAhead));
    Prefetch(ray, 2 * (x + kAhead + 4));
    const V k = PseudoAngles(Load(ray + 2 * x), Load(ray + 2 * x + 8));
    Store(key + x, k);
    a = _mm256_max_ps(k, a);
  }
  float m = Largest(a);
  for (; x < n; ++x) {
    key[x] = PhaseKey::Of(ray + 2 * x);
    m = key[x] > m ? key[x] : m;
  }
  const V mv = _mm256_set1_ps(m), below = _mm256_set1_ps(-PhaseKey::kMargin);
  std::size_t best = 0, y = 0;
  for (; y + 8 <= n; y += 8) {
    int hit = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_sub_ps(Load(key + y), mv), below, _CMP_NLT_UQ));
    if (y == 0) hit &= ~1;
    for (; hit; hit &= hit - 1) {
      const std::size_t j = y + std::size_t(__builtin_ctz(unsigned(hit)));
      if (PhaseKey::Beats(key[j], key[best], ray + 2 * j, ray + 2 * best)) best = j;
    }
  }
  for (y = std::max<std::size_t>(y, 1); y < n; ++y) {
    if (key[y] - m < -PhaseKey::kMargin) continue;
    if (PhaseKey::Beats(key[y], key[best], ray + 2 * y, ray + 2 * best)) best = y;
  }
  return best;
}

std::size_t BestOfRay(int key, const float* ray, std::size_t n, float* scratch) {
  switch (key) {
    case kReal:
      return BestPartOfRay<kReal>(ray, n, scratch);
    case kImaginary:
      return BestPartOfRay<kImaginary>(ray, n, scratch);
    case kAmplitude:
      return BestAmplitudeOfRay(ray, n, scratch);
    default:
      return BestPhaseOfRay(ray, n, scratch);
  }
}

}  // namespace

void ProjectAvx2(int key, const float* in, float* out, const qub::Vector3d<std::size_t>& n, pld_AfAxis axis) {
  switch (axis) {
    case pld_AfAxis::XY: {
      TileScratch scratch;
      const std::size_t plane = n.x * n.y;
      // Four planes at a time: the best voxels of a tile are loaded and stored once for them, and
      // memory is read in four streams.
      Sweep<4>(key, in, 2 * plane, n.z, plane, out, scratch.For(in));
      break;
    }
    case pld_AfAxis::XZ: {
      TileScratch scratch;
      for (std::size_t z = 0; z < n.z; ++z) {
        const float* slice = in + 2 * z * n.x * n.y;
        // Rows one at a time: a slice is then read as one stream, which is faster here than several
        // streams a page apart.
        Sweep<1>(key, slice, 2 * n.x, n.y, n.x, out + 2 * z * n.x, scratch.For(slice));
      }
      break;
    }
    case pld_AfAxis::YZ: {
      std::vector<float> keys(n.x);
      const std::size_t rays = n.y * n.z;
      for (std::size_t r = 0; r < rays; ++r) {
        const float* ray = in + 2 * r * n.x;
        const std::size_t best = BestOfRay(key, ray, n.x, keys.data());
        out[2 * r] = ray[2 * best];
        out[2 * r + 1] = ray[2 * best + 1];
      }
      break;
    }
  }
}

}  // namespace pld::complex_af

#endif  // x86
