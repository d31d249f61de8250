#include "controls/focus_keeper.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace pld {

namespace {

class FocusAfterDialogs : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    // A dialog that another hook answered without showing it never comes back through Exit.
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [](const Open& o) { return !o.dialog; }), m_open.end());
    wxWindow* focus = wxWindow::FindFocus();
    // Right after a dialog the toolkit may still name one of its controls, or nothing: the window
    // given the focus back then is the one that has it.
    if (!focus || !focus->IsShownOnScreen()) focus = m_returned;
    m_open.push_back(Open{dialog, focus});
    return wxID_NONE;
  }

  void Exit(wxDialog* dialog) override {
    const auto it =
        std::find_if(m_open.rbegin(), m_open.rend(), [dialog](const Open& o) { return o.dialog == dialog; });
    if (it == m_open.rend()) return;
    wxWindow* back = it->focus;
    m_open.erase(std::prev(it.base()), m_open.end());
    pld_GiveFocusBack(back);
    // Meant for a dialog that opens at once, before any event: a chooser after its dialog.
    m_returned = back;
    if (wxTheApp) wxTheApp->CallAfter([this] { m_returned = nullptr; });
  }

 private:
  struct Open {
    wxWeakRef<wxDialog> dialog;
    wxWeakRef<wxWindow> focus;
  };
  std::vector<Open> m_open;
  wxWeakRef<wxWindow> m_returned;
};

}  // namespace

void pld_GiveFocusBack(wxWindow* w) {
  if (!w || w->IsBeingDeleted() || !w->IsShownOnScreen()) return;
  // Also when the toolkit takes its window for the active one: it learns of a change only later,
  // and a window manager may be about to activate another window (after a busy message, say).
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(w))) top->Raise();
  w->SetFocus();
}

void pld_ReturnFocusAfterDialogs() {
  static FocusAfterDialogs hook;
  static const bool registered = (hook.Register(), true);
  (void)registered;
}

}  // namespace pld
