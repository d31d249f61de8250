#include "model/complex_autofocus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace pld {

namespace {

// A voxel is two floats, real then imaginary part; rows are walked as raw float arrays.
static_assert(sizeof(std::complex<float>) == 2 * sizeof(float));

inline std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
inline float Float(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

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

// The phase atan2f(im, re) is costly. A pseudo-angle, strictly increasing with the angle over
// (-pi, pi] and changing no faster than it, decides every comparison whose angles differ by more
// than kMargin; closer pairs, zeros, infinities and NaNs are decided by atan2f itself, so the
// result is that of comparing atan2f. In float the pseudo-angle is off by less than 4e-7 (a few
// roundings of values at most 2) and a difference of two by less than 1e-6, so a margin of 1e-5
// stays far beyond those and atan2f's rounding. A sum |re| + |im| that overflows would lose the
// angle: such a voxel gets no pseudo-angle (NaN), like zeros and infinities.
struct PhaseKey {
  using K = float;
  static constexpr bool kSelect = false;
  static constexpr float kMargin = 1e-5f;
  static K Of(const float* c) {
    const float re = c[0], im = c[1];
    const float s = std::fabs(re) + std::fabs(im);
    const float p = 1.f - re / s;  // 0 at +re, 2 at -re
    const std::uint32_t lost = 0u - std::uint32_t(!(s <= std::numeric_limits<float>::max()));
    const std::uint32_t q = Bits(p) | (lost & Bits(std::numeric_limits<float>::quiet_NaN()));
    return Float(q ^ (Bits(im) & 0x80000000u));  // negated where the imaginary part's sign is set
  }
  static bool Beats(K k, K best, const float* c, const float* b) {
    const float d = k - best;
    if (d > kMargin) return true;
    if (d < -kMargin) return false;
    return std::atan2(c[1], c[0]) > std::atan2(b[1], b[0]);
  }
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

}  // namespace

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
  return true;
}

}  // namespace pld
