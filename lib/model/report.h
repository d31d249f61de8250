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
};

using ReportSink = std::function<void(const ReportRecord&)>;

// Returns the previous sink.
ReportSink SetReportSink(ReportSink sink);
void Report(Severity severity, const std::string& text, bool messageBox = false);

}  // namespace pld
