// Mapping a 2048 x 2048 plane through a look-up table, one Get per voxel as the mapping modules do.
#include <qub/lut.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr size_t kVoxels = 2048 * 2048;

template <class In>
std::vector<In> Plane() {
  // 2048 * 2048 = 4,194,304 voxels, built once per Map call outside the timed loop.
  std::vector<In> v(kVoxels);
  std::uint32_t s = 7;
  for (In& x : v) {
    s = s * 1664525u + 1013904223u;
    // Floats map (s >> 8) / 2^24, in [0, 1), onto [-20, 980); integers take the top 16 bits.
    if constexpr (std::is_floating_point_v<In>)
      x = In(s >> 8) / In(1 << 24) * 1000.f - 20.f;
    else
      x = static_cast<In>(s >> 16);
  }
  return v;
}

template <class In>
void Map(benchmark::State& state, long count, In first, In last) {
  qub::LUT<In, unsigned char> lut;
  lut.Init(count, first, last);
  // The table is filled over the same first..last range that Init was given.
  lut.CreateGamma(first, last, 0.7f, 0, 255);
  const std::vector<In> in = Plane<In>();
  std::vector<unsigned char> out(kVoxels);
  for (auto _ : state) {
    for (size_t i = 0; i < kVoxels; ++i) out[i] = lut.Get(in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts voxels, not bytes, per iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kVoxels));
}

void BM_LutU16(benchmark::State& state) { Map<unsigned short>(state, 65536, 0, 65535); }
// 256 entries over -20..980, the same range the float plane spans.
void BM_LutFloat256(benchmark::State& state) { Map<float>(state, 256, -20.f, 980.f); }

BENCHMARK(BM_LutU16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LutFloat256)->Unit(benchmark::kMillisecond);

}  // namespace
