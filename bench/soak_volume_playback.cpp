// Playback rate with the volume view shown: the sample series (tools/make_sample) plays at 10
// frames per second in loop mode while the volume view is open, and the time points actually
// shown are counted over a stretch of seconds. Not a test: run it by hand under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/release/bench/bench_soak_volume_playback
//   build/release/sample 30
// (folder of blobs_t*.tif, seconds). Prints the time points per second, the slice repaints
// and the volume-view paints per second.
#include "volume/vol3D_canvas.h"  // first: GLEW before any GL header

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>

#include "base/command_ids.h"
#include "viewer/pld_factories.h"
#include "viewer/pld_frame.h"
#include "viewer/pld_imagecanvas3d.h"
#include "volume/vol3D_frame.h"

namespace {

using Ids = pld::pld_CommandIds;
using Canvas = pld::pld_ImageBrontelCanvas<unsigned short>;

class PlaybackApp : public wxApp {
 public:
  bool OnInit() override {
    wxLog::SetActiveTarget(new wxLogStderr);
    const wxString folder = argc > 1 ? argv[1] : wxString("build/release/sample");
    seconds = argc > 2 ? std::atoi(argv[2].mb_str()) : 30;
    wxArrayString names;
    wxDir::GetAllFiles(folder, &names, "blobs_t*.tif", wxDIR_FILES);
    names.Sort();
    if (names.empty() || seconds <= 0) {
      std::fprintf(stderr, "usage: soak_volume_playback <folder of blobs_t*.tif> [seconds]\n");
      return false;
    }
    auto* image = new hyx::Image4d<unsigned short>();
    image->ReadSequence(names);
    frame = pld::pld_CreateImage3dFrame(image, true, nullptr, wxID_ANY, names[0]);
    frame->Show();
    canvas = dynamic_cast<Canvas*>(frame->GetCanvas());
    Command(Ids::ID_VOLUME_VIEW);
    pld::vol3D_VolVisFrame* view = canvas ? canvas->GetVolVisFrame() : nullptr;
    if (!view) {
      std::fprintf(stderr, "no volume view\n");
      return false;
    }
    view->GetCanvas()->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
      ++volumePaints;
      e.Skip();
    });
    Command(Ids::ID_LOOP_MODE);
    for (int fps = 1; fps < 10; ++fps) Command(Ids::ID_INCREASE_SPEED);
    Command(Ids::ID_BROWSE_FORWARD);
    // A few seconds to settle before counting.
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
    timer.StartOnce(3000);
    return true;
  }

 private:
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->GetEventHandler()->ProcessEvent(event);
  }

  void Step() {
    const pld::pld_DrawCounters& c = canvas->GetDrawCounters();
    if (!counting) {
      counting = true;
      startChanges = c.timeChanges;
      startMaps = c.maps[0];
      startPaints = volumePaints;
      watch.Start();
      timer.StartOnce(seconds * 1000);
      return;
    }
    const double s = watch.Time() / 1000.0;
    std::printf("%.1f s: %.2f time points/s, %.2f XY repaints/s, %.2f volume paints/s, %zu top-level windows\n", s,
                double(c.timeChanges - startChanges) / s, double(c.maps[0] - startMaps) / s,
                double(volumePaints - startPaints) / s, wxTopLevelWindows.size());
    std::fflush(stdout);
    frame->Destroy();
  }

  pld::pld_BrontelFrame* frame = nullptr;
  Canvas* canvas = nullptr;
  int seconds = 30;
  wxTimer timer;
  wxStopWatch watch;
  bool counting = false;
  unsigned long startChanges = 0, startMaps = 0, startPaints = 0, volumePaints = 0;
};

}  // namespace

wxIMPLEMENT_APP(PlaybackApp);
