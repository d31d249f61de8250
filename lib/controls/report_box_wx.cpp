// Points the report seam's message boxes at the toolkit's message box when the library is loaded.
#include <wx/app.h>
#include <wx/msgdlg.h>

#include "model/report.h"

namespace pld {
namespace {

long IconOf(Severity s) {
  switch (s) {
    case Severity::Error:
      return wxICON_ERROR;
    case Severity::Warning:
      return wxICON_WARNING;
    default:
      return wxICON_INFORMATION;
  }
}

void ShowBox(const ReportRecord& r) {
  wxString caption = wxString::FromUTF8(r.caption);
  if (caption.empty()) caption = wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(wxMessageBoxCaptionStr);
  wxMessageBox(wxString::FromUTF8(r.text), caption, wxOK | IconOf(r.severity), nullptr);
}

[[maybe_unused]] const bool kInstalled = [] {
  SetMessageBoxHook(ShowBox);
  return true;
}();

}  // namespace
}  // namespace pld
