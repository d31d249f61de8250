#include "model/report.h"

#include <cstdio>
#include <utility>

namespace pld {

namespace {
ReportSink& Sink() {
  static ReportSink sink;
  return sink;
}
}  // namespace

ReportSink SetReportSink(ReportSink sink) {
  return std::exchange(Sink(), std::move(sink));
}

void Report(Severity severity, const std::string& text, bool messageBox) {
  if (Sink()) {
    Sink()(ReportRecord{severity, text, messageBox});
    return;
  }
  static const char* const names[] = {"Debug", "Message", "Warning", "Error"};
  std::fprintf(stderr, "%s: %s\n", names[static_cast<int>(severity)], text.c_str());
}

}  // namespace pld
