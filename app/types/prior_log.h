#pragma once
// GUI log target that pops up only records at or above a severity (numerically at or below
// the threshold level). Debug records are turned into messages, because text targets send
// debug records to the debug output instead of showing them.
#include <wx/log.h>

namespace pld {

class PriorityLog : public wxLogGui {
 public:
  explicit PriorityLog(wxLogLevel threshold) : threshold(threshold) {}

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

 private:
  wxLogLevel threshold;
};

}  // namespace pld
