#include "model/report.h"

#include <cstdio>
#include <utility>

namespace pld {

namespace {
ReportSink& Sink() {
  static ReportSink sink;
  return sink;
}

void Emit(const ReportRecord& record) {
  if (Sink()) {
    Sink()(record);
    return;
  }
  static const char* const names[] = {"Debug", "Message", "Warning", "Error"};
  std::fprintf(stderr, "%s: %s\n", names[static_cast<int>(record.severity)], record.text.c_str());
}
}  // namespace

ReportSink SetReportSink(ReportSink sink) {
  return std::exchange(Sink(), std::move(sink));
}

void Report(Severity severity, const std::string& text, bool messageBox) {
  Emit(ReportRecord{severity, text, messageBox, std::string(), true});
}

void ShowMessageBox(Severity severity, const std::string& text, const std::string& caption) {
  Emit(ReportRecord{severity, text, true, caption, false});
}

}  // namespace pld
