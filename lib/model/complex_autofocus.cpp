#include "model/complex_autofocus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace pld {

namespace {

// A voxel is two floats, real then imaginary part; rows are walked as raw float arrays.
static_assert(sizeof(std::complex<float>) == 2 * sizeof(float));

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

// The phase atan2f(im, re) is costly. A pseudo-angle in double, strictly increasing with the
// angle over (-pi, pi] and changing no faster than it, decides every comparison whose angles
// differ by more than kMargin, far beyond atan2f's rounding; closer pairs, zeros, infinities and
// NaNs are decided by atan2f itself, so the result is that of comparing atan2f.
struct PhaseKey {
  using K = double;
  static constexpr bool kSelect = false;
  static constexpr double kMargin = 1e-5;
  static K Of(const float* c) {
    const double re = c[0], im = c[1];
    const double p = 1.0 - re / (std::fabs(re) + std::fabs(im));  // 0 at +re, 2 at -re
    return std::signbit(c[1]) ? -p : p;
  }
  static bool Beats(K k, K best, const float* c, const float* b) {
    const double d = k - best;
    if (d > kMargin) return true;
    if (d < -kMargin) return false;
    return std::atan2(c[1], c[0]) > std::atan2(b[1], b[0]);
  }
};

template <class Key>
void KeyRow(typename Key::K* __restrict key, const float* __restrict in, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) key[i] = Key::Of(in + 2 * i);
}

template <class Key>
void StartRow(float* __restrict out, typename Key::K* __restrict key, const float* __restrict in, std::size_t n) {
  std::copy(in, in + 2 * n, out);
  KeyRow<Key>(key, in, n);
}

template <class Key>
bool Beats(typename Key::K k, typename Key::K best, const float* c, const float* b);

// out and key hold the best voxels and their keys so far; in is the next plane or row. A key of
// its own is a branch-free select; the phase keys are computed in a sweep of their own (it
// vectorises), then compared, replacements being rare.
template <class Key>
void MaxRow(float* __restrict out, typename Key::K* __restrict key, const float* __restrict in, std::size_t n,
            typename Key::K* __restrict next) {
  if constexpr (Key::kSelect) {
    for (std::size_t i = 0; i < n; ++i) {
      const typename Key::K k = Key::Of(in + 2 * i);
      const bool g = k > key[i];
      key[i] = g ? k : key[i];
      out[2 * i] = g ? in[2 * i] : out[2 * i];
      out[2 * i + 1] = g ? in[2 * i + 1] : out[2 * i + 1];
    }
    return;
  }
  KeyRow<Key>(next, in, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (Beats<Key>(next[i], key[i], in + 2 * i, out + 2 * i)) {
      key[i] = next[i];
      out[2 * i] = in[2 * i];
      out[2 * i + 1] = in[2 * i + 1];
    }
  }
}

template <class Key>
bool Beats(typename Key::K k, typename Key::K best, const float* c, const float* b) {
  if constexpr (Key::kSelect) {
    (void)c;
    (void)b;
    return k > best;
  } else {
    return Key::Beats(k, best, c, b);
  }
}

template <class Key>
void Project(const float* in, float* out, const qub::Vector3d<std::size_t>& n, pld_AfAxis axis) {
  using K = typename Key::K;
  switch (axis) {
    case pld_AfAxis::XY: {
      const std::size_t plane = n.x * n.y;
      std::vector<K> key(plane), next(plane);
      StartRow<Key>(out, key.data(), in, plane);
      for (std::size_t z = 1; z < n.z; ++z) MaxRow<Key>(out, key.data(), in + 2 * z * plane, plane, next.data());
      break;
    }
    case pld_AfAxis::XZ: {
      std::vector<K> key(n.x), next(n.x);
      for (std::size_t z = 0; z < n.z; ++z) {
        float* row = out + 2 * z * n.x;
        const float* slice = in + 2 * z * n.x * n.y;
        StartRow<Key>(row, key.data(), slice, n.x);
        for (std::size_t y = 1; y < n.y; ++y) MaxRow<Key>(row, key.data(), slice + 2 * y * n.x, n.x, next.data());
      }
      break;
    }
    case pld_AfAxis::YZ: {
      // Rays run along x, contiguous: their keys are computed in one sweep, then scanned.
      std::vector<K> key(n.x);
      const std::size_t rays = n.y * n.z;
      for (std::size_t r = 0; r < rays; ++r) {
        const float* ray = in + 2 * r * n.x;
        KeyRow<Key>(key.data(), ray, n.x);
        std::size_t best = 0;
        for (std::size_t x = 1; x < n.x; ++x)
          if (Beats<Key>(key[x], key[best], ray + 2 * x, ray + 2 * best)) best = x;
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
