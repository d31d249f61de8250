#pragma once
// Maximum sweeps shared by the autofocus and the labeled autofocus projections.
// Every sweep reads the source once in storage order; rays are never walked one by one.
#include <qub/image3d.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace qub::detail {

enum class AfAxis { XY, XZ, YZ };

// RGB voxels are projected channel by channel: they are swept as three scalars each.
template <class T>
struct Scalars {
  using type = T;
  static constexpr size_t count = 1;
};
template <class U>
struct Scalars<RGB_generic<U>> {
  using type = U;
  static constexpr size_t count = 3;
  static_assert(sizeof(RGB_generic<U>) == 3 * sizeof(U) && std::is_standard_layout_v<RGB_generic<U>>);
};

struct KeepValue {
  template <class S>
  S operator()(S v) const {
    return v;
  }
};

// Only a strictly greater value replaces: the first maximum stays, a NaN never wins and a NaN
// already in place is never replaced. Written as a select so that GCC vectorises it.
template <class S>
inline S MaxOf(S v, S best) {
  return v > best ? v : best;
}

template <class S, class Load>
inline void LoadRow(S* __restrict out, const S* __restrict in, size_t n, Load load) {
  for (size_t i = 0; i < n; ++i) out[i] = load(in[i]);
}

template <class S, class Load>
inline void MaxRow(S* __restrict out, const S* __restrict in, size_t n, Load load) {
  for (size_t i = 0; i < n; ++i) out[i] = MaxOf(load(in[i]), out[i]);
}

// Four source rows per pass over the result rows: the running maxima are read and written once per
// four rows instead of once per row, which leaves the sweep at the pace of reading the source.
// The rows are taken in order, so the first maximum still wins.
template <class S, class Load>
inline void MaxRows4(S* __restrict out, const S* __restrict a, const S* __restrict b, const S* __restrict c,
                     const S* __restrict d, size_t n, Load load) {
  for (size_t i = 0; i < n; ++i)
    out[i] = MaxOf(load(d[i]), MaxOf(load(c[i]), MaxOf(load(b[i]), MaxOf(load(a[i]), out[i]))));
}

constexpr size_t kAliasPage = 4096;

// The place in scratch (pageScalars + n scalars long) whose distance past source, modulo
// kAliasPage, is 3/8 of it: with rows of a whole or half page, every source row then lies at least
// 3/8 of a page from the stores.
template <class S>
S* AwayFromAliasing(S* scratch, const S* source, size_t pageScalars) {
  const std::uintptr_t want = (reinterpret_cast<std::uintptr_t>(source) + 3 * kAliasPage / 8) % kAliasPage;
  const std::uintptr_t have = reinterpret_cast<std::uintptr_t>(scratch) % kAliasPage;
  const size_t shift = ((want + kAliasPage - have) % kAliasPage) / sizeof(S);
  return scratch + (shift < pageScalars ? shift : 0);
}

// out = maximum of rows in[0], in[stride], ..., in[(count - 1) * stride], row length n; for results
// larger than the caches.
template <class S, class Load>
inline void MaxOfRows(S* out, const S* in, size_t stride, size_t count, size_t n, Load load) {
  LoadRow(out, in, n, load);
  size_t k = 1;
  for (; k + 4 <= count; k += 4) {
    const S* a = in + k * stride;
    MaxRows4(out, a, a + stride, a + 2 * stride, a + 3 * stride, n, load);
  }
  for (; k < count; ++k) MaxRow(out, in + k * stride, n, load);
}

// One ray held contiguously. A single running maximum is one long dependency chain, so the ray is
// swept by kLanes independent maxima that the compiler turns into several vector registers.
template <class S, class Load>
inline S MaxOfRay(const S* in, size_t n, Load load) {
  constexpr size_t kLanes = 128 / sizeof(S);
  const S first = load(in[0]);
  if (n < 2 * kLanes) {
    S best = first;
    for (size_t i = 1; i < n; ++i) best = MaxOf(load(in[i]), best);
    return best;
  }
  // Every lane starts from the ray's first voxel, so a NaN there stays NaN in all of them (sweeping
  // that voxel once more changes nothing).
  S lane[kLanes];
  for (size_t j = 0; j < kLanes; ++j) lane[j] = first;
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t j = 0; j < kLanes; ++j) lane[j] = MaxOf(load(in[i + j]), lane[j]);
  for (; i < n; ++i) lane[0] = MaxOf(load(in[i]), lane[0]);
  for (size_t w = kLanes / 2; w > 0; w /= 2)
    for (size_t j = 0; j < w; ++j) lane[j] = MaxOf(lane[j + w], lane[j]);
  const S best = lane[0];
  if constexpr (std::is_floating_point_v<S>) {
    // Equal non-zero floats have equal bits; only -0 and +0 tie with different bits. The sweep in
    // ray order keeps the first voxel that equals the maximum, which for 0 is the first zero.
    if (best == S(0)) {
      for (size_t k = 0; k < n; ++k)
        if (load(in[k]) == S(0)) return load(in[k]);
    }
  }
  return best;
}

// Sizes the plane (1 along the collapsed axis), sets its geometry and fills it with the maximum of
// every ray, load() applied to each voxel first. src and dst must be different images.
template <class T, class Load>
void Project(const Image3d<T>& src, Image3d<T>& dst, AfAxis axis, Load load) {
  using S = typename Scalars<T>::type;
  constexpr size_t C = Scalars<T>::count;
  const Vector3d<size_t> n = src.GetSize();
  const Vector3d<float> o = src.GetOffset();
  switch (axis) {
    case AfAxis::XY:
      dst.MakeRoom(n.x, n.y, 1);
      dst.SetOffset({o.x, o.y, 0.f});
      break;
    case AfAxis::XZ:
      dst.MakeRoom(n.x, 1, n.z);
      dst.SetOffset({o.x, 0.f, o.z});
      break;
    case AfAxis::YZ:
      dst.MakeRoom(1, n.y, n.z);
      dst.SetOffset({0.f, o.y, o.z});
      break;
  }
  dst.SetResolution(src.GetResolution());
  dst.SetDescription(src.GetDescription());
  T* outVoxels = dst.GetFirstVoxelAddr();
  if (!outVoxels) return;
  const size_t depth = axis == AfAxis::XY ? n.z : axis == AfAxis::XZ ? n.y : n.x;
  if (depth == 0) {  // every ray is empty: nothing to read
    std::fill_n(outVoxels, dst.GetNumVoxels(), T());
    return;
  }
  const S* in = reinterpret_cast<const S*>(src.GetFirstVoxelAddr());
  S* out = reinterpret_cast<S*>(outVoxels);
  const size_t row = n.x * C;  // scalars per source row
  switch (axis) {
    case AfAxis::XY: {
      const size_t plane = row * n.y;
      MaxOfRows(out, in, plane, n.z, plane, load);
      break;
    }
    case AfAxis::XZ: {
      // The result row stays in the first-level cache here: one source row per pass is faster.
      // The running maxima sit in a row of their own, placed a fixed distance past the source
      // rows modulo 4 KiB: where the stores trail the loads by less than about 1 KiB there, the
      // processor takes each load for one that depends on a store, and the sweep runs at half
      // pace. Where the result happened to lie was a matter of the heap's history.
      const size_t pageScalars = kAliasPage / sizeof(S);
      std::vector<S> scratch(row + pageScalars);
      for (size_t z = 0; z < n.z; ++z) {
        const S* slice = in + z * row * n.y;
        S* acc = AwayFromAliasing(scratch.data(), slice, pageScalars);
        LoadRow(acc, slice, row, load);
        for (size_t y = 1; y < n.y; ++y) MaxRow(acc, slice + y * row, row, load);
        std::copy_n(acc, row, out + z * row);
      }
      break;
    }
    case AfAxis::YZ: {
      const size_t rays = n.y * n.z;
      if constexpr (C == 1) {
        for (size_t r = 0; r < rays; ++r) out[r] = MaxOfRay(in + r * row, n.x, load);
      } else {
        for (size_t r = 0; r < rays; ++r) {
          const S* ray = in + r * row;
          S best[C];
          for (size_t c = 0; c < C; ++c) best[c] = load(ray[c]);
          for (size_t x = 1; x < n.x; ++x)
            for (size_t c = 0; c < C; ++c) best[c] = MaxOf(load(ray[x * C + c]), best[c]);
          for (size_t c = 0; c < C; ++c) out[r * C + c] = best[c];
        }
      }
      break;
    }
  }
}

}  // namespace qub::detail
