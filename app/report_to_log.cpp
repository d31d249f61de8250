/*
 * Hands each report record from the image model to the toolkit's log, and to a message box when
 * the record asks for one. InstallReportSink registers ToLog with the library, and
 * RemoveReportSink clears it by passing a null sink.
 */
#include "report_to_log.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

#include "model/report.h"

namespace brontel {

namespace {

// Error leaves the switch for the shared return, so any severity the switch does not list also
// maps to the error level.
wxLogLevel LevelOf(pld::Severity s) {
  switch (s) {
    case pld::Severity::Debug: return wxLOG_Debug;
    case pld::Severity::Message: return wxLOG_Message;
    case pld::Severity::Warning: return wxLOG_Warning;
    case pld::Severity::Error: break;
  }
  return wxLOG_Error;
}

long IconOf(pld::Severity s) {
  switch (s) {
    case pld::Severity::Error: return wxICON_ERROR;
    case pld::Severity::Warning: return wxICON_WARNING;
    default: return wxICON_INFORMATION;
  }
}

void ToLog(const pld::ReportRecord& r) {
  const wxString text = wxString::FromUTF8(r.text);
  const wxLogLevel level = LevelOf(r.severity);
  // The enabled check comes before the logger is built, so records at a disabled level are dropped
  // here and never reach a target.
  if (r.logged && wxLog::IsLevelEnabled(level, wxString()))
    wxLogger(level, __FILE__, __LINE__, "pld::Report", wxLOG_COMPONENT).Log("%s", text);
  // Logged errors reach a message box through the log filter already.
  if (r.messageBox && !(r.logged && r.severity == pld::Severity::Error)) {
    // An empty caption falls back to the program's name.
    const wxString caption = r.caption.empty() ? wxString("Pallidor") : wxString::FromUTF8(r.caption);
    wxMessageBox(text, caption, wxOK | IconOf(r.severity), nullptr);
  }
}

}  // namespace

void InstallReportSink() {
  pld::SetReportSink(ToLog);
}

void RemoveReportSink() {
  pld::SetReportSink(nullptr);
}

}  // namespace brontel
