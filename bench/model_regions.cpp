// Building a label frame and its component table from one read frame.
#include "model/label_table.h"
#include "model/pld_labeledimage4d.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

// Opens the protected frame builder.
struct Builder : hyx::LabeledImage4d<unsigned short, unsigned short> {
  qub::LabeledImage3d<unsigned short, unsigned short>* Build(const qub::Image3d<unsigned short>& image) {
    return CreateRegions(image, qub::nb3D_6);
  }
};

// 512 x 512 x 100 voxels holding 2000 labelled boxes of 4 to 40 voxels per side over background.
qub::Image3d<unsigned short> Boxes() {
  qub::Image3d<unsigned short> f;
  const size_t sx = 512, sy = 512, sz = 100;
  f.MakeRoom(sx, sy, sz);
  std::fill(f.begin(), f.end(), 0);
  std::mt19937 rng(42);
  std::uniform_int_distribution<size_t> side(4, 40);
  for (unsigned short label = 1; label <= 2000; ++label) {
    const size_t w = side(rng), h = side(rng), d = std::min<size_t>(side(rng), sz);
    const size_t x0 = rng() % (sx - w), y0 = rng() % (sy - h), z0 = rng() % (sz - d + 1);
    for (size_t z = z0; z < z0 + d; ++z)
      for (size_t y = y0; y < y0 + h; ++y) std::fill_n(f.GetVoxelAddr(x0, y, z), w, label);
  }
  return f;
}

// Every voxel an independent random label: no runs at all, the worst case.
qub::Image3d<unsigned short> Noise() {
  qub::Image3d<unsigned short> f;
  f.MakeRoom(512, 512, 100);
  std::mt19937 rng(7);
  for (unsigned short& v : f) v = static_cast<unsigned short>(rng() % 2001);
  return f;
}

// CreateRegions as reading calls it: a new label frame each time. Fresh memory of that size
// comes straight from the kernel, so its first touch is part of the figure.
void Run(benchmark::State& state, const qub::Image3d<unsigned short>& image) {
  Builder builder;
  for (auto _ : state) {
    std::unique_ptr<qub::LabeledImage3d<unsigned short, unsigned short>> frame(builder.Build(image));
    benchmark::DoNotOptimize(frame->GetComponents().size());
  }
  state.counters["voxels/s"] =
      benchmark::Counter(static_cast<double>(image.GetNumVoxels()) * state.iterations(), benchmark::Counter::kIsRate);
}

// The labelling pass alone, into a frame whose memory is already mapped.
void RunPass(benchmark::State& state, const qub::Image3d<unsigned short>& image) {
  qub::LabeledImage3d<unsigned short, unsigned short> frame;
  frame.MakeRoom(image.GetSize());
  for (auto _ : state) {
    hyx::FillLabelsFromValues(image, frame);
    benchmark::DoNotOptimize(frame.GetComponents().size());
  }
  state.counters["voxels/s"] =
      benchmark::Counter(static_cast<double>(image.GetNumVoxels()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CreateRegions2000Boxes(benchmark::State& state) { Run(state, Boxes()); }
BENCHMARK(BM_CreateRegions2000Boxes)->Unit(benchmark::kMillisecond);

void BM_CreateRegionsNoise(benchmark::State& state) { Run(state, Noise()); }
BENCHMARK(BM_CreateRegionsNoise)->Unit(benchmark::kMillisecond);

void BM_LabelPass2000Boxes(benchmark::State& state) { RunPass(state, Boxes()); }
BENCHMARK(BM_LabelPass2000Boxes)->Unit(benchmark::kMillisecond);

void BM_LabelPassNoise(benchmark::State& state) { RunPass(state, Noise()); }
BENCHMARK(BM_LabelPassNoise)->Unit(benchmark::kMillisecond);

}  // namespace
