/*
 * Routes reports to a replaceable sink or, by default, to the wxWidgets log and an optional
 * message-box hook. The sink and hook are function-local statics, so they exist from their first
 * use. Report sends a logged record and ShowMessageBox an unlogged box record, both through Emit.
 */
#include "model/report.h"

#include <qub/read_warning.h>

#include <wx/log.h>

#include <utility>

namespace pld {

namespace {

ReportSink& Sink() {
  static ReportSink sink;
  return sink;
}

MessageBoxHook& BoxHook() {
  static MessageBoxHook hook;
  return hook;
}

// Error and any value not listed map to wxLOG_Error.
wxLogLevel LevelOf(Severity s) {
  switch (s) {
    case Severity::Debug:
      return wxLOG_Debug;
    case Severity::Message:
      return wxLOG_Message;
    case Severity::Warning:
      return wxLOG_Warning;
    case Severity::Error:
      break;
  }
  return wxLOG_Error;
}

void Log(Severity severity, const std::string& text) {
  const wxLogLevel level = LevelOf(severity);
  if (wxLog::IsLevelEnabled(level, wxLOG_COMPONENT))
    wxLogger(level, __FILE__, __LINE__, "pld::Report", wxLOG_COMPONENT).Log("%s", wxString::FromUTF8(text));
}

void Emit(const ReportRecord& record) {
  if (Sink())
    Sink()(record);
  else
    ReportToLog(record);
}

// What the image layer could not use of a file it still read (its metadata) is a warning here.
const bool kReadWarningsReported = [] {
  // Runs during static initialization, installing the handler before any read that this unit's
  // initialization follows.
  qub::SetReadWarningHandler([](const std::string& text) { Report(Severity::Warning, text); });
  return true;
}();

}  // namespace

// Returns the previous sink, so a caller can restore it.
ReportSink SetReportSink(ReportSink sink) { return std::exchange(Sink(), std::move(sink)); }

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) { return std::exchange(BoxHook(), std::move(hook)); }

void ReportToLog(const ReportRecord& record) {
  if (record.logged) Log(record.severity, record.text);
  // A logged error with messageBox gets no box; without a hook, an unlogged box record is written
  // to the log instead.
  if (!record.messageBox || (record.logged && record.severity == Severity::Error)) return;
  if (BoxHook())
    BoxHook()(record);
  else if (!record.logged)
    Log(record.severity, record.text);
}

void Report(Severity severity, const std::string& text, bool messageBox) {
  Emit(ReportRecord{severity, text, messageBox, std::string(), true});
}

void ShowMessageBox(Severity severity, const std::string& text, const std::string& caption) {
  Emit(ReportRecord{severity, text, true, caption, false});
}

}  // namespace pld
