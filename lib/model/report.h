#pragma once
// How code below the GUI tells the user something: the program points the sink at the wx log,
// tests at a recorder. Without a sink, reports go to standard error.
#include <functional>
#include <string>

namespace pld {

enum class Severity { Debug, Message, Warning, Error };

struct ReportRecord {
  Severity severity;
  std::string text;
  bool messageBox = false;  // also show it in a message box
  std::string caption;      // title of that box; empty: the toolkit's default for the severity
  bool logged = true;       // false: the message box alone, no log record
};

using ReportSink = std::function<void(const ReportRecord&)>;

// Returns the previous sink.
ReportSink SetReportSink(ReportSink sink);
void Report(Severity severity, const std::string& text, bool messageBox = false);
// A modal message box with an OK button and no parent, without a log record.
void ShowMessageBox(Severity severity, const std::string& text, const std::string& caption);

}  // namespace pld
