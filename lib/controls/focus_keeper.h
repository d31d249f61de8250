#pragma once
// Gives the keyboard back to the window that had it. A window disabler, a busy window or a closed
// dialog takes the focus away, and neither the toolkit nor a window manager returns it: a window
// manager activates whichever window it likes (often the log window), so keys would go nowhere
// until the user clicks again.
#include "model/export.h"

#include <wx/window.h>
#include <wx/weakref.h>

namespace pld {

// Activates w's top-level window and puts the focus on w; nothing when w is gone, being deleted or
// not on screen.
void pld_GiveFocusBack(wxWindow* w);

// From the first call on, every modal dialog of the process (the toolkit's file, folder, colour
// and message dialogs included) gives the focus back to the window that had it when the dialog
// was opened, as soon as it closes. Calling it again changes nothing.
void pld_ReturnFocusAfterDialogs();

class FocusKeeper {
 public:
  FocusKeeper() : m_focus(wxWindow::FindFocus()) {}
  ~FocusKeeper() { pld_GiveFocusBack(m_focus); }
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

 private:
  wxWeakRef<wxWindow> m_focus;
};

}  // namespace pld
