#include "types/prior_log.h"

namespace pld {

void PriorityLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
  if (level <= threshold) {
    wxLogGui::DoLogRecord(level, msg, info);
    return;
  }
  // Only reachable when the global level lets debug records through.
  if (level == wxLOG_Debug && wxLog::IsLevelEnabled(wxLOG_Message, info.component)) wxLogMessage("Debug: %s", msg);
}

}  // namespace pld
