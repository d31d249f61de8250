// Long playback: a viewer steps through 100 time points at 10 frames per second in loop mode
// while the resident memory is sampled. Not a benchmark and not a test: run it by hand under
// an X server, e.g.
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/release/bench/bench_soak_playback 30 10
// (minutes, seconds between samples). Prints one line per sample and the growth per 10 min.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "base/command_ids.h"
#include "viewer/pld_factories.h"

namespace {

using Ids = pld::pld_CommandIds;

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// 100 time points of 128 x 96 x 24 voxels: a bright block that walks along x.
hyx::Image4d<unsigned short>* MakeMovie() {
  const qub::Vector3d<float> offset(0, 0, 0);
  const qub::Resolution res(qub::Vector3d<float>(1, 1, 1));
  auto* image = new hyx::Image4d<unsigned short>(&offset, &res);
  const size_t w = 128, h = 96, d = 24, frames = 100;
  image->MakeRoom(w, h, d, frames);
  for (size_t t = 0; t < frames; ++t) {
    unsigned short* v = image->GetVoxelAddr(0, 0, 0, t);
    for (size_t z = 0; z < d; ++z)
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x, ++v) {
          const bool block = x >= t && x < t + 24 && y >= 30 && y < 60 && z >= 6 && z < 18;
          *v = block ? 40000 : static_cast<unsigned short>(1000 + 50 * x + 20 * y);
        }
    image->SetImageName(t, wxString::Format("/soak/frame_%03zu.tif", t));
  }
  image->UpdateMinMaxValues();
  return image;
}

class SoakApp : public wxApp {
 public:
  bool OnInit() override {
    minutes = argc > 1 ? std::atof(argv[1].mb_str()) : 30;
    sampleSeconds = argc > 2 ? std::atoi(argv[2].mb_str()) : 10;
    if (minutes <= 0 || sampleSeconds <= 0) {
      std::fprintf(stderr, "usage: soak_playback [minutes] [seconds between samples]\n");
      return false;
    }
    frame = pld::pld_CreateImage3dFrame(MakeMovie(), true, nullptr, wxID_ANY, "soak");
    frame->Show();
    Command(Ids::ID_LOOP_MODE);
    for (int fps = 1; fps < 10; ++fps) Command(Ids::ID_INCREASE_SPEED);
    Command(Ids::ID_BROWSE_FORWARD);

    sampler.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Sample(); });
    sampler.Start(sampleSeconds * 1000);
    stopwatch.Start();
    std::printf("seconds  resident_KiB  title\n");
    Sample();
    return true;
  }

 private:
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->GetEventHandler()->ProcessEvent(event);
  }

  void Sample() {
    const long seconds = stopwatch.Time() / 1000;
    samples.push_back({seconds, ResidentKiB()});
    std::printf("%7ld  %12ld  %s\n", seconds, samples.back().kib,
                static_cast<const char*>(frame->GetTitle().utf8_str()));
    std::fflush(stdout);
    if (seconds >= minutes * 60) Finish();
  }

  // Growth by least squares over the samples after the first minute (caches fill while the
  // first loops run), scaled to 10 minutes.
  void Finish() {
    sampler.Stop();
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample_& s : samples)
      if (s.seconds >= 60) {
        n += 1, sx += s.seconds, sy += s.kib, sxx += double(s.seconds) * s.seconds, sxy += double(s.seconds) * s.kib;
      }
    const double slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
    std::printf("first %ld KiB, last %ld KiB, growth %.1f KiB per 10 min\n", samples.front().kib, samples.back().kib,
                slope * 600);
    std::fflush(stdout);
    frame->Destroy();
  }

  struct Sample_ {
    long seconds, kib;
  };
  double minutes = 30;
  int sampleSeconds = 10;
  pld::pld_BrontelFrame* frame = nullptr;
  wxTimer sampler;
  wxStopWatch stopwatch;
  std::vector<Sample_> samples;
};

}  // namespace

wxIMPLEMENT_APP(SoakApp);
