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

#include "modal_watchdog.h"
#include "volume/vol3D_opengl.h"

namespace {
// A failed toolkit assertion fails the running test: the toolkit's own box would wait for an
// answer and hold the run until its timeout.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "toolkit assertion " << cond.utf8_str().data() << " failed in " << func.utf8_str().data() << "(): "
      << msg.utf8_str().data();
}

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
  // The toolkit starts as in the program, so that the volume views are tested as they run there;
  // the programs that tests start get the environment the tests were given.
  const bool glSwitch = pld::vol3D_LoadOpenGLOnDemand();
  wxApp::SetInstance(new TestApp);
  const bool started = wxEntryStart(argc, argv);
  if (glSwitch) unsetenv("GDK_GL");
  wxSetAssertHandler(FailOnAssert);
  if (!started) {
    std::fprintf(stderr, "wx init failed (no DISPLAY? run under xvfb-run)\n");
    return 2;
  }
  int rc = 2;
  if (wxTheApp->CallOnInit()) {
    wxInitAllImageHandlers();
    std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
    wxEventLoopActivator activate(loop.get());
    const pldtest::ModalWatchdog watchdog(pldtest::ModalWatchdog::DeadlineFromEnvironment());
    rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return rc;
}
