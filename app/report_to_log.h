#pragma once
// Points the library's report seam at the toolkit's log, so that records of the image model
// reach the log window like the program's own.
namespace brontel {

void InstallReportSink();
void RemoveReportSink();

}  // namespace brontel
