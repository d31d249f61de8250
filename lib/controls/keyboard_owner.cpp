#include "controls/keyboard_owner.h"

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace pld {

namespace {

class Owner : public wxEventFilter {
 public:
  Owner() { wxEvtHandler::AddFilter(this); }
  ~Owner() override { wxEvtHandler::RemoveFilter(this); }

  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SET_FOCUS) {
      if (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject())) Focused(w);
    } else if (type == wxEVT_SHOW) {
      // Destroy() schedules a window for deletion before it hides it: one that goes so hands over
      // too. A modal dialog, the toolkit's own choosers and message boxes too, hides as it ends.
      auto* top = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
      if (top && !static_cast<wxShowEvent&>(event).IsShown() && !top->IsBeingDeleted() && HoldsTheKeys(top))
        Handover(top);
    } else if (type == wxEVT_ACTIVATE) {
      auto* top = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
      const bool active = static_cast<wxActivateEvent&>(event).GetActive();
      if (top) m_away = !active;
      if (top && active) Activated(top);
    }
    return Event_Skip;
  }

  void BusySectionBegan() {
    if (m_busy++ == 0) m_chosen = nullptr;
  }

  // Rule 2.
  void BusySectionEnded(wxWindow* focus) {
    if (--m_busy > 0) return;
    // The disabler made the toolkit forget which control of each window had the keys.
    for (Holder& h : m_recent) h.forgotten = true;
    // A window of ours the user picked meanwhile keeps the keys, in the control it had them in.
    wxWindow* chosen = m_chosen.get();
    m_chosen = nullptr;
    if (chosen && chosen != wxGetTopLevelParent(focus)) {
      if (auto* top = dynamic_cast<wxTopLevelWindow*>(chosen); top && top->IsActive()) Activated(top);
      return;
    }
    if (!focus || !Usable(wxGetTopLevelParent(focus))) return;
    // Raised even when the toolkit takes its window for the active one: it learns only later that
    // the window manager, as the busy window goes, activates a window of its own choosing.
    Give(focus, true);
  }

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
  // The window used last holds the keys while the window manager has yet to tell it is active,
  // but not once another program is.
  bool HoldsTheKeys(wxTopLevelWindow* top) const {
    return top->IsActive() || (!m_away && !m_recent.empty() && m_recent.front().top == top);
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
    // A window the user picks while a busy section keeps every window disabled.
    if (m_busy > 0 && !top->IsEnabled()) m_chosen = top;
    const auto it = std::find_if(m_recent.begin(), m_recent.end(), [top](const Holder& h) { return h.top == top; });
    if (it == m_recent.end() || !it->control || !it->control->IsShownOnScreen() || Going(top)) return;
    wxWindow* control = it->control.get();
    const bool forgotten = it->forgotten;
    // Before SetFocus, whose focus event reorders the list.
    it->forgotten = false;
    wxWindow* focus = wxWindow::FindFocus();
    const bool elsewhere = !focus || wxGetTopLevelParent(focus) != top;
    // The toolkit may still name the control it has forgotten.
    if (elsewhere || (focus == control && forgotten)) control->SetFocus();
  }

  static void Give(wxWindow* w, bool raise = false) {
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(w)); top && raise) top->Raise();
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
  bool m_away = false;           // since the last activation of ours, another program has the keys
  int m_busy = 0;                // busy sections under way
  wxWeakRef<wxWindow> m_chosen;  // the window the user picked during them
};

Owner& TheOwner() {
  static Owner owner;
  return owner;
}

}  // namespace

void KeyboardOwner::Install() { TheOwner(); }

// Only the toolkit's focus: a section that began while another program had the keys takes none.
KeyboardOwner::BusySection::BusySection() : m_focus(wxWindow::FindFocus()) { TheOwner().BusySectionBegan(); }

KeyboardOwner::BusySection::~BusySection() { TheOwner().BusySectionEnded(m_focus); }

}  // namespace pld
