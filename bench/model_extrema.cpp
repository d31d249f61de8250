// Extremes of one frame: the pass that reading, inserting and recomputing run per frame.
#include "model/extrema_values.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>

namespace {

// Each voxel is filled in storage order with value(i). Taking a function pointer lets a
// captureless lambda be passed, once T is given explicitly.
template <class T>
qub::Image3d<T> Filled(size_t x, size_t y, size_t z, T (*value)(size_t)) {
  qub::Image3d<T> f;
  f.MakeRoom(x, y, z);
  T* p = f.GetFirstVoxelAddr();
  for (size_t i = 0; i < f.GetNumVoxels(); ++i) p[i] = value(i);
  return f;
}

// Multiplying by 2654435761 and dropping 16 bits scatters neighbouring indices. For example, i = 1
// gives 2654435761 >> 16 = 40503.
unsigned short Gray16(size_t i) { return static_cast<unsigned short>((i * 2654435761u) >> 16); }
std::complex<float> Complex(size_t i) {
  // The imaginary part repeats every 100003 voxels, while the real part does not.
  return {std::sin(0.001f * static_cast<float>(i)), std::cos(0.0007f * static_cast<float>(i % 100003))};
}

void BM_Extrema16bit(benchmark::State& state) {
  // The frame is built outside the timed loop: 104,857,600 voxels, or 200 MiB at 2 bytes each.
  const auto frame = Filled<unsigned short>(1024, 1024, 100, Gray16);
  hyx::ExtremaValues<unsigned short> record;
  for (auto _ : state) {
    hyx::SetExtremesFromFrame(record, frame);
    benchmark::DoNotOptimize(record);
  }
  // Bytes are counted as voxels x element size, so complex frames count 8 bytes per voxel.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.GetNumVoxels() * sizeof(unsigned short)));
}
BENCHMARK(BM_Extrema16bit)->Unit(benchmark::kMillisecond);

void BM_ExtremaComplexFloat(benchmark::State& state) {
  const auto frame = Filled<std::complex<float>>(1024, 1024, 100, Complex);
  hyx::ExtremaValues<std::complex<float>> record;
  for (auto _ : state) {
    hyx::SetExtremesFromFrame(record, frame);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(frame.GetNumVoxels() * sizeof(std::complex<float>)));
}
BENCHMARK(BM_ExtremaComplexFloat)->Unit(benchmark::kMillisecond);

void BM_ExtremaFloat(benchmark::State& state) {
  const auto frame = Filled<float>(1024, 1024, 100, [](size_t i) { return std::sin(0.001f * static_cast<float>(i)); });
  hyx::ExtremaValues<float> record;
  for (auto _ : state) {
    hyx::SetExtremesFromFrame(record, frame);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.GetNumVoxels() * sizeof(float)));
}
BENCHMARK(BM_ExtremaFloat)->Unit(benchmark::kMillisecond);

}  // namespace
