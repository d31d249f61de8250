// Laying label overlays over the three views of a 1024 x 1024 x 100 label frame with 5000
// labels, each view 1000 x 800 pixels, against mapping the same pictures through the gray
// module's tables. Wall time: the overlay shares a picture's rows out to worker threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/buffer2d.h"
#include "mapping/gray_mapping_module.h"
#include "overlaying/basic_overlaying_module.h"

namespace {

using Rgb = qub::RGB_generic<unsigned char>;
using Labels = hyx::LabeledImage4d<unsigned short, unsigned short>;
using Module = pld::pld_BasicOverlayingModule<unsigned short, unsigned short>;

constexpr size_t kX = 1024, kY = 1024, kZ = 100;
constexpr int kW = 1000, kH = 800;

// Cells of about 32 x 32 x 20 voxels with ragged walls, numbered 1 .. 5000; one cell in ten is
// background.
std::unique_ptr<Labels> MakeLabels() {
  auto labels = std::make_unique<Labels>();
  labels->SetResolution(qub::Resolution(qub::Vector3d<float>(1.f, 1.f, 1.f)));
  labels->MakeRoom(kX, kY, kZ, 1);
  unsigned short* v = labels->GetFirstVoxelAddr(0);
  for (size_t z = 0; z < kZ; ++z)
    for (size_t y = 0; y < kY; ++y)
      for (size_t x = 0; x < kX; ++x) {
        const size_t cx = (x + (y * 7 + z * 13) % 9) / 32, cy = (y + (x * 5 + z * 3) % 7) / 32, cz = z / 20;
        const size_t cell = (cx + 33 * cy + 33 * 33 * cz) % 5000;
        *v++ = cell % 10 == 3 ? 0 : static_cast<unsigned short>(cell + 1);
      }
  return labels;
}

// The three views at a fixed cut: XY at zoom 0, XZ and YZ stretched eight times along z, so
// that all pixels lie over the image.
struct View {
  pld::pld_OverlayWindowType slice, projection;
  qub::Vector3d<size_t> size;
  qub::Vector3d<float> offset, resolution;
};
const View kViews[3] = {
    {pld::pld_OW_XY_SLICE, pld::pld_OW_XY_PROJECTION, {kW, kH, 1}, {10.f, 20.f, 50.f}, {1.f, 1.f, 1.f}},
    {pld::pld_OW_XZ_SLICE, pld::pld_OW_XZ_PROJECTION, {kW, 1, kH}, {10.f, 512.f, 0.f}, {1.f, 1.f, 8.f}},
    {pld::pld_OW_YZ_SLICE, pld::pld_OW_YZ_PROJECTION, {1, kW, kH}, {512.f, 10.f, 0.f}, {1.f, 1.f, 8.f}},
};

struct Scene {
  Module module{nullptr, MakeLabels().release(), true};
  size_t slices[3], projections[3];
  std::vector<std::unique_ptr<pld::Buffer2d<Rgb>>> pictures;

  Scene() {
    module.SetOverlaying(true);
    for (int v = 0; v < 3; ++v) {
      slices[v] = module.Buffer_Create(kViews[v].slice);
      projections[v] = module.Buffer_Create(kViews[v].projection);
      for (size_t id : {slices[v], projections[v]}) {
        module.Buffer_SetDim(id, kViews[v].size, kViews[v].offset, kViews[v].resolution);
        module.Buffer_Render(id, 0);
      }
      pictures.push_back(std::make_unique<pld::Buffer2d<Rgb>>(kW, kH));
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// A new cut in every view: dimensions set again, the slices rendered and blended.
void BM_OverlaySlices(benchmark::State& state) {
  Scene& s = TheScene();
  s.module.SetTransparency(static_cast<float>(state.range(0)) / 100.f);
  for (auto _ : state) {
    for (int v = 0; v < 3; ++v) {
      s.module.Buffer_SetDim(s.slices[v], kViews[v].size, kViews[v].offset, kViews[v].resolution);
      s.module.Buffer_Render(s.slices[v], 0);
      s.module.Overlay(s.slices[v], *s.pictures[v]);
    }
    benchmark::DoNotOptimize(s.pictures[0]->pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(BM_OverlaySlices)->Arg(0)->Arg(50)->ArgName("transparency%")->UseRealTime()->Unit(benchmark::kMillisecond);

// The cached projections copied into the views and blended.
void BM_OverlayProjections(benchmark::State& state) {
  Scene& s = TheScene();
  s.module.SetTransparency(0.5f);
  for (auto _ : state) {
    for (int v = 0; v < 3; ++v) {
      s.module.Buffer_Render(s.projections[v], 0);
      s.module.Overlay(s.projections[v], *s.pictures[v]);
    }
    benchmark::DoNotOptimize(s.pictures[0]->pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(BM_OverlayProjections)->UseRealTime()->Unit(benchmark::kMillisecond);

// Blending alone, slices rendered once.
void BM_BlendSlices(benchmark::State& state) {
  Scene& s = TheScene();
  s.module.SetTransparency(0.5f);
  for (int v = 0; v < 3; ++v) s.module.Buffer_Render(s.slices[v], 0);
  for (auto _ : state) {
    for (int v = 0; v < 3; ++v) s.module.Overlay(s.slices[v], *s.pictures[v]);
    benchmark::DoNotOptimize(s.pictures[0]->pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(BM_BlendSlices)->UseRealTime()->Unit(benchmark::kMillisecond);

// The reference: mapping three 1000 x 800 16-bit pictures to RGB.
void BM_MapThreePictures(benchmark::State& state) {
  std::vector<unsigned short> slice(size_t(kW) * kH);
  std::uint32_t r = 99;
  for (unsigned short& v : slice) {
    r = r * 1664525u + 1013904223u;
    v = static_cast<unsigned short>(r >> 16);
  }
  pld::HistogramSet<unsigned short> set;
  set.Init(0, 65535, 65536);
  pld::pld_GrayMappingModule<unsigned short> mapper(nullptr, set);
  pld::Buffer2d<Rgb> pictures[3] = {{kW, kH}, {kW, kH}, {kW, kH}};
  for (auto _ : state) {
    for (auto& picture : pictures) mapper.Map(slice.data(), picture);
    benchmark::DoNotOptimize(pictures[0].pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(BM_MapThreePictures)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
