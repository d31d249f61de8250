// What opening the volume view of a large stack costs, beside the slice views' first picture
// (lib_open_steps): a viewer over a 16-bit stack, its View menu's volume command, until the view
// holds the volume. Reports the wall time and the resident memory the build adds at its peak
// (the stack itself excluded). PLD_VOLUME_STACK=XxYxZ sets the stack's size (default 1024 x
// 1024 x 400, 800 MiB). Needs a display with OpenGL: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "gui_bench_main.h"
#include "peak_memory.h"
#include "viewer/pld_canvas.h"
#include "viewer/pld_factories.h"
#include "viewer/pld_frame.h"
#include "volume/vol3D_frame.h"

namespace {

qub::Vector3d<size_t> StackSize() {
  unsigned long x = 1024, y = 1024, z = 400;
  if (const char* s = std::getenv("PLD_VOLUME_STACK")) std::sscanf(s, "%lux%lux%lu", &x, &y, &z);
  return {x, y, z};
}

// Dim noise with brighter blobs, as a fluorescence stack looks: most voxels faint, some opaque.
hyx::Image4d<unsigned short>* MakeStack(const qub::Vector3d<size_t>& n) {
  auto* image = new hyx::Image4d<unsigned short>();
  image->MakeRoom(n, 1);
  unsigned short* v = image->GetFirstVoxelAddr(0);
  std::minstd_rand rng(7);
  for (size_t z = 0; z < n.z; ++z)
    for (size_t y = 0; y < n.y; ++y)
      for (size_t x = 0; x < n.x; ++x) {
        const bool blob = ((x / 64 + y / 64 + z / 16) % 5) == 0;
        *v++ = static_cast<unsigned short>((blob ? 20000 : 800) + rng() % 1500);
      }
  return image;
}

// Waits, with events flowing, until the view holds a volume or gives up.
bool PumpUntilVolume(pld::pld_BrontelCanvas* canvas) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < end) {
    pld::vol3D_VolVisFrame* view = canvas->GetVolVisFrame();
    if (view && view->HasVolume()) return true;
    wxTheApp->Yield(true);
  }
  return false;
}

void BM_OpenVolumeView(benchmark::State& state) {
  const qub::Vector3d<size_t> n = StackSize();
  pld::pld_BrontelFrame* viewer =
      pld::pld_CreateImage3dFrame(MakeStack(n), true, nullptr, wxID_ANY, "viewer", wxPoint(0, 0));
  viewer->Show();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
  pld::pld_BrontelCanvas* canvas = viewer->GetCanvas();
  long long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    const long long before = pld::test::StatusBytes("VmRSS");
    pld::test::ResetPeak();
    state.ResumeTiming();
    canvas->ShowVolVis(wxIconBundle());
    if (!PumpUntilVolume(canvas)) {
      state.SkipWithError("the volume view holds no volume");
      break;
    }
    state.PauseTiming();
    const long long added = pld::test::StatusBytes("VmHWM") - before;
    if (added > peak) peak = added;
    // A fresh view for the next round: the first open allocates the texture.
    if (pld::vol3D_VolVisFrame* view = canvas->GetVolVisFrame()) view->Close(true);
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    state.ResumeTiming();
  }
  state.counters["peak_added_MiB"] = double(peak) / (1 << 20);
  state.counters["stack_MiB"] = double(n.x * n.y * n.z * 2) / (1 << 20);
  viewer->Destroy();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
}
BENCHMARK(BM_OpenVolumeView)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The view logs its driver when it starts; a log window would stop the run at exit.
  return pldbench::RunGuiBenchmarks(argc, argv, [] { wxLog::SetActiveTarget(new wxLogStderr); });
}
