// Label surfaces of one frame, as the labeled viewer builds them on every time-point change.
#include "model/isosurface_builder.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// 256 x 256 x 64 voxels holding n labelled balls of radius 4 to 16 voxels over background.
std::vector<unsigned short> Balls(int n, pld::vol3D_IsosurfaceBuilder::LabelIndex& index) {
  const int sx = 256, sy = 256, sz = 64;
  std::vector<unsigned short> v(size_t(sx) * sy * sz, 0);
  std::mt19937 rng(3);
  for (int l = 1; l <= n; ++l) {
    const int r = 4 + int(rng() % 13);
    const int cx = int(rng() % sx), cy = int(rng() % sy), cz = int(rng() % sz);
    for (int z = std::max(0, cz - r); z < std::min(sz, cz + r + 1); ++z)
      for (int y = std::max(0, cy - r); y < std::min(sy, cy + r + 1); ++y)
        for (int x = std::max(0, cx - r); x < std::min(sx, cx + r + 1); ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r)
            v[(size_t(z) * sy + y) * sx + x] = (unsigned short)l;
  }
  index.clear();
  std::vector<bool> present(65536, false);
  for (unsigned short l : v) present[l] = true;
  size_t i = 0;
  for (int l = 1; l < 65536; ++l)
    if (present[l]) index[(unsigned short)l] = i++;
  return v;
}

void BM_BuildBalls(benchmark::State& state) {
  pld::vol3D_IsosurfaceBuilder::LabelIndex index;
  const auto v = Balls(int(state.range(0)), index);
  size_t triangles = 0;
  for (auto _ : state) {
    pld::vol3D_IsosurfaceBuilder b;
    b.Build(v.data(), index, 256, 256, 64, 0.01f, 0.01f, 0.04f);
    triangles = 0;
    for (const auto& m : b.GetMeshes()) triangles += m.GetTriangleCount();
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = double(triangles);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_BuildBalls)->Arg(20)->Arg(300)->Unit(benchmark::kMillisecond);

// The first build of a process: the heap has no free pages to give, so every array of the result
// is faulted in fresh, as when a viewer is first asked for surfaces.
void BM_FirstBuildBalls(benchmark::State& state) {
  pld::vol3D_IsosurfaceBuilder::LabelIndex index;
  const auto v = Balls(int(state.range(0)), index);
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
    pld::vol3D_IsosurfaceBuilder b;
    b.Build(v.data(), index, 256, 256, 64, 0.01f, 0.01f, 0.04f);
    benchmark::DoNotOptimize(b.GetMeshes().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_FirstBuildBalls)->Arg(20)->Arg(300)->Unit(benchmark::kMillisecond);

// One builder rebuilt on every iteration, as a viewer keeps one across time points.
void BM_RebuildBalls(benchmark::State& state) {
  pld::vol3D_IsosurfaceBuilder::LabelIndex index;
  const auto v = Balls(int(state.range(0)), index);
  pld::vol3D_IsosurfaceBuilder b;
  for (auto _ : state) {
    b.Build(v.data(), index, 256, 256, 64, 0.01f, 0.01f, 0.04f);
    benchmark::DoNotOptimize(b.GetMeshes().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_RebuildBalls)->Arg(20)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
