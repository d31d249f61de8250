#include <wx/log.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "arguments.h"
#include "brontel_app.h"
#include "toolkit_warnings.h"
#include "volume/vol3D_opengl.h"

wxIMPLEMENT_APP_NO_MAIN(brontel::MyApp);

int main(int argc, char** argv) {
  // The usage needs no display, so it is printed before the toolkit starts.
  if (argc > 1 && brontel::OptionOf(wxString(argv[1], *wxConvFileName)) == brontel::Option::Help) {
    std::fputs(brontel::UsageText(), stdout);
    return 0;
  }
  brontel::FilterTransientSizeWarnings();
  brontel::KeepSettingsInMemoryWithoutSessionBus();
  pld::vol3D_LoadOpenGLOnDemand();
  // A write past the file-size limit then fails like any other (reported, temporary removed)
  // instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  wxSetAssertHandler(nullptr);  // failed toolkit assertions are ignored
  wxLog::SetLogLevel(wxLOG_Info);
  brontel::MyApp::SetCommandLine(argc, argv);
  int toolkitArgc = std::min(argc, 1);  // every argument is the program's
  const int status = wxEntry(toolkitArgc, argv);
  return brontel::MyApp::SecondStartStatus() >= 0 ? brontel::MyApp::SecondStartStatus() : status;
}
