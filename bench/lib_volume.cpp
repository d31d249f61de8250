// The volume view: one paint of a 256^3 volume (default view and rotated), the hand-over of a
// 512 x 512 x 64 16-bit frame from a viewer canvas (map, bordered RGBA bytes, upload), the
// alpha brick scan that is part of it, and the draw of 300 label meshes. Needs a display with
// OpenGL: run under xvfb-run.
#include "volume/vol3D_canvas.h"  // first: GLEW before any GL header

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <vector>

#include "mapping/gray_mapping_module.h"
#include "model/isosurface_builder.h"
#include "viewer/pld_imagecanvas3d.h"
#include "viewer/volume_handover.h"
#include "volume/vol3D_frame.h"
#include "volume/vol3D_slice_cull.h"
#include "volume/vol3D_view_state.h"
#include "gui_bench_main.h"

namespace {

using RGB = qub::RGB_generic<unsigned char>;

void Pump(int rounds) {
  for (int i = 0; i < rounds; ++i) wxTheApp->Yield(true);
}

// CPU time of the whole process (the renderer's threads included), in ms.
double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
         (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) * 1e-3;
}

// Frames per second, and the CPU time of all threads per call: the renderer runs on every core,
// so on a busy machine the wall time says little; the CPU time divided by the core count is
// what an idle machine would show.
void AddRate(benchmark::State& state, double cpuMsBefore) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_ms_all"] = (ProcessCpuMs() - cpuMsBefore) / double(state.iterations());
}

// A volume view as the viewer opens it (600 x 600).
pld::vol3D_VolVisFrame* OpenView() {
  auto* view = new pld::vol3D_VolVisFrame(nullptr, -1, "Volume visualization", wxDefaultPosition, wxSize(600, 600));
  if (!view->InitView()) {
    std::fprintf(stderr, "no OpenGL\n");
    std::exit(2);
  }
  view->ResetView();
  Pump(20);
  view->GetCanvas()->SetupProjection();
  return view;
}

// n^3 voxels of blurred balls of different brightness over a dim gradient, as gray colours.
std::vector<RGB> Balls(size_t n) {
  std::vector<float> v(n * n * n);
  for (size_t z = 0; z < n; ++z)
    for (size_t y = 0; y < n; ++y)
      for (size_t x = 0; x < n; ++x) v[(z * n + y) * n + x] = 20.f + 40.f * float(x + y) / float(2 * n);
  std::mt19937 rng(5);
  for (int b = 0; b < 40; ++b) {
    const float r = float(n) * (0.04f + 0.08f * float(rng() % 100) / 100.f);
    const float cx = float(rng() % n), cy = float(rng() % n), cz = float(rng() % n);
    const float peak = 120.f + float(rng() % 135);
    const int lo[3] = {int(cx - 2 * r), int(cy - 2 * r), int(cz - 2 * r)};
    for (int z = std::max(0, lo[2]); z < std::min(int(n), int(cz + 2 * r)); ++z)
      for (int y = std::max(0, lo[1]); y < std::min(int(n), int(cy + 2 * r)); ++y)
        for (int x = std::max(0, lo[0]); x < std::min(int(n), int(cx + 2 * r)); ++x) {
          const float d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz)) / (r * r);
          float& t = v[(size_t(z) * n + size_t(y)) * n + size_t(x)];
          t = std::max(t, peak * std::exp(-d2));
        }
  }
  std::vector<RGB> rgb(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const auto c = (unsigned char)std::min(255.f, v[i]);
    rgb[i] = RGB(c, c, c);
  }
  return rgb;
}

struct PaintScene {
  pld::vol3D_VolVisFrame* view = nullptr;
};

PaintScene& ThePaintScene() {
  static PaintScene s;
  if (s.view) return s;
  s.view = OpenView();
  const size_t n = 256;
  const std::vector<RGB> rgb = Balls(n);
  std::vector<unsigned char> volume(4 * (n + 2) * (n + 2) * (n + 2));
  pld::pld_FillVolume(rgb.data(), {n, n, n}, volume.data());
  s.view->SetVolumeData(volume.data(), {n + 2, n + 2, n + 2}, pld::vol3D_VolumeAspect({n, n, n}, {1, 1, 1}));
  if (!s.view->HasVolume()) {
    std::fprintf(stderr, "volume refused\n");
    std::exit(2);
  }
  return s;
}

// What the paint handler does, waited for.
void Paint(pld::vol3D_VolVisCanvas* c) {
  c->Render();
  c->SwapBuffers();
  glFinish();
}

void BM_PaintVolume256(benchmark::State& state) {
  PaintScene& s = ThePaintScene();
  pld::vol3D_VolVisCanvas* c = s.view->GetCanvas();
  c->ResetView();
  if (state.range(0)) {  // oblique: the box's corners stick out of the slice stack
    const float dir[3] = {0.5f, -0.5f, 0.70710678f}, up[3] = {0, 0.81649658f, 0.57735027f};
    c->View().SetViewDirection(-5, dir, up);
  }
  c->Snapshot();  // makes the context current
  const double cpu = ProcessCpuMs();
  for (auto _ : state) Paint(c);
  AddRate(state, cpu);
}
BENCHMARK(BM_PaintVolume256)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("rotated")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

// The hand-over as a viewer runs it on a time-point change: the gray module maps the frame.
using Canvas = pld::pld_ImageBrontelCanvas<unsigned short>;
struct HandOverCanvas : Canvas {
  using Canvas::Canvas;
  using Canvas::UpdateVolVis;
};

void BM_HandOver512x512x64(benchmark::State& state) {
  auto* image = new hyx::Image4d<unsigned short>();
  image->MakeRoom(512, 512, 64, 1);
  unsigned short* v = image->GetFirstVoxelAddr(0);
  for (int z = 0; z < 64; ++z)
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) *v++ = static_cast<unsigned short>(x * 37 + y * 13 + z * 1001);
  pld::HistogramSet<unsigned short> set;
  set.Init(0, 65535, 65536);
  pld::pld_GrayMappingModule<unsigned short> mapper(nullptr, set);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(0, 0), wxSize(700, 700));
  auto* canvas = new HandOverCanvas(frame, mapper, image, true, wxID_ANY, wxDefaultPosition, frame->GetClientSize());
  frame->Show();
  Pump(20);
  canvas->ShowVolVis(wxIconBundle());
  Pump(20);
  if (!canvas->GetVolVisFrame() || !canvas->GetVolVisFrame()->HasVolume()) {
    state.SkipWithError("no volume view");
    return;
  }
  const double cpu = ProcessCpuMs();
  for (auto _ : state) canvas->UpdateVolVis();
  AddRate(state, cpu);
  state.SetItemsProcessed(int64_t(state.iterations()) * 512 * 512 * 64);
  frame->Destroy();
  Pump(20);
}
BENCHMARK(BM_HandOver512x512x64)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The brick maxima of alpha that the view takes from every upload, alone: part of the hand-over,
// which hands the volume over one slice at a time (so the slice is in the cache).
void BM_AlphaBricks514x514x66(benchmark::State& state) {
  const qub::Vector3d<size_t> size(514, 514, 66);
  std::vector<unsigned char> slice(4 * size.x * size.y);
  std::mt19937 rng(1);
  for (auto& b : slice) b = (unsigned char)rng();
  pld::vol3D_AlphaBricks bricks;
  for (auto _ : state) {
    bricks.Reset(size);
    for (size_t z = 0; z < size.z; ++z) bricks.AddSlice(z, slice.data());
    benchmark::DoNotOptimize(bricks);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(size.x * size.y * size.z));
}
BENCHMARK(BM_AlphaBricks514x514x66)->Unit(benchmark::kMillisecond);

// 300 labelled balls in 256 x 256 x 64 voxels, drawn lit over a transparent volume; the slice
// stack is off, so the figure is the meshes (and the clear).
void BM_DrawMeshes300(benchmark::State& state) {
  static pld::vol3D_VolVisFrame* view = OpenView();
  const size_t sx = 256, sy = 256, sz = 64;
  std::vector<unsigned short> labels(sx * sy * sz, 0);
  std::mt19937 rng(3);
  for (int l = 1; l <= 300; ++l) {
    const int r = 4 + int(rng() % 13);
    const int cx = int(rng() % sx), cy = int(rng() % sy), cz = int(rng() % sz);
    for (int z = std::max(0, cz - r); z < std::min(int(sz), cz + r + 1); ++z)
      for (int y = std::max(0, cy - r); y < std::min(int(sy), cy + r + 1); ++y)
        for (int x = std::max(0, cx - r); x < std::min(int(sx), cx + r + 1); ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r)
            labels[(size_t(z) * sy + y) * sx + x] = (unsigned short)l;
  }
  std::vector<bool> present(65536, false);
  for (unsigned short l : labels) present[l] = true;
  pld::vol3D_IsosurfaceBuilder::LabelIndex index;
  size_t k = 0;
  for (int l = 1; l < 65536; ++l)
    if (present[l]) index[(unsigned short)l] = k++;
  const qub::Vector3d<size_t> n(sx, sy, sz);
  const qub::Vector3d<float> res(1, 1, 0.5f);
  const auto place = pld::vol3D_PlaceSurfaces(n, res);
  pld::vol3D_IsosurfaceBuilder b;
  b.Build(labels.data(), index, sx, sy, sz, place.voxel[0], place.voxel[1], place.voxel[2]);
  size_t triangles = 0;
  for (const auto& m : b.GetMeshes()) triangles += m.GetTriangleCount();
  const std::vector<unsigned char> clear(4 * (sx + 2) * (sy + 2) * (sz + 2), 0);
  view->SetVolumeData(clear.data(), {sx + 2, sy + 2, sz + 2}, pld::vol3D_VolumeAspect(n, res));
  view->SetIsosurfaces(b.GetMeshes(), place.translation);
  std::vector<RGB> colours;
  for (int i = 0; i < 16; ++i) colours.emplace_back((unsigned char)(40 + 13 * i), (unsigned char)(255 - 9 * i), 128);
  view->SetIsosurfaceColours(true, colours);
  pld::vol3D_VolVisCanvas* c = view->GetCanvas();
  c->View().numSlices = 0;
  c->Snapshot();
  const double cpu = ProcessCpuMs();
  for (auto _ : state) Paint(c);
  AddRate(state, cpu);
  state.counters["meshes"] = double(b.GetMeshes().size());
  state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_DrawMeshes300)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return pldbench::RunGuiBenchmarks(argc, argv); }
