#pragma once
// The main of a benchmark program that needs the toolkit: the toolkit started (a display is
// needed, e.g. xvfb-run), prepare() run once it is up, the benchmarks run, windows destroyed.
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/window.h>

#include <cstdio>
#include <functional>

namespace pldbench {

class BenchApp : public wxApp {
 public:
  bool OnInit() override {
    // Records go to stderr: the toolkit's GUI log would show them in a modal box and stop the run.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    return true;
  }
};

inline int RunGuiBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {}) {
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new BenchApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "wx init failed (no display? use xvfb-run)\n");
    return 2;
  }
  int rc = 2;
  if (wxTheApp->CallOnInit()) {
    if (prepare) prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rc = 0;
    for (wxWindow* w : wxTopLevelWindows) w->Destroy();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return rc;
}

}  // namespace pldbench
