// What the first picture of a 16-bit stack costs, step by step, in ms per MiB of voxels: the read
// of the file into fresh memory, the extremes, the 65536-bin histogram and the three projections.
// PLD_OPEN_STACK names the stack to read (a 16-bit TIFF, as bench/peers/peers.py writes it);
// without it a 1024 x 1024 x 100 stack is written here by the library.
#include <benchmark/benchmark.h>
#include <qub/autofocus.h>
#include <qub/image3d.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/busy_message.h"
#include "base/histogram_set.h"
#include "model/extrema_values.h"
#include "temp_dir.h"

namespace {

const std::string& StackFile() {
  static pld::test::TempDir temp;
  static const std::string path = [] {
    const char* given = std::getenv("PLD_OPEN_STACK");
    if (given && *given) return std::string(given);
    qub::Image3d<unsigned short> im;
    im.MakeRoom(1024, 1024, 100);
    unsigned short* p = im.GetFirstVoxelAddr();
    for (size_t i = 0; i < im.GetNumVoxels(); ++i) p[i] = static_cast<unsigned short>(i * 2654435761u >> 7);
    const std::string made = temp.file("stack.tif");
    im.SaveImage(made.c_str());
    return made;
  }();
  return path;
}

const qub::Image3d<unsigned short>& Stack() {
  static const qub::Image3d<unsigned short> stack(StackFile().c_str(), nullptr, false, -1, nullptr, nullptr);
  return stack;
}

double MiBOf(const qub::Image3d<unsigned short>& im) { return double(im.GetNumVoxels()) * 2 / (1 << 20); }

// Real milliseconds per MiB of voxels, as a counter beside the time.
void PerMiB(benchmark::State& state, double mib) {
  state.counters["ms_per_MiB"] = benchmark::Counter(double(state.iterations()) * mib * 1e-3,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Open_Read(benchmark::State& state) {
  double mib = 0;
  for (auto _ : state) {
    qub::Image3d<unsigned short> im(StackFile().c_str(), nullptr, false, -1, nullptr, nullptr);
    mib = MiBOf(im);
    benchmark::DoNotOptimize(im.GetFirstVoxelAddr());
  }
  PerMiB(state, mib);
}

void BM_Open_Extremes(benchmark::State& state) {
  const auto& stack = Stack();
  for (auto _ : state) {
    hyx::ExtremaValues<unsigned short> e;
    hyx::SetExtremesFromFrame(e, stack);
    benchmark::DoNotOptimize(e);
  }
  PerMiB(state, MiBOf(stack));
}

void BM_Open_Histogram(benchmark::State& state) {
  pld::SetBusyFactory(nullptr);  // no window to show
  const auto& stack = Stack();
  for (auto _ : state) {
    pld::HistogramSet<unsigned short> set;
    set.Init(0, 65535, 65536);
    set.AddImage(stack);
    benchmark::DoNotOptimize(set.Get()[100]);
  }
  PerMiB(state, MiBOf(stack));
}

// Axis 0: along z (XY), 1: along y (XZ), 2: along x (YZ).
void BM_Open_Projection(benchmark::State& state) {
  const auto& stack = Stack();
  qub::Image3d<unsigned short> out;
  for (auto _ : state) {
    if (state.range(0) == 0)
      qub::Get_AF_XY(stack, out);
    else if (state.range(0) == 1)
      qub::Get_AF_XZ(stack, out);
    else
      qub::Get_AF_YZ(stack, out);
    benchmark::DoNotOptimize(out.GetFirstVoxelAddr());
  }
  PerMiB(state, MiBOf(stack));
}

}  // namespace

BENCHMARK(BM_Open_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open_Extremes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open_Histogram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open_Projection)->ArgName("axis")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
