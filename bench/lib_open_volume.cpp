// What opening the volume view of a large stack costs, beside the slice views' first picture
// (lib_open_steps): a viewer over the stack, its View menu's volume command, until the view holds
// the volume. Reports the wall time and the resident memory the view adds at its peak (the stack
// itself excluded), for a 16-bit stack in gray and an 8-bit RGB stack in colour. The event loop
// is active, as in the program, so the windows paint while the volume is built.
// PLD_VOLUME_STACK=XxYxZ sets the stacks' size (default 1024 x 1024 x 400: 800 MiB at 16 bits).
// Needs a display with OpenGL: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/iconbndl.h>
#include <wx/window.h>

#include <algorithm>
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

using RGB8 = qub::RGB_generic<unsigned char>;

qub::Vector3d<size_t> StackSize() {
  unsigned long x = 1024, y = 1024, z = 400;
  if (const char* s = std::getenv("PLD_VOLUME_STACK")) std::sscanf(s, "%lux%lux%lu", &x, &y, &z);
  return {x, y, z};
}

// Dim noise with brighter blobs, as a fluorescence stack looks: most voxels faint, some opaque.
template <class T>
T StackVoxel(size_t x, size_t y, size_t z, unsigned noise);
template <>
unsigned short StackVoxel(size_t x, size_t y, size_t z, unsigned noise) {
  const bool blob = ((x / 64 + y / 64 + z / 16) % 5) == 0;
  return static_cast<unsigned short>((blob ? 20000 : 800) + noise % 1500);
}
template <>
RGB8 StackVoxel(size_t x, size_t y, size_t z, unsigned noise) {
  const unsigned char g = (unsigned char)(StackVoxel<unsigned short>(x, y, z, noise) >> 8);
  return RGB8(g, (unsigned char)(g / 2 + (noise & 15)), (unsigned char)(255 - g));
}

template <class T>
hyx::Image4d<T>* MakeStack(const qub::Vector3d<size_t>& n) {
  auto* image = new hyx::Image4d<T>();
  image->MakeRoom(n, 1);
  T* v = image->GetFirstVoxelAddr(0);
  std::minstd_rand rng(7);
  for (size_t z = 0; z < n.z; ++z)
    for (size_t y = 0; y < n.y; ++y)
      for (size_t x = 0; x < n.x; ++x) *v++ = StackVoxel<T>(x, y, z, unsigned(rng()));
  return image;
}

void Pump() {
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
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

template <class T>
void OpenVolumeView(benchmark::State& state) {
  wxEventLoop loop;
  wxEventLoopActivator active(&loop);
  const qub::Vector3d<size_t> n = StackSize();
  pld::pld_BrontelFrame* viewer =
      pld::pld_CreateImage3dFrame(MakeStack<T>(n), true, nullptr, wxID_ANY, "viewer", wxPoint(0, 0));
  viewer->Show();
  Pump();
  pld::pld_BrontelCanvas* canvas = viewer->GetCanvas();
  long long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Pump();
    const long long before = pld::test::StatusBytes("VmRSS");
    pld::test::ResetPeak();
    state.ResumeTiming();
    canvas->ShowVolVis(wxIconBundle());
    if (!PumpUntilVolume(canvas)) {
      state.SkipWithError("the volume view holds no volume");
      break;
    }
    state.PauseTiming();
    peak = std::max(peak, pld::test::StatusBytes("VmHWM") - before);
    // A new view for the next round: the first open sets the texture up.
    if (pld::vol3D_VolVisFrame* view = canvas->GetVolVisFrame()) view->Close(true);
    Pump();
    state.ResumeTiming();
  }
  state.counters["peak_added_MiB"] = double(peak) / (1 << 20);
  state.counters["stack_MiB"] = double(n.x * n.y * n.z * sizeof(T)) / (1 << 20);
  viewer->Destroy();
  Pump();
}

void BM_OpenVolumeView_Gray16(benchmark::State& state) { OpenVolumeView<unsigned short>(state); }
void BM_OpenVolumeView_Rgb8(benchmark::State& state) { OpenVolumeView<RGB8>(state); }
BENCHMARK(BM_OpenVolumeView_Gray16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenVolumeView_Rgb8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return pldbench::RunGuiBenchmarks(argc, argv); }
