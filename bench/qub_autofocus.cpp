// Autofocus projections of a 1024 x 1024 x 128 frame, against a plain copy of the same bytes.
#include <qub/autofocus.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <class T>
T Random(std::uint32_t& s) {
  // One step of a linear congruential generator; every call advances the caller's seed, so the
  // values depend on the order of the calls.
  s = s * 1664525u + 1013904223u;
  // RGB takes bits 8, 16 and 24 onward as its three bytes, floats take the top 24 bits divided by
  // 2^24 (so they lie in [0, 1)), and integers take the top 16 bits (truncated to the low 8 of
  // those for unsigned char).
  if constexpr (std::is_same_v<T, qub::RGB_generic<unsigned char>>)
    return T(static_cast<unsigned char>(s >> 8), static_cast<unsigned char>(s >> 16),
             static_cast<unsigned char>(s >> 24));
  else if constexpr (std::is_floating_point_v<T>)
    return T(s >> 8) / T(1 << 24);
  else
    return static_cast<T>(s >> 16);
}

template <class T>
const qub::Image3d<T>& Frame() {
  // Built once per voxel type on the first call, with the fixed seed 99, so every axis run of one
  // type projects the same bytes.
  static const qub::Image3d<T> frame = [] {
    qub::Image3d<T> f;
    f.MakeRoom(1024, 1024, 128);
    std::uint32_t s = 99;
    for (T& v : f) v = Random<T>(s);
    return f;
  }();
  return frame;
}

template <class T>
void BM_Autofocus(benchmark::State& state) {
  // This first call builds the frame before the timed loop starts, so filling it is never timed.
  const auto& frame = Frame<T>();
  qub::Image3d<T> out;
  const int axis = int(state.range(0));
  for (auto _ : state) {
    switch (axis) {
      case 0:
        qub::Get_AF_XY(frame, out);
        break;
      case 1:
        qub::Get_AF_XZ(frame, out);
        break;
      // DenseRange(0, 2) passes only 0, 1 and 2, so this case is the YZ projection.
      default:
        qub::Get_AF_YZ(frame, out);
        break;
    }
    benchmark::DoNotOptimize(out.GetFirstVoxelAddr());
    benchmark::ClobberMemory();
  }
  state.SetLabel(axis == 0 ? "XY" : axis == 1 ? "XZ" : "YZ");
  // Counts the input frame per iteration, not the projection: 1024 * 1024 * 128 * 2 bytes (256
  // MiB) for unsigned short.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.GetNumVoxels() * sizeof(T)));
}

// The yardstick: memcpy of the 16-bit frame into memory that was touched before.
void BM_MemcpyFrame16(benchmark::State& state) {
  const auto& frame = Frame<unsigned short>();
  // Filled with 1 so every page is touched before timing, leaving the copy alone in the timed
  // loop.
  std::vector<unsigned short> copy(frame.GetNumVoxels(), 1);
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.GetFirstVoxelAddr(), copy.size() * sizeof(unsigned short));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(copy.size() * sizeof(unsigned short)));
}

BENCHMARK(BM_MemcpyFrame16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Autofocus, unsigned short)->ArgName("axis")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Autofocus, unsigned char)->ArgName("axis")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Autofocus, float)->ArgName("axis")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Autofocus, qub::RGB_generic<unsigned char>)
    ->ArgName("axis")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
