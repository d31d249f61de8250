// Complex autofocus projections of a 512 x 512 x 64 frame per key, against the 16-bit autofocus
// of the same voxel count; the ratio of the two is what to read.
#include "model/complex_autofocus.h"

#include <qub/autofocus.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>

namespace {

// Both frames use these dimensions, so each holds 512 x 512 x 64 = 16,777,216 voxels and the gray
// and complex runs cover the same voxel count.
constexpr std::size_t kX = 512, kY = 512, kZ = 64;

// The generator takes one linear congruential step. The top 24 bits (0 .. 16777215) are divided by
// 2^23, giving [0, 2), and then shifted down by one. For example, s >> 8 = 2^23 gives 0.
float Random(std::uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return float(s >> 8) / float(1 << 23) - 1.f;  // in [-1, 1)
}

const qub::Image3d<std::complex<float>>& ComplexFrame() {
  // The static lambda builds the frame once, on the first call, which comes before the timed loop.
  static const qub::Image3d<std::complex<float>> frame = [] {
    qub::Image3d<std::complex<float>> f;
    f.MakeRoom(kX, kY, kZ);
    std::uint32_t s = 7;
    for (std::complex<float>& v : f) {
      // Drawing the real part into its own variable first makes it explicit which of the two draws
      // goes to which part.
      const float re = Random(s);
      v = {re, Random(s)};
    }
    return f;
  }();
  return frame;
}

const qub::Image3d<unsigned short>& GrayFrame() {
  static const qub::Image3d<unsigned short> frame = [] {
    qub::Image3d<unsigned short> f;
    f.MakeRoom(kX, kY, kZ);
    // This uses the same seed and step as Random, but keeps the upper 16 bits of each state as the
    // voxel.
    std::uint32_t s = 7;
    for (unsigned short& v : f) {
      s = s * 1664525u + 1013904223u;
      v = static_cast<unsigned short>(s >> 16);
    }
    return f;
  }();
  return frame;
}

const char* const kAxes[3] = {"XY", "XZ", "YZ"};
const char* const kKeys[4] = {"real", "imaginary", "phase", "amplitude"};

void BM_Gray16Autofocus(benchmark::State& state) {
  const auto& frame = GrayFrame();
  qub::Image3d<unsigned short> out;
  const int axis = int(state.range(0));
  for (auto _ : state) {
    switch (axis) {
      case 0:
        qub::Get_AF_XY(frame, out);
        break;
      case 1:
        qub::Get_AF_XZ(frame, out);
        break;
      default:
        qub::Get_AF_YZ(frame, out);
        break;
    }
    benchmark::DoNotOptimize(out.GetFirstVoxelAddr());
    benchmark::ClobberMemory();
  }
  // The axis comes from DenseRange(0, 2), so it always indexes kAxes.
  state.SetLabel(kAxes[axis]);
}

void BM_ComplexAutofocus(benchmark::State& state) {
  const auto& frame = ComplexFrame();
  qub::Image3d<std::complex<float>> out;
  const int axis = int(state.range(0)), key = int(state.range(1));
  for (auto _ : state) {
    // The axis is passed as pld_AfAxis. The key 0 .. 3 goes in unchanged and matches the names in
    // kKeys for the label.
    pld::pld_ComplexAutofocus(frame, out, static_cast<pld::pld_AfAxis>(axis), key);
    benchmark::DoNotOptimize(out.GetFirstVoxelAddr());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(kAxes[axis]) + " " + kKeys[key]);
}

// Wall time: the complex projections of large frames run on several threads.
BENCHMARK(BM_Gray16Autofocus)->ArgName("axis")->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
// ArgsProduct expands to 3 axes x 4 keys = 12 runs.
BENCHMARK(BM_ComplexAutofocus)
    ->ArgNames({"axis", "key"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
