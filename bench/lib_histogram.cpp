// Counting a 1024 x 1024 x 100 16-bit frame into the 65536-bin histogram of the mapper factory.
#include <benchmark/benchmark.h>
#include <qub/image3d.h>

#include <cstdint>

#include "base/busy_message.h"
#include "base/histogram_set.h"

namespace {

// A dim background with noise and a bright object, as a fluorescence stack looks.
qub::Image3d<unsigned short> Frame16(size_t x, size_t y, size_t z) {
  qub::Image3d<unsigned short> image;
  image.MakeRoom(x, y, z);
  std::uint32_t state = 12345;
  unsigned short* p = image.GetFirstVoxelAddr();
  for (size_t i = 0; i < image.GetNumVoxels(); ++i) {
    state = state * 1664525u + 1013904223u;
    const unsigned noise = (state >> 16) & 63;
    p[i] = (unsigned short)((i / x) % 7 == 0 ? 1000 + ((state >> 8) & 4095) : 100 + noise);
  }
  return image;
}

void BM_Histogram16_Frame(benchmark::State& state) {
  pld::SetBusyFactory(nullptr);  // no window to show
  const qub::Image3d<unsigned short> frame = Frame16(1024, 1024, 100);
  for (auto _ : state) {
    pld::HistogramSet<unsigned short> set;
    set.Init(0, 65535, 65536);
    set.AddImage(frame);
    benchmark::DoNotOptimize(set.Get()[100]);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(frame.GetNumVoxels()));
}
BENCHMARK(BM_Histogram16_Frame)->Unit(benchmark::kMillisecond);

void BM_Histogram16_OtherLayout(benchmark::State& state) {
  const qub::Image3d<unsigned short> frame = Frame16(1024, 1024, 20);
  for (auto _ : state) {
    pld::Histogram<unsigned short> h;
    h.Init(100, 5000, 256);  // not one bin per value: counted per value, then moved to bins
    h.CountValues(frame.GetFirstVoxelAddr(), frame.GetNumVoxels());
    benchmark::DoNotOptimize(h[0]);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(frame.GetNumVoxels()));
}
BENCHMARK(BM_Histogram16_OtherLayout)->Unit(benchmark::kMillisecond);

void BM_HistogramFloat(benchmark::State& state) {
  qub::Image3d<float> frame;
  frame.MakeRoom(1024, 1024, 20);
  float* p = frame.GetFirstVoxelAddr();
  for (size_t i = 0; i < frame.GetNumVoxels(); ++i) p[i] = float((i * 2654435761u) % 100000) * 0.01f;
  for (auto _ : state) {
    pld::Histogram<float> h;
    h.Init(0.f, 1000.f, 256);
    h.CountValues(p, frame.GetNumVoxels());
    benchmark::DoNotOptimize(h[0]);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(frame.GetNumVoxels()));
}
BENCHMARK(BM_HistogramFloat)->Unit(benchmark::kMillisecond);

}  // namespace
