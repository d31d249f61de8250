/*
 * Turns an out-of-memory or image-layer failure of a menu command into one error record.
 */
#include "viewer/command_guard.h"

#include <qub/exceptions.h>

#include <wx/log.h>

#include <new>

namespace pld {

bool pld_CommandGuard::ProcessEvent(wxEvent& event) {
  if (event.GetEventType() != wxEVT_MENU) return wxEvtHandler::ProcessEvent(event);
  try {
    return wxEvtHandler::ProcessEvent(event);
  } catch (const std::bad_alloc&) {
    wxLogError("Not enough memory for this command.");
  } catch (const qub::LibException& e) {
    wxLogError("%s", wxString::FromUTF8(e.what()));
  }
  return true;
}

}  // namespace pld
