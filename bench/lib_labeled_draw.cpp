// A playback step of a 512 x 512 x 64 16-bit series with all three views shown: the time point
// moves and every view is taken, mapped and drawn again, without labels and with 2000 labels laid
// over it; and the label surfaces built for a shown volume view at a time change.
// Needs a display: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/init.h>

#include <cstdio>
#include <memory>

#include "mapping/gray_mapping_module.h"
#include "overlaying/basic_overlaying_module.h"
#include "overlaying/overlaying_events.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_imagecanvas3d.h"
#include "viewer/pld_labeledcanvas3d.h"
#include "volume/vol3D_frame.h"
#include "gui_bench_main.h"

namespace {

using Labels = hyx::LabeledImage4d<unsigned short, unsigned short>;
using Plain = pld::pld_ImageBrontelCanvas<unsigned short>;
using Labeled = pld::pld_LabeledImageBrontelCanvas<unsigned short, unsigned short, unsigned short>;
constexpr pld::pld_ProjectionType kViews[3] = {pld::pld_PROJECTION_XY, pld::pld_PROJECTION_XZ, pld::pld_PROJECTION_YZ};
// Two time points are enough for Step to alternate between them. The z extent of 64 sets the short
// side of the XZ and YZ windows.
constexpr size_t kX = 512, kY = 512, kZ = 64, kT = 2;

// Each voxel is x*7 + y*13 + z*101 + t*977, cut to 16 bits by the cast. The t term makes the two
// time points differ at every voxel, so each step changes what all three views show.
hyx::Image4d<unsigned short>* MakeImage() {
  auto* image = new hyx::Image4d<unsigned short>();
  image->MakeRoom(kX, kY, kZ, kT);
  for (size_t t = 0; t < kT; ++t) {
    unsigned short* v = image->GetFirstVoxelAddr(t);
    for (size_t z = 0; z < kZ; ++z)
      for (size_t y = 0; y < kY; ++y)
        for (size_t x = 0; x < kX; ++x) *v++ = static_cast<unsigned short>(x * 7 + y * 13 + z * 101 + t * 977);
  }
  return image;
}

// 20 x 20 x 5 boxes of 20 x 20 x 10 voxels, labels 1 .. 2000, moved by t voxels along x.
Labels* MakeLabels() {
  auto* labels = new Labels();
  labels->MakeRoom(kX, kY, kZ, kT);
  for (size_t t = 0; t < kT; ++t) {
    auto* frame = labels->GetImage(t);
    unsigned short* v = frame->GetFirstVoxelAddr();
    for (size_t z = 0; z < kZ; ++z)
      for (size_t y = 0; y < kY; ++y)
        for (size_t x = 0; x < kX; ++x) {
          // Boxes sit on a 25-voxel pitch in x and y and a 12-voxel pitch in z, and only the first
          // 20, 20 and 10 voxels of each pitch are filled. Twenty boxes across cover 500 of the
          // 512 columns, and five layers cover 60 of the 64 planes. For example, bx=19, by=19,
          // bz=4 gives label 1+19+380+1600 = 2000, the highest. At t=1 the test uses x+1, so every
          // box starts one voxel lower in x.
          const size_t bx = (x + t) / 25, by = y / 25, bz = z / 12;
          const bool in = bx < 20 && by < 20 && bz < 5 && (x + t) % 25 < 20 && y % 25 < 20 && z % 12 < 10;
          *v++ = in ? static_cast<unsigned short>(1 + bx + 20 * by + 400 * bz) : 0;
        }
    for (unsigned short l = 1; l <= 2000; ++l) frame->GetComponents()[l];
  }
  return labels;
}

// There is one scene for each variant, built once and kept for the whole run. The target bitmaps
// match the sizes given to the three windows.
struct Scene {
  wxFrame* frame = nullptr;
  pld::pld_ImageBrontelCanvas<unsigned short>* canvas = nullptr;
  std::unique_ptr<pld::pld_GrayMappingModule<unsigned short>> mapper;
  std::unique_ptr<pld::pld_BasicOverlayingModule<unsigned short, unsigned short>> overlay;
  wxBitmap target[3];
  int time = 0;
};

// The bool picks scenes[0] for plain and scenes[1] for labeled. A non-null canvas marks a scene
// that is already built, so only the first call per variant creates windows.
Scene& TheScene(bool labeled) {
  static Scene scenes[2];
  Scene& scene = scenes[labeled];
  if (scene.canvas) return scene;
  pld::HistogramSet<unsigned short> set;
  set.Init(0, 65535, 65536);
  scene.mapper = std::make_unique<pld::pld_GrayMappingModule<unsigned short>>(nullptr, set);
  scene.frame = new wxFrame(nullptr, wxID_ANY, "draw", wxPoint(0, 0), wxSize(1000, 1000));
  if (labeled) {
    scene.overlay = std::make_unique<pld::pld_BasicOverlayingModule<unsigned short, unsigned short>>(
        scene.frame, MakeLabels(), true);
    scene.overlay->SetOverlaying(true);
    scene.canvas = new Labeled(scene.frame, *scene.mapper, *scene.overlay, MakeImage(), true, wxID_ANY,
                               wxDefaultPosition, scene.frame->GetClientSize());
  } else {
    scene.canvas = new Plain(scene.frame, *scene.mapper, MakeImage(), true, wxID_ANY, wxDefaultPosition,
                             scene.frame->GetClientSize());
  }
  scene.frame->Show();
  // Yielding lets the frame come up before the views' windows are resized.
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
  // Client sizes follow the stack's extents: XY is 512 x 512, XZ is 512 x 64 and YZ is 64 x 512.
  const wxSize sizes[3] = {wxSize(kX, kY), wxSize(kX, kZ), wxSize(kZ, kY)};
  for (int v = 0; v < 3; ++v) {
    scene.canvas->GetDrWin(kViews[v])->SetClientSize(sizes[v]);
    scene.target[v] = wxBitmap(sizes[v].x, sizes[v].y, 24);
  }
  return scene;
}

void DrawAll(Scene& s) {
  for (int v = 0; v < 3; ++v) {
    // Each memory DC draws into the bitmap of its own view.
    wxMemoryDC dc(s.target[v]);
    s.canvas->Draw(dc, kViews[v]);
  }
}

void Step(Scene& s) {
  // The time alternates 0, 1, 0, … A range whose two ends are equal, such as (1, 1), selects that
  // single time point.
  s.time = 1 - s.time;
  hyx::ImageIterator it = s.canvas->GetImageIterator();
  it.SetRange(s.time, s.time);
  s.canvas->UpdateImageIterator(it);  // the time change
}

// The untimed first draw keeps the first render of the views out of the timed steps.
void BM_PlaybackStep(benchmark::State& state) {
  Scene& s = TheScene(state.range(0) != 0);
  DrawAll(s);
  for (auto _ : state) {
    Step(s);
    DrawAll(s);
  }
}
BENCHMARK(BM_PlaybackStep)->Arg(0)->Arg(1)->ArgName("labels")->Unit(benchmark::kMillisecond);

// The time change alone with the volume view shown: volume hand-over and label surfaces.
void BM_TimeChangeWithVolumeView(benchmark::State& state) {
  Scene& s = TheScene(true);
  // The labeled scene is reused with its volume view opened. Without an OpenGL view the benchmark
  // is skipped.
  s.canvas->ShowVolVis(wxIconBundle());
  if (!s.canvas->GetVolVisFrame()) {
    state.SkipWithError("no OpenGL volume view");
    return;
  }
  for (auto _ : state) Step(s);
  s.canvas->GetVolVisFrame()->Hide();
}
// A fixed count of four, because each time change with the volume view shown rebuilds the label
// surfaces.
BENCHMARK(BM_TimeChangeWithVolumeView)->Unit(benchmark::kMillisecond)->Iterations(4);

// The label surfaces alone (2000 meshes).
void BM_SurfaceRebuild(benchmark::State& state) {
  Scene& s = TheScene(true);
  s.canvas->ShowVolVis(wxIconBundle());
  if (!s.canvas->GetVolVisFrame()) {
    state.SkipWithError("no OpenGL volume view");
    return;
  }
  // TheScene(true) always builds a Labeled canvas, and this cast relies on that.
  auto* labeled = static_cast<Labeled*>(s.canvas);
  for (auto _ : state) labeled->UpdateIsosurface();
  s.canvas->GetVolVisFrame()->Hide();
}
BENCHMARK(BM_SurfaceRebuild)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) { return pldbench::RunGuiBenchmarks(argc, argv); }
