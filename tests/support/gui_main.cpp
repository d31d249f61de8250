// Test main for GUI tests: GoogleTest inside a running wx application.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <cstdio>
#include <memory>

namespace {
struct TestApp : wxApp {
  bool OnInit() override {  // skips wx's own argument parsing
    // Log records go to stderr: the GUI log would show them in a modal box at exit and hang.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    return true;
  }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // discovery needs no display
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "wx init failed (no DISPLAY? run under xvfb-run)\n");
    return 2;
  }
  int rc = 2;
  if (wxTheApp->CallOnInit()) {
    wxInitAllImageHandlers();
    std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
    wxEventLoopActivator activate(loop.get());
    rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return rc;
}
