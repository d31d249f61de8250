#include <wx/log.h>

#include "brontel_app.h"

wxIMPLEMENT_APP_NO_MAIN(brontel::MyApp);

int main(int argc, char** argv) {
  wxSetAssertHandler(nullptr);  // failed toolkit assertions are ignored
  wxLog::SetLogLevel(wxLOG_Info);
  const int status = wxEntry(argc, argv);
  return brontel::MyApp::SecondStartStatus() >= 0 ? brontel::MyApp::SecondStartStatus() : status;
}
