#pragma once
// How code below the GUI tells the user something. By default a report is a record of the wx
// log (wx base) at its severity, so that every user of the library sees it where it sees its own
// records; a report that asks for a message box gets one through the box hook, which the
// library's GUI part installs when it is loaded. Tests divert reports to a recorder.
#include "model/export.h"
#include <functional>
#include <string>

namespace pld {

enum class Severity { Debug, Message, Warning, Error };

struct ReportRecord {
  Severity severity;
  std::string text;
  bool messageBox = false;  // also show it in a message box
  std::string caption;      // title of that box; empty: the application's name
  bool logged = true;       // false: the message box alone, no log record
};

using ReportSink = std::function<void(const ReportRecord&)>;

// Returns the previous sink; an empty sink restores the default, ReportToLog.
PLD_EXPORT ReportSink SetReportSink(ReportSink sink);
PLD_EXPORT void Report(Severity severity, const std::string& text, bool messageBox = false);
// A modal message box with an OK button and no parent, without a log record.
PLD_EXPORT void ShowMessageBox(Severity severity, const std::string& text, const std::string& caption);

// The default sink. A logged record goes to the wx log at its severity; a record that asks for a
// message box gets one through the box hook, except a logged error, which a GUI log target
// already shows in a box. Without a hook the text of a box alone becomes a log record.
PLD_EXPORT void ReportToLog(const ReportRecord& record);

using MessageBoxHook = std::function<void(const ReportRecord&)>;
// Returns the previous hook.
PLD_EXPORT MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace pld
