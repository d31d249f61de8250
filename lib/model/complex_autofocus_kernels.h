#pragma once
// What the complex autofocus kernel sets share: the phase key's rules and the tile scratch. Only
// complex_autofocus*.cpp include this.
#include <qub/image3d.h>

#include "model/complex_autofocus.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace pld::complex_af {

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

// The phase atan2f(im, re) is costly. A pseudo-angle, strictly increasing with the angle over
// (-pi, pi] and changing no faster than it, decides every comparison whose angles differ by more
// than kMargin; closer pairs, zeros, infinities and NaNs are decided by atan2f itself, so the
// result is that of comparing atan2f. In float the pseudo-angle is off by less than 4e-7 (a few
// roundings of values at most 2) and a difference of two by less than 1e-6, so a margin of 1e-5
// stays far beyond those and atan2f's rounding. A sum |re| + |im| that overflows would lose the
// angle: such a voxel gets no pseudo-angle (NaN), like zeros and infinities. Every kernel set
// computes it with the same operations in the same order, so all give the same bits.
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
  // The vector sweeps' scalar steps over plane p and the tile's best voxels o with their keys:
  // the voxels i + (bits of close) whose pseudo-angles were too near to decide, by the angles...
  static void SettleClose(unsigned close, std::size_t i, const float* p, float* o, K* key) {
    for (; close; close &= close - 1) {
      const std::size_t j = i + std::size_t(__builtin_ctz(close));
      if (std::atan2(p[2 * j + 1], p[2 * j]) > std::atan2(o[2 * j + 1], o[2 * j])) {
        key[j] = Of(p + 2 * j);
        std::memcpy(o + 2 * j, p + 2 * j, 2 * sizeof(float));
      }
    }
  }
  // ...and the voxels [i, m) after the last full register.
  static void Tail(std::size_t i, std::size_t m, const float* p, float* o, K* key) {
    for (; i < m; ++i) {
      const K k = Of(p + 2 * i);
      if (Beats(k, key[i], p + 2 * i, o + 2 * i)) {
        key[i] = k;
        std::memcpy(o + 2 * i, p + 2 * i, 2 * sizeof(float));
      }
    }
  }
};

// Voxels handled together by a vector plane sweep: their best voxels and keys stay in the first
// or second cache.
constexpr std::size_t kVecTile = 4096;
// Floats between a tile's voxels and its keys in the scratch (keeps them off each other's sets).
constexpr std::size_t kKeyGap = 40;

// The best voxels of a tile and their keys are kept in scratch at 2 KiB from the input's
// addresses modulo 4 KiB: planes lie multiples of 4 KiB apart, and a store to an address that
// matches a later load's modulo 4 KiB holds that load back.
struct TileScratch {
  std::vector<float> buffer;
  float* For(const float* in) {
    buffer.resize(3 * kVecTile + kKeyGap + 1024);
    const std::uintptr_t want = (reinterpret_cast<std::uintptr_t>(in) + 2048) % 4096;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096;
    return buffer.data() + (want + 4096 - at) % 4096 / sizeof(float);
  }
};

// The AVX2 kernels, every key and axis; call only where the processor runs AVX2. n is the
// source's size, not empty along the collapsed axis.
void ProjectAvx2(int key, const float* in, float* out, const qub::Vector3d<std::size_t>& n, pld_AfAxis axis);

}  // namespace pld::complex_af
