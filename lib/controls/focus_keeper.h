#pragma once
// Gives the focus back after a busy section: a window disabler or a busy window takes it away
// and the toolkit does not return it, so keys would go nowhere until the user clicks again.
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace pld {

class FocusKeeper {
 public:
  FocusKeeper() : m_focus(wxWindow::FindFocus()) {}
  ~FocusKeeper() {
    wxWindow* w = m_focus;
    if (!w || w->IsBeingDeleted() || !w->IsShownOnScreen()) return;
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(w)); top && !top->IsActive()) top->Raise();
    w->SetFocus();
  }
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

 private:
  wxWeakRef<wxWindow> m_focus;
};

}  // namespace pld
