// Mapping a 2048 x 2048 16-bit slice to RGB through the gray module's tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mapping/gray_mapping_module.h"
#include "base/buffer2d.h"

namespace {

using RGB8 = qub::RGB_generic<unsigned char>;

// MapSlice fills a 2048 x 2048 slice once, with values drawn from a linear congruential sequence
// through value, then times mapping it into an RGB buffer. Throughput is counted in pixels.
template <class T>
void MapSlice(benchmark::State& state, T (*value)(std::uint32_t), const pld::HistogramSet<T>& set) {
  const int w = 2048, h = 2048;
  std::vector<T> slice(size_t(w) * h);
  // A fixed seed gives every run the same slice.
  std::uint32_t s = 99;
  for (T& v : slice) {
    s = s * 1664525u + 1013904223u;
    v = value(s);
  }
  pld::pld_GrayMappingModule<T> module(nullptr, set);
  pld::Buffer2d<RGB8> out(w, h);
  for (auto _ : state) {
    module.Map(slice.data(), out);
    // Reading the first pixel keeps the mapped output live.
    benchmark::DoNotOptimize(out.pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}

pld::HistogramSet<unsigned short> Set16() {
  pld::HistogramSet<unsigned short> set;
  set.Init(0, 65535, 65536);
  return set;
}

void BM_Map16_Gray(benchmark::State& state) {
  MapSlice<unsigned short>(
      state, [](std::uint32_t s) { return (unsigned short)(s >> 16); }, Set16());
}
BENCHMARK(BM_Map16_Gray)->Unit(benchmark::kMillisecond);

void BM_MapFloat_Gray(benchmark::State& state) {
  pld::HistogramSet<float> set;
  set.Init(0.f, 1000.f, 256);
  // Values run from 0 to 65535 * 0.015, about 983, so they fall inside the 0 to 1000 range of the
  // 256 bins.
  MapSlice<float>(
      state, [](std::uint32_t s) { return float(s >> 16) * 0.015f; }, set);
}
BENCHMARK(BM_MapFloat_Gray)->Unit(benchmark::kMillisecond);

}  // namespace
