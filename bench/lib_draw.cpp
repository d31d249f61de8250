// Repainting the three views of a 2048 x 2048 x 200 16-bit frame through the gray module: slice
// copy, mapping, orientation and bitmap, as the projection windows' paints ask for them.
// Needs a display: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdio>
#include <memory>

#include "mapping/gray_mapping_module.h"
#include "mapping/mapping_events.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_imagecanvas3d.h"
#include "gui_bench_main.h"

namespace {

using Canvas = pld::pld_ImageBrontelCanvas<unsigned short>;
constexpr pld::pld_ProjectionType kViews[3] = {pld::pld_PROJECTION_XY, pld::pld_PROJECTION_XZ, pld::pld_PROJECTION_YZ};

struct Scene {
  wxFrame* frame = nullptr;
  Canvas* canvas = nullptr;
  std::unique_ptr<pld::pld_GrayMappingModule<unsigned short>> mapper;
  wxBitmap target[3];
};

Scene& TheScene() {
  static Scene scene;
  if (scene.canvas) return scene;
  auto* image = new hyx::Image4d<unsigned short>();
  image->MakeRoom(2048, 2048, 200, 1);
  unsigned short* v = image->GetFirstVoxelAddr(0);
  for (int z = 0; z < 200; ++z)
    for (int y = 0; y < 2048; ++y)
      for (int x = 0; x < 2048; ++x) *v++ = static_cast<unsigned short>(x * 7 + y * 13 + z * 101);
  pld::HistogramSet<unsigned short> set;
  set.Init(0, 65535, 65536);
  scene.mapper = std::make_unique<pld::pld_GrayMappingModule<unsigned short>>(nullptr, set);
  scene.frame = new wxFrame(nullptr, wxID_ANY, "draw", wxPoint(0, 0), wxSize(1400, 1100));
  scene.canvas =
      new Canvas(scene.frame, *scene.mapper, image, true, wxID_ANY, wxDefaultPosition, scene.frame->GetClientSize());
  scene.frame->Show();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
  return scene;
}

// Window client sizes: the layout of a canvas whose XY window is 1000 x 800 (the z extent is
// 200 pixels at zoom 0), or every window 1000 x 800.
void SetWindows(Scene& s, bool allFull) {
  const wxSize sizes[3] = {wxSize(1000, 800), allFull ? wxSize(1000, 800) : wxSize(1000, 200),
                           allFull ? wxSize(1000, 800) : wxSize(200, 800)};
  for (int v = 0; v < 3; ++v) {
    s.canvas->GetDrWin(kViews[v])->SetClientSize(sizes[v]);
    s.target[v] = wxBitmap(sizes[v].x, sizes[v].y, 24);
  }
}

void DrawAll(Scene& s) {
  for (int v = 0; v < 3; ++v) {
    wxMemoryDC dc(s.target[v]);
    s.canvas->Draw(dc, kViews[v]);
  }
}

void BM_RepaintAllViews(benchmark::State& state) {
  Scene& s = TheScene();
  SetWindows(s, state.range(0) != 0);
  for (auto _ : state) {
    s.canvas->OnVis3dChange(pld::pld_PROJECTION_ALL);
    DrawAll(s);
  }
}
BENCHMARK(BM_RepaintAllViews)->Arg(0)->Arg(1)->ArgName("allFull")->Unit(benchmark::kMillisecond);

void BM_RepaintAfterCutAlongZ(benchmark::State& state) {
  Scene& s = TheScene();
  SetWindows(s, state.range(0) != 0);
  s.canvas->OnVis3dChange(pld::pld_PROJECTION_ALL);
  DrawAll(s);
  for (auto _ : state) {
    s.canvas->OnCutChange(pld::pld_PROJECTION_XY);  // a depth step in the XY window
    DrawAll(s);
  }
}
BENCHMARK(BM_RepaintAfterCutAlongZ)->Arg(0)->Arg(1)->ArgName("allFull")->Unit(benchmark::kMillisecond);

void BM_RepaintAfterMappingChange(benchmark::State& state) {
  Scene& s = TheScene();
  SetWindows(s, false);
  s.canvas->OnVis3dChange(pld::pld_PROJECTION_ALL);
  DrawAll(s);
  pld::pld_MappingEvent preview(false);
  for (auto _ : state) {
    s.canvas->MappingChanged(preview);
    DrawAll(s);
  }
}
BENCHMARK(BM_RepaintAfterMappingChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return pldbench::RunGuiBenchmarks(argc, argv); }
