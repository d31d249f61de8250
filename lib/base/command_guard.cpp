/*
 * Logs a failed command's error text, or a fixed out-of-memory message when given null.
 */
#include "base/command_guard.h"

#include <wx/log.h>

namespace pld {

void pld_ReportFailedCommand(const char* what) {
  if (what)
    wxLogError("%s", wxString::FromUTF8(what));
  else
    wxLogError("Not enough memory for this command.");
}

}  // namespace pld
