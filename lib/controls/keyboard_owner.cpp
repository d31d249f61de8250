#include "controls/keyboard_owner.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/statusbr.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace pld {

namespace {

class Owner : public wxEventFilter, public wxModalDialogHook {
 public:
  Owner() {
    wxEvtHandler::AddFilter(this);
    wxModalDialogHook::Register();
  }
  ~Owner() override {
    wxModalDialogHook::Unregister();
    wxEvtHandler::RemoveFilter(this);
  }

  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SET_FOCUS) {
      if (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject())) Focused(w);
    } else if (type == wxEVT_SHOW) {
      auto* top = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
      if (top && !static_cast<wxShowEvent&>(event).IsShown() && HoldsTheKeys(top) && !Going(top)) Handover(top);
    } else if (type == wxEVT_ACTIVATE) {
      auto* top = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
      if (top && static_cast<wxActivateEvent&>(event).GetActive()) Activated(top);
    }
    return Event_Skip;
  }

  // Rule 2.
  void BusySectionEnded(wxWindow* focus) {
    // The disabler made the toolkit forget which control of each window had the keys.
    for (Holder& h : m_recent) h.forgotten = true;
    if (!focus || !Usable(wxGetTopLevelParent(focus))) return;
    // Raised even when the toolkit takes its window for the active one: it learns only later that
    // the window manager, as the busy window goes, activates a window of its own choosing.
    Give(focus, true);
  }

 protected:
  int Enter(wxDialog*) override { return wxID_NONE; }
  // A modal dialog holds the keys for as long as it is open, the toolkit's own choosers and
  // message boxes too, whose controls the owner never sees.
  void Exit(wxDialog* dialog) override { Handover(dialog); }

 private:
  struct Holder {
    wxWeakRef<wxWindow> top;
    wxWeakRef<wxWindow> control;  // the control of top that had the keys last
    bool forgotten = false;
  };

  static bool Going(const wxWindow* w) {
    return w->IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(const_cast<wxWindow*>(w)));
  }
  static bool Usable(const wxWindow* top) { return top && top->IsShownOnScreen() && !Going(top); }

  void Focused(wxWindow* w) {
    wxWindow* top = wxGetTopLevelParent(w);
    if (!top || top == w || Going(top)) return;
    Forget(top);
    m_recent.insert(m_recent.begin(), Holder{top, w, false});
  }
  void Forget(wxWindow* top) {
    m_recent.erase(std::remove_if(m_recent.begin(), m_recent.end(),
                                  [top](const Holder& h) { return !h.top || h.top == top; }),
                   m_recent.end());
  }
  bool HoldsTheKeys(wxTopLevelWindow* top) const {
    return top->IsActive() || (!m_recent.empty() && m_recent.front().top == top);
  }

  // Rule 1.
  void Handover(wxWindow* gone) {
    Forget(gone);
    for (const Holder& h : m_recent) {
      if (!Usable(h.top)) continue;
      wxWindow* to = h.control && h.control->IsShownOnScreen() ? h.control.get() : FirstControl(h.top);
      Give(to ? to : h.top.get());
      return;
    }
  }

  // Rule 3.
  void Activated(wxTopLevelWindow* top) {
    const auto it = std::find_if(m_recent.begin(), m_recent.end(), [top](const Holder& h) { return h.top == top; });
    if (it == m_recent.end() || !it->control || !it->control->IsShownOnScreen() || Going(top)) return;
    wxWindow* focus = wxWindow::FindFocus();
    const bool elsewhere = !focus || wxGetTopLevelParent(focus) != top;
    // The toolkit may still name the control it has forgotten.
    if (elsewhere || (focus == it->control && it->forgotten)) it->control->SetFocus();
    it->forgotten = false;
  }

  static void Give(wxWindow* w, bool raise = false) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(w));
    if (top && (raise || !top->IsActive())) top->Raise();
    w->SetFocus();
  }

  // The first shown control of top that takes the keys, depth first; null when there is none.
  static wxWindow* FirstControl(wxWindow* parent) {
    for (wxWindow* child : parent->GetChildren()) {
      // Not the toolkit's cast macro: it converts before it checks.
      if (child->IsTopLevel() || !child->IsShown() || dynamic_cast<wxMenuBar*>(child) ||
          dynamic_cast<wxStatusBar*>(child))
        continue;
      if (child->CanAcceptFocus()) return child;
      if (wxWindow* inner = FirstControl(child)) return inner;
    }
    return nullptr;
  }

  std::vector<Holder> m_recent;  // one per top-level window, the one the user worked in last first
};

Owner& TheOwner() {
  static Owner owner;
  return owner;
}

}  // namespace

void KeyboardOwner::Install() { TheOwner(); }

// Only the toolkit's focus: a section that began while another program had the keys takes none.
KeyboardOwner::BusySection::BusySection() : m_focus(wxWindow::FindFocus()) { Install(); }

KeyboardOwner::BusySection::~BusySection() { TheOwner().BusySectionEnded(m_focus); }

}  // namespace pld
