#include "model/complex_autofocus.h"

#include "model/complex_autofocus_kernels.h"
#include "model/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pld {

namespace {

using complex_af::Bits;
using complex_af::Float;
using complex_af::kKeyGap;
using complex_af::kVecTile;
using complex_af::PhaseKey;
using complex_af::TileScratch;

struct RealKey {
  using K = float;
  static constexpr bool kSelect = true;  // decided by the key alone
  static K Of(const float* c) { return c[0]; }
};

struct ImaginaryKey {
  using K = float;
  static constexpr bool kSelect = true;
  static K Of(const float* c) { return c[1]; }
};

// This file is built without errno for maths, so the square root vectorises.
struct AmplitudeKey {
  using K = float;
  static constexpr bool kSelect = true;
  static K Of(const float* c) { return std::sqrt(c[0] * c[0] + c[1] * c[1]); }
};

template <class Key>
void KeyRow(typename Key::K* __restrict key, const float* __restrict in, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) key[i] = Key::Of(in + 2 * i);
}

// a where the mask is all ones, b where it is zero.
inline std::uint32_t Select(std::uint32_t mask, std::uint32_t a, std::uint32_t b) { return (a & mask) | (b & ~mask); }

// Voxels handled together by the plane sweeps: their best parts and keys stay in the second cache.
constexpr std::size_t kTile = 4096;
// Scratch rows lie kRow apart: not a multiple of 4 KiB, so that the same voxel's entries of
// different rows do not fall on the same cache sets and addresses modulo the page.
constexpr std::size_t kRow = kTile + 40;

// The rays of n neighbouring voxels of a plane run through depth planes stride floats apart. The
// best real and imaginary parts and keys so far are kept in rows of their own, so every sweep is
// a branch-free select over float-wide lanes. The phase sweep also marks the pairs whose pseudo
// angles are too close, and only those are decided by atan2f afterwards.
template <class Key>
void SweepTile(const float* __restrict in, std::size_t stride, std::size_t depth, std::size_t n, float* __restrict out,
               typename Key::K* keys, std::uint32_t* bits) {
  using K = typename Key::K;
  K* __restrict key = keys;
  std::uint32_t* __restrict re = bits;  // bits of the best parts
  std::uint32_t* __restrict im = bits + kRow;
  KeyRow<Key>(key, in, n);
  for (std::size_t i = 0; i < n; ++i) {
    re[i] = Bits(in[2 * i]);
    im[i] = Bits(in[2 * i + 1]);
  }
  if constexpr (Key::kSelect) {
    for (std::size_t d = 1; d < depth; ++d) {
      const float* __restrict p = in + d * stride;
      for (std::size_t i = 0; i < n; ++i) {
        const K k = Key::Of(p + 2 * i), old = key[i];
        const std::uint32_t g = 0u - std::uint32_t(k > old);  // all ones where the voxel wins
        key[i] = k > old ? k : old;
        re[i] = Select(g, Bits(p[2 * i]), re[i]);
        im[i] = Select(g, Bits(p[2 * i + 1]), im[i]);
      }
    }
  } else {
    K* __restrict next = keys + kRow;
    std::uint32_t* __restrict close = bits + 2 * kRow;
    for (std::size_t d = 1; d < depth; ++d) {
      const float* __restrict p = in + d * stride;
      KeyRow<Key>(next, p, n);
      std::uint32_t any = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const K k = next[i], old = key[i], dk = k - old;
        const std::uint32_t g = 0u - std::uint32_t(dk > Key::kMargin);  // all ones where the voxel wins
        const std::uint32_t c = !(std::fabs(dk) > Key::kMargin);        // a NaN difference is close too
        close[i] = c;
        any |= c;
        key[i] = dk > Key::kMargin ? k : old;
        re[i] = Select(g, Bits(p[2 * i]), re[i]);
        im[i] = Select(g, Bits(p[2 * i + 1]), im[i]);
      }
      if (!any) continue;
      for (std::size_t i = 0; i < n; ++i) {
        if (close[i] && std::atan2(p[2 * i + 1], p[2 * i]) > std::atan2(Float(im[i]), Float(re[i]))) {
          key[i] = next[i];
          re[i] = Bits(p[2 * i]);
          im[i] = Bits(p[2 * i + 1]);
        }
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = Float(re[i]);
    out[2 * i + 1] = Float(im[i]);
  }
}

// Rays of n voxels with depth planes stride floats apart, by tiles; a tile's rows are kept kRow
// apart in the scratch, the bits' rows offset from the keys' ones.
template <class Key>
struct PlaneSweep {
  std::vector<typename Key::K> keys = std::vector<typename Key::K>(2 * kRow);
  std::vector<std::uint32_t> bits = std::vector<std::uint32_t>(3 * kRow + 24);
  void operator()(const float* in, std::size_t stride, std::size_t depth, std::size_t n, float* out) {
    for (std::size_t t = 0; t < n; t += kTile)
      SweepTile<Key>(in + 2 * t, stride, depth, std::min(kTile, n - t), out + 2 * t, keys.data(), bits.data() + 24);
  }
};

// The largest of from and the keys that are not NaN, in interleaved folds: its value does not
// depend on the order (callers compare it with ==, for which -0 and +0 are equal).
template <class K>
K LargestKey(const K* __restrict key, std::size_t n, K from) {
  constexpr std::size_t kLanes = 8;
  K lane[kLanes];
  for (K& l : lane) l = from;
  std::size_t x = 0;
  for (; x + kLanes <= n; x += kLanes)
    for (std::size_t j = 0; j < kLanes; ++j) lane[j] = key[x + j] > lane[j] ? key[x + j] : lane[j];
  K m = from;
  for (; x < n; ++x) m = key[x] > m ? key[x] : m;
  for (const K l : lane) m = l > m ? l : m;
  return m;
}

// The first voxel of a contiguous ray whose key is largest, a NaN first key winning and other NaN
// keys never: the largest key is found by a branch-free fold, then its first occurrence.
template <class Key>
std::size_t BestOfRay(const float* ray, typename Key::K* __restrict key, std::size_t n) {
  using K = typename Key::K;
  KeyRow<Key>(key, ray, n);
  if constexpr (Key::kSelect) {
    if (!(key[0] == key[0])) return 0;  // a NaN first key is never replaced
    const K m = LargestKey(key, n, key[0]);
    std::size_t x = 0;
#ifdef __SSE2__
    const __m128 mv = _mm_set1_ps(m);
    for (; x + 4 <= n; x += 4)
      if (const int hit = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(key + x), mv)))
        return x + std::size_t(__builtin_ctz(unsigned(hit)));
#endif
    while (!(key[x] == m)) ++x;
    return x;
  } else {
    // Largest pseudo angle of the ray; a voxel more than the margin below it is beaten by that
    // voxel, so only the first voxel and those near the largest or without a pseudo angle (NaN)
    // are compared, in order.
    const K m = LargestKey(key, n, -std::numeric_limits<K>::infinity());
    std::size_t best = 0;
    for (std::size_t x = 1; x < n; ++x) {
      if (key[x] - m < -Key::kMargin) continue;
      if (Key::Beats(key[x], key[best], ray + 2 * x, ray + 2 * best)) best = x;
    }
    return best;
  }
}

#ifdef __SSE2__
// Vector kernels: two voxels per register, [re0 im0 re1 im1], or four deinterleaved. They give
// the results of the scalar rules above bit for bit (same operations, same order per voxel).

inline __m128 Blend(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// Both lanes of each voxel set where the lane of part 0 (real) or 1 (imaginary) is set.
template <int Part>
inline __m128 Spread(__m128 m) {
  if constexpr (Part == 0) return _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 0, 0));
  return _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 1, 1));
}

// The phase pseudo-angle of PhaseKey::Of for four deinterleaved voxels.
inline __m128 PseudoAngle(__m128 re, __m128 im) {
  const __m128 sign = _mm_set1_ps(-0.f);
  const __m128 s = _mm_add_ps(_mm_andnot_ps(sign, re), _mm_andnot_ps(sign, im));
  const __m128 p = _mm_sub_ps(_mm_set1_ps(1.f), _mm_div_ps(re, s));
  const __m128 kept = _mm_cmple_ps(s, _mm_set1_ps(std::numeric_limits<float>::max()));
  const __m128 q = Blend(kept, p, _mm_set1_ps(std::numeric_limits<float>::quiet_NaN()));
  return _mm_xor_ps(q, _mm_and_ps(im, sign));
}

// Rays of n voxels along planes stride floats apart; the best voxels are kept in out itself.
// Key 0 or 1 (real or imaginary part): a register's voxels are selected by a compare of the parts.
template <int Key>
void SelectSweep(const float* in, std::size_t stride, std::size_t depth, std::size_t n, float* out, float* tile) {
  for (std::size_t t = 0; t < n; t += kVecTile) {
    const std::size_t m = std::min(kVecTile, n - t);
    float* __restrict o = tile;
    std::memcpy(o, in + 2 * t, m * 2 * sizeof(float));
    for (std::size_t d = 1; d < depth; ++d) {
      const float* __restrict p = in + d * stride + 2 * t;
      std::size_t i = 0;
      for (; i + 4 <= m; i += 4) {
        const __m128 v0 = _mm_loadu_ps(p + 2 * i), v1 = _mm_loadu_ps(p + 2 * i + 4);
        const __m128 b0 = _mm_loadu_ps(o + 2 * i), b1 = _mm_loadu_ps(o + 2 * i + 4);
        const __m128 g0 = Spread<Key>(_mm_cmpgt_ps(v0, b0)), g1 = Spread<Key>(_mm_cmpgt_ps(v1, b1));
        _mm_storeu_ps(o + 2 * i, Blend(g0, v0, b0));
        _mm_storeu_ps(o + 2 * i + 4, Blend(g1, v1, b1));
      }
      for (; i < m; ++i)
        if (p[2 * i + Key] > o[2 * i + Key]) std::memcpy(o + 2 * i, p + 2 * i, 2 * sizeof(float));
    }
    std::memcpy(out + 2 * t, o, m * 2 * sizeof(float));
  }
}

// The phase: pseudo-angles decide pairs more than the margin apart; closer ones go to atan2f.
void PhaseSweep(const float* in, std::size_t stride, std::size_t depth, std::size_t n, float* out, float* tile) {
  const __m128 margin = _mm_set1_ps(PhaseKey::kMargin), below = _mm_set1_ps(-PhaseKey::kMargin);
  const __m128 sign = _mm_set1_ps(-0.f);
  for (std::size_t t = 0; t < n; t += kVecTile) {
    const std::size_t m = std::min(kVecTile, n - t);
    float* __restrict o = tile;
    float* __restrict key = tile + 2 * kVecTile + kKeyGap;
    std::memcpy(o, in + 2 * t, m * 2 * sizeof(float));
    for (std::size_t i = 0; i < m; ++i) key[i] = PhaseKey::Of(o + 2 * i);
    for (std::size_t d = 1; d < depth; ++d) {
      const float* __restrict p = in + d * stride + 2 * t;
      std::size_t i = 0;
      for (; i + 4 <= m; i += 4) {
        const __m128 v0 = _mm_loadu_ps(p + 2 * i), v1 = _mm_loadu_ps(p + 2 * i + 4);
        const __m128 k = PseudoAngle(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)),
                                     _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 old = _mm_loadu_ps(key + i);
        const __m128 dk = _mm_sub_ps(k, old);
        // Once a ray is a few planes deep most voxels lose by more than the margin: only a register
        // with a winner or a close pair goes on.
        if (_mm_movemask_ps(_mm_cmpnlt_ps(dk, below)) == 0) continue;
        const __m128 g = _mm_cmpgt_ps(dk, margin);
        const __m128 close = _mm_cmpngt_ps(_mm_andnot_ps(sign, dk), margin);  // a NaN difference is close too
        const int wins = _mm_movemask_ps(g), c0 = _mm_movemask_ps(close);
        if (wins) {
          _mm_storeu_ps(key + i, Blend(g, k, old));
          const __m128 b0 = _mm_loadu_ps(o + 2 * i), b1 = _mm_loadu_ps(o + 2 * i + 4);
          _mm_storeu_ps(o + 2 * i, Blend(_mm_unpacklo_ps(g, g), v0, b0));
          _mm_storeu_ps(o + 2 * i + 4, Blend(_mm_unpackhi_ps(g, g), v1, b1));
        }
        PhaseKey::SettleClose(unsigned(c0), i, p, o, key);
      }
      PhaseKey::Tail(i, m, p, o, key);
    }
    std::memcpy(out + 2 * t, o, m * 2 * sizeof(float));
  }
}

void Sweep(int key, const float* in, std::size_t stride, std::size_t depth, std::size_t n, float* out,
           TileScratch& scratch) {
  float* tile = scratch.For(in);
  switch (key) {
    case 0:
      return SelectSweep<0>(in, stride, depth, n, out, tile);
    case 1:
      return SelectSweep<1>(in, stride, depth, n, out, tile);
    default:
      return PhaseSweep(in, stride, depth, n, out, tile);
  }
}

// The first voxel of a contiguous ray of n voxels whose key is largest; a NaN first key wins and
// other NaN keys never. The largest key is found by a fold, then its first occurrence; scratch
// holds the ray's phase pseudo-angles.
std::size_t BestOfRayVec(int key, const float* ray, std::size_t n, float* scratch) {
  alignas(16) float l[4];
  if (key == 0 || key == 1) {
    const float first = ray[key];
    if (!(first == first)) return 0;
    __m128 a0 = _mm_set1_ps(first), a1 = a0;  // the other part's lanes fold too, unread
    std::size_t x = 0;
    for (; x + 4 <= n; x += 4) {
      a0 = _mm_max_ps(_mm_loadu_ps(ray + 2 * x), a0);  // a NaN voxel keeps the fold's lane
      a1 = _mm_max_ps(_mm_loadu_ps(ray + 2 * x + 4), a1);
    }
    _mm_store_ps(l, _mm_max_ps(a1, a0));
    float m = l[key] > first ? l[key] : first;
    m = l[key + 2] > m ? l[key + 2] : m;
    for (; x < n; ++x) m = ray[2 * x + key] > m ? ray[2 * x + key] : m;
    const __m128 mv = _mm_set1_ps(m);
    const int lanes = key == 0 ? 0x5 : 0xa;
    std::size_t y = 0;
    for (; y + 2 <= n; y += 2)
      if (const int hit = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(ray + 2 * y), mv)) & lanes)
        return y + ((hit & (lanes & 3)) ? 0 : 1);
    return y;  // the last voxel of an odd ray
  }
  // The phase: the largest pseudo-angle of the ray; a voxel more than the margin below it is
  // beaten by that voxel, so only the first voxel and those near the largest or without a
  // pseudo-angle (NaN) are compared, in order.
  std::size_t x = 0;
  __m128 a = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  for (; x + 4 <= n; x += 4) {
    const __m128 v0 = _mm_loadu_ps(ray + 2 * x), v1 = _mm_loadu_ps(ray + 2 * x + 4);
    const __m128 k =
        PseudoAngle(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_storeu_ps(scratch + x, k);
    a = _mm_max_ps(k, a);
  }
  _mm_store_ps(l, a);
  float m = -std::numeric_limits<float>::infinity();
  for (const float v : l) m = v > m ? v : m;
  for (; x < n; ++x) {
    scratch[x] = PhaseKey::Of(ray + 2 * x);
    m = scratch[x] > m ? scratch[x] : m;
  }
  const __m128 mv = _mm_set1_ps(m), below = _mm_set1_ps(-PhaseKey::kMargin);
  std::size_t best = 0;
  std::size_t y = 0;
  for (; y + 4 <= n; y += 4) {
    int hit = _mm_movemask_ps(_mm_cmpnlt_ps(_mm_sub_ps(_mm_loadu_ps(scratch + y), mv), below));
    if (y == 0) hit &= ~1;
    for (; hit; hit &= hit - 1) {
      const std::size_t j = y + std::size_t(__builtin_ctz(unsigned(hit)));
      if (PhaseKey::Beats(scratch[j], scratch[best], ray + 2 * j, ray + 2 * best)) best = j;
    }
  }
  for (y = std::max<std::size_t>(y, 1); y < n; ++y) {
    if (scratch[y] - m < -PhaseKey::kMargin) continue;
    if (PhaseKey::Beats(scratch[y], scratch[best], ray + 2 * y, ray + 2 * best)) best = y;
  }
  return best;
}

// XZ and YZ projections by real or imaginary part or phase.
void ProjectVec(int key, const float* in, float* out, const qub::Vector3d<std::size_t>& n, pld_AfAxis axis) {
  TileScratch scratch;
  switch (axis) {
    case pld_AfAxis::XY:
      break;
    case pld_AfAxis::XZ:
      for (std::size_t z = 0; z < n.z; ++z)
        Sweep(key, in + 2 * z * n.x * n.y, 2 * n.x, n.y, n.x, out + 2 * z * n.x, scratch);
      break;
    case pld_AfAxis::YZ: {
      std::vector<float> keys(n.x);
      const std::size_t rays = n.y * n.z;
      for (std::size_t r = 0; r < rays; ++r) {
        const float* ray = in + 2 * r * n.x;
        const std::size_t best = BestOfRayVec(key, ray, n.x, keys.data());
        out[2 * r] = ray[2 * best];
        out[2 * r + 1] = ray[2 * best + 1];
      }
      break;
    }
  }
}

#endif  // __SSE2__

template <class Key>
void Project(const float* in, float* out, const qub::Vector3d<std::size_t>& n, pld_AfAxis axis) {
  using K = typename Key::K;
  switch (axis) {
    case pld_AfAxis::XY: {
      const std::size_t plane = n.x * n.y;
      PlaneSweep<Key>()(in, 2 * plane, n.z, plane, out);
      break;
    }
    case pld_AfAxis::XZ: {
      PlaneSweep<Key> sweep;
      for (std::size_t z = 0; z < n.z; ++z) sweep(in + 2 * z * n.x * n.y, 2 * n.x, n.y, n.x, out + 2 * z * n.x);
      break;
    }
    case pld_AfAxis::YZ: {
      std::vector<K> key(n.x);
      const std::size_t rays = n.y * n.z;
      for (std::size_t r = 0; r < rays; ++r) {
        const float* ray = in + 2 * r * n.x;
        const std::size_t best = BestOfRay<Key>(ray, key.data(), n.x);
        out[2 * r] = ray[2 * best];
        out[2 * r + 1] = ray[2 * best + 1];
      }
      break;
    }
  }
}

using detail::ComplexAfKernels;

ComplexAfKernels Supported() {
#if defined(__x86_64__) || defined(__i386__)
  static const ComplexAfKernels widest =
      __builtin_cpu_supports("avx2") ? ComplexAfKernels::Avx2 : ComplexAfKernels::Sse2;
  return widest;
#else
  return ComplexAfKernels::Plain;
#endif
}

std::atomic<ComplexAfKernels> gLimit{ComplexAfKernels::Avx2};

ComplexAfKernels Kernels() { return std::min(gLimit.load(std::memory_order_relaxed), Supported()); }

void ProjectWith(ComplexAfKernels kernels, int key, const float* in, float* out, qub::Vector3d<std::size_t> n,
                 pld_AfAxis axis) {
#if defined(__x86_64__) || defined(__i386__)
  if (kernels >= ComplexAfKernels::Avx2) {
    complex_af::ProjectAvx2(key, in, out, n, axis);
    return;
  }
#endif
#ifdef __SSE2__
  // Without AVX2: across planes (XY) the scalar sweep, which takes the amplitude's roots four at a
  // time; the other sweeps and the rays go through the SSE2 kernels.
  if (kernels >= ComplexAfKernels::Sse2 && axis != pld_AfAxis::XY && key != int(pld_ComplexKey::Amplitude)) {
    ProjectVec(key, in, out, n, axis);
    return;
  }
#endif
  switch (static_cast<pld_ComplexKey>(key)) {
    case pld_ComplexKey::Real:
      Project<RealKey>(in, out, n, axis);
      break;
    case pld_ComplexKey::Imaginary:
      Project<ImaginaryKey>(in, out, n, axis);
      break;
    case pld_ComplexKey::Phase:
      Project<PhaseKey>(in, out, n, axis);
      break;
    case pld_ComplexKey::Amplitude:
      Project<AmplitudeKey>(in, out, n, axis);
      break;
  }
}

constexpr std::size_t kMaxSlabs = 4;
// One slab per 32 MiB of voxels: below that, handing slabs out costs more than it saves.
constexpr std::size_t kVoxelsPerSlab = std::size_t(1) << 22;
std::atomic<std::size_t> gMaxSlabs{kMaxSlabs}, gVoxelsPerSlab{kVoxelsPerSlab};

std::size_t Slabs(std::size_t voxels, std::size_t nz) {
  return std::min({gMaxSlabs.load(std::memory_order_relaxed), WorkerPool::Shared().Width(),
                   voxels / std::max<std::size_t>(1, gVoxelsPerSlab.load(std::memory_order_relaxed)), nz});
}

}  // namespace

bool detail::LimitComplexAfKernels(ComplexAfKernels widest) {
  if (widest > Supported()) return false;
  gLimit.store(widest, std::memory_order_relaxed);
  return true;
}

void detail::SetComplexAfSlabs(std::size_t maxSlabs, std::size_t voxelsPerSlab) {
  gMaxSlabs.store(maxSlabs, std::memory_order_relaxed);
  gVoxelsPerSlab.store(voxelsPerSlab, std::memory_order_relaxed);
}

bool pld_ComplexAutofocus(const qub::Image3d<std::complex<float>>& src, qub::Image3d<std::complex<float>>& dst,
                          pld_AfAxis axis, int key) {
  if (key < 0 || key > 3) return false;
  if (&src == &dst) {  // sizing the target would destroy the source
    qub::Image3d<std::complex<float>> tmp;
    pld_ComplexAutofocus(src, tmp, axis, key);
    dst = std::move(tmp);
    return true;
  }
  const qub::Vector3d<std::size_t> n = src.GetSize();
  const qub::Vector3d<float> o = src.GetOffset();
  switch (axis) {
    case pld_AfAxis::XY:
      dst.MakeRoom(n.x, n.y, 1);
      dst.SetOffset({o.x, o.y, 0.f});
      break;
    case pld_AfAxis::XZ:
      dst.MakeRoom(n.x, 1, n.z);
      dst.SetOffset({o.x, 0.f, o.z});
      break;
    case pld_AfAxis::YZ:
      dst.MakeRoom(1, n.y, n.z);
      dst.SetOffset({0.f, o.y, o.z});
      break;
  }
  dst.SetResolution(src.GetResolution());
  std::complex<float>* target = dst.GetFirstVoxelAddr();
  if (!target || dst.GetNumVoxels() == 0) return true;
  const std::size_t depth = axis == pld_AfAxis::XY ? n.z : axis == pld_AfAxis::XZ ? n.y : n.x;
  if (depth == 0) {  // every ray is empty: nothing to read
    std::fill_n(target, dst.GetNumVoxels(), std::complex<float>());
    return true;
  }
  const float* in = reinterpret_cast<const float*>(src.GetFirstVoxelAddr());
  float* out = reinterpret_cast<float*>(target);
  const ComplexAfKernels kernels = Kernels();
  // XZ and YZ pictures are made of independent rows per z: large frames are split into slabs of
  // z on the worker pool, since one core cannot draw the memory's full bandwidth.
  const std::size_t slabs = axis == pld_AfAxis::XY ? 1 : std::max<std::size_t>(1, Slabs(src.GetNumVoxels(), n.z));
  const std::size_t per = (n.z + slabs - 1) / slabs;
  WorkerPool::Shared().Run(slabs, [&](std::size_t k) {
    const std::size_t z0 = k * per;
    if (z0 >= n.z) return;
    const qub::Vector3d<std::size_t> part(n.x, n.y, std::min(per, n.z - z0));
    const std::size_t rowsBefore = axis == pld_AfAxis::XZ ? z0 * n.x : z0 * n.y;
    ProjectWith(kernels, key, in + 2 * z0 * n.x * n.y, out + 2 * rowsBefore, part, axis);
  });
  return true;
}

}  // namespace pld
