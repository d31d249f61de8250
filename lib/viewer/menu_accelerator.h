#pragma once
// Runs the menu command whose accelerator a key event names, as the toolkit would from the menu.
//
// GTK treats an unmodified letter pressed in a focused window as text input for that window and
// never looks for the menu item with that accelerator, so windows that take the focus hand the
// keys they do not use to this instead.
#include <wx/defs.h>

class WXDLLIMPEXP_FWD_CORE wxKeyEvent;
class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {

// Looks through the menu bar of window's frame (submenus included) for an enabled item whose
// accelerator is the event's key with exactly its Ctrl, Alt and Shift state; toggles a check
// item and sends its command. Returns false when no item matched.
bool RunMenuAccelerator(wxWindow* window, const wxKeyEvent& event);

}  // namespace pld
