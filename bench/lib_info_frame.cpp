// Pointer moves over a viewer with its info frame shown, plain and with labels: each move is real
// pointer motion, waited on until the readout shows it and the display has drawn everything it
// caused. Beside this program's time, the counters give what a move costs the display server:
// the requests sent to it and, when the server runs on this machine, its processor time.
// Needs a display: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "gui_bench_main.h"
#include "gui_test.h"
#include "model/pld_image4d.h"
#include "model/pld_labeledimage4d.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_canvas.h"
#include "viewer/pld_factories.h"
#include "viewer/pld_labeled_factories.h"
#include "wdr/info_wdr.h"

namespace {

constexpr size_t kX = 256, kY = 256, kZ = 40;

hyx::Image4d<unsigned char>* MakeImage() {
  auto* image = new hyx::Image4d<unsigned char>();
  image->MakeRoom(kX, kY, kZ, 1);
  unsigned char* v = image->GetFirstVoxelAddr(0);
  for (size_t z = 0; z < kZ; ++z)
    for (size_t y = 0; y < kY; ++y)
      for (size_t x = 0; x < kX; ++x) *v++ = static_cast<unsigned char>(x + 3 * y + 7 * z);
  image->UpdateMinMaxValues();
  return image;
}

pld::pld_BrontelFrame* MakeViewer(bool labeled) {
  hyx::Image4d<unsigned char>* image = MakeImage();
  if (!labeled) return pld::pld_CreateImage3dFrame(image, true, nullptr, wxID_ANY, "info");
  auto* labels = new hyx::LabeledImage4d<unsigned short, unsigned short>(false, &image->GetOffset(),
                                                                         &image->GetResolution());
  labels->MakeRoom(kX, kY, kZ, 1);
  for (size_t i = 0; i < kX * kY * kZ; ++i) labels->SetVoxel(i, 0, static_cast<unsigned short>(1 + i % 5));
  for (unsigned short l = 1; l <= 5; ++l) labels->GetImage(0)->GetComponents()[l];
  return pld::pld_CreateLabeledImage3dFrame(image, labels, true, true, nullptr, wxID_ANY, "info");
}

// The display server's processor time in microseconds, when it runs here: the process of an X
// server whose arguments name this display.
class ServerClock {
 public:
  ServerClock() {
    const char* display = std::getenv("DISPLAY");
    if (!display || display[0] != ':') return;
    const std::string name = std::string(display).substr(0, std::string(display).find('.'));
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    while (dirent* e = proc ? readdir(proc.get()) : nullptr) {
      std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
      const std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string program = cmd.substr(0, cmd.find('\0'));
      const std::string base = program.substr(program.rfind('/') + 1);
      if (base.empty() || base[0] != 'X' || cmd.find(std::string(1, '\0') + name + '\0') == std::string::npos) continue;
      m_stat = std::string("/proc/") + e->d_name + "/stat";
      return;
    }
  }
  bool Found() const { return !m_stat.empty(); }
  double Micros() const {
    std::ifstream in(m_stat);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return 0;
    // After the name: state, then 10 fields before utime and stime.
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(s.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
      return 0;
    return double(utime + stime) * 1e6 / double(sysconf(_SC_CLK_TCK));
  }

 private:
  std::string m_stat;
};

// Requests sent to the display so far, on the toolkit's own connection.
unsigned long RequestsSent() {
  static const auto defaultDisplay = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  static const auto xdisplay = reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
  static const auto next = reinterpret_cast<unsigned long (*)(void*)>(dlsym(RTLD_DEFAULT, "XNextRequest"));
  if (!defaultDisplay || !xdisplay || !next || !defaultDisplay()) return 0;
  return next(xdisplay(defaultDisplay()));
}

// One move: the pointer walks along the XY view's diagonal over the image, so the readout's
// texts change at every step. Without the info frame (info:0) the same walk gives what the moves
// cost without it, this program's waiting included; the difference is the frame's.
void BM_PointerMoveWithInfoFrame(benchmark::State& state) {
  std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
  wxEventLoopActivator activate(loop.get());
  const bool shown = state.range(1) != 0;
  pld::pld_BrontelFrame* frame = MakeViewer(state.range(0) != 0);
  frame->Show();
  pld::pld_BrontelCanvas* canvas = frame->GetCanvas();
  canvas->InfoFrame_Show(true);
  wxWindow* info = canvas->InfoFrame_Get();
  if (!pldtest::PumpUntilOnScreen(frame) || !pldtest::PumpUntilOnScreen(info)) {
    state.SkipWithError("the viewer did not come up");
    return;
  }
  pld::pld_DrWin3d* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
  const int steps = std::min(xy->GetClientSize().x, xy->GetClientSize().y) - 2;
  wxWindow* position = info->FindWindow(pld::ID_INFO_POSITION_UM);
  if (!shown) canvas->InfoFrame_Show(false);
  // Off the walk: a pointer left on it by an earlier run would not move at the first step.
  pldtest::MovePointer(xy->ClientToScreen(wxPoint(0, 0)));
  const ServerClock server;
  int step = 0;
  double serverMicros = 0;
  unsigned long requests = 0;
  for (auto _ : state) {
    const unsigned long sentBefore = RequestsSent();
    const double serverBefore = server.Found() ? server.Micros() : 0;
    const wxString before = position->GetLabel();
    const wxPoint to = xy->ClientToScreen(wxPoint(1 + step, 1 + step));
    step = (step + 1) % steps;
    if (!pldtest::MovePointer(to) || (shown && !pldtest::PumpUntil([&] { return position->GetLabel() != before; }))) {
      state.SkipWithError("the readout did not follow the pointer");
      break;
    }
    pldtest::PumpUntilIdle();
    requests += RequestsSent() - sentBefore;
    if (server.Found()) serverMicros += server.Micros() - serverBefore;
  }
  state.counters["x_requests"] = benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
  if (server.Found())
    state.counters["x_server_us"] = benchmark::Counter(serverMicros, benchmark::Counter::kAvgIterations);
  frame->Destroy();
  pldtest::PumpUntilIdle();
}
BENCHMARK(BM_PointerMoveWithInfoFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"labeled", "info"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return pldbench::RunGuiBenchmarks(argc, argv); }
