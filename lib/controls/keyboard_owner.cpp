#include "controls/keyboard_owner.h"

#include "controls/server_focus.h"

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdint>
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
      m_pending = nullptr;
      if (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject())) Focused(w);
    } else if (type == wxEVT_SHOW) {
      // Destroy() schedules a window for deletion before it hides it: one that goes so hands over
      // too. A modal dialog, the toolkit's own choosers and message boxes too, hides as it ends.
      auto* top = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
      if (top && !static_cast<wxShowEvent&>(event).IsShown() && top == m_awaited) m_awaited = nullptr;
      if (top && !static_cast<wxShowEvent&>(event).IsShown() && !top->IsBeingDeleted() && HoldsTheKeys(top))
        Handover(top);
    } else if (type == wxEVT_ACTIVATE) {
      auto* top = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
      const bool active = static_cast<wxActivateEvent&>(event).GetActive();
      if (top) m_away = !active;
      if (top && active) {
        // Granted, or overruled by a window activated since: a later ask is sent again.
        const bool granted = top == m_awaited;
        m_awaited = nullptr;
        Activated(top, granted);
      }
    } else if (type == wxEVT_IDLE && m_busy == 0 && m_commands == 0) {
      m_awaited = nullptr;
    } else if (type == wxEVT_KEY_DOWN || type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN ||
               type == wxEVT_MIDDLE_DOWN) {
      // In the X server's time, as its events carry it.
      if (event.GetTimestamp() != 0) m_lastInput = static_cast<std::uint32_t>(event.GetTimestamp());
    }
    return Event_Skip;
  }

  void BusySectionBegan() {
    if (m_busy++ == 0 && m_commands == 0) Watch();
  }
  void CommandBegan() {
    if (m_commands++ == 0 && m_busy == 0) Watch();
  }
  void CommandEnded() { --m_commands; }

  bool MayTake(wxWindow* own) {
    if (m_away) return false;
    const ServerFocus now = QueryServerFocus();
    if (now.elsewhere) return false;
    wxWindow* ownTop = wxGetTopLevelParent(own);
    wxWindow* chosen = m_chosen.get();
    if (chosen && chosen != ownTop) {
      GiveBack(chosen);
      return false;
    }
    // The caller asks for it now, unless it is awaited already.
    if (ownTop != m_awaited) m_askedAt = now.timesKnown ? now.now : 0;
    m_asked = ownTop;
    return true;
  }

  // Asks the window manager to activate top. Not while a command runs for a window the toolkit
  // takes for active, nor for one asked for and not granted yet while the same command or sections
  // run: the user may have picked another window meanwhile, which the program learns of only
  // later, and the window manager would grant the ask after that pick. A plain section's end asks
  // even for the active window: as the section ends, a window manager may activate another of
  // ours of its own accord.
  // What the toolkit knows lags behind the X server: a click on another program that the program
  // has not read yet is asked from the server, and no ask goes out then. checked: asked already.
  void Ask(wxTopLevelWindow* top, bool checked = false) {
    m_asked = top;
    if (top == m_awaited || (m_commands > 0 && top->IsActive())) return;
    const ServerFocus now = QueryServerFocus();
    if (!checked && now.elsewhere) return;
    Awaiting(top, now);
    top->Raise();
  }
  static bool Elsewhere() { return QueryServerFocus().elsewhere; }
  // From an ask on, an activation of top is the window manager's grant, until a window is activated.
  void Awaiting(wxTopLevelWindow* top, const ServerFocus& now) {
    m_awaited = top;
    m_askedAt = now.timesKnown ? now.now : 0;
  }

  // A window shown for a request does not take the keys from a program the user went to since.
  void Show(wxTopLevelWindow* top, bool known, std::uint32_t asked) {
    if (top->IsShown()) return;
    const ServerFocus now = QueryServerFocus();
    if (known && now.elsewhere && now.timesKnown && ServerTimeAfter(now.lastInput, asked)) {
      top->ShowWithoutActivating();
      return;
    }
    // The window manager activates it as it maps it: awaited as an ask is, so that this grant is
    // not taken for the user's pick.
    m_asked = top;
    Awaiting(top, now);
    top->Show();
  }
  std::uint32_t LastInput() const { return m_lastInput; }

  // The toolkit's focus on a control of a window that is not active asks the window manager to
  // activate it, past the rules of Ask: such a control is noted, and takes the keys as its window
  // becomes active (Activated). Without a window manager nothing would activate the window: the
  // toolkit's focus sets the X focus itself, unless another program has it.
  void Focus(wxWindow* control) {
    wxWindow* top = wxGetTopLevelParent(control);
    auto* frame = dynamic_cast<wxTopLevelWindow*>(top);
    if (!frame || frame->IsActive()) {
      control->SetFocus();
      return;
    }
    const ServerFocus now = QueryServerFocus();
    if (now.known && !now.managed && !now.elsewhere && !m_away) {
      control->SetFocus();
      return;
    }
    if (Going(top)) return;
    const auto it = std::find_if(m_recent.begin(), m_recent.end(), [top](const Holder& h) { return h.top == top; });
    m_pending = control;
    if (it == m_recent.end()) {
      m_recent.push_back(Holder{top, control, false, true});
      return;
    }
    it->control = control;
    it->pending = true;
  }
  // The control that has the keys, or is to take them as its window becomes active.
  wxWindow* KeysNow() const { return m_pending ? m_pending.get() : wxWindow::FindFocus(); }

  // Rule 2.
  void BusySectionEnded(wxWindow* focus) {
    if (--m_busy > 0) return;
    // The disabler made the toolkit forget which control of each window had the keys.
    for (Holder& h : m_recent) h.forgotten = true;
    // A window of ours the user picked meanwhile keeps the keys, in the control it had them in.
    wxWindow* chosen = m_chosen.get();
    // A command under way may have more sections, and its window still to take the keys.
    if (m_commands == 0) m_chosen = nullptr;
    if (chosen && chosen != wxGetTopLevelParent(focus)) {
      GiveBack(chosen);
      return;
    }
    if (!focus || !Usable(wxGetTopLevelParent(focus))) return;
    Give(focus, true);
  }

 private:
  struct Holder {
    wxWeakRef<wxWindow> top;
    wxWeakRef<wxWindow> control;  // the control of top that had the keys last
    bool forgotten = false;
    bool pending = false;  // control is to take the keys as top becomes active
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
      Give(LastControl(h.top));
      return;
    }
  }

  // The control of top that had the keys last, else its first one, else top itself.
  wxWindow* LastControl(wxWindow* top) const {
    const auto it = std::find_if(m_recent.begin(), m_recent.end(), [top](const Holder& h) { return h.top == top; });
    if (it != m_recent.end() && it->control && it->control->IsShownOnScreen()) return it->control.get();
    wxWindow* first = FirstControl(top);
    return first ? first : top;
  }

  // Rule 3. granted: the window manager activated top as the owner asked.
  void Activated(wxTopLevelWindow* top, bool granted) {
    // A window the user picks while a busy section or a command is under way: one shown before it
    // began, not one that came up since (the busy message, a command's new window); and the one the
    // owner asked for, activated with no ask outstanding, once the user gave input after the ask. An
    // ask the window manager grants only after the user's pick of another window of ours was sent
    // after that pick, with no input since.
    if ((m_busy > 0 || m_commands > 0) && !granted && (top == m_asked ? InputSinceTheAsk() : ShownBefore(top)))
      m_chosen = top;
    const auto it = std::find_if(m_recent.begin(), m_recent.end(), [top](const Holder& h) { return h.top == top; });
    if (it == m_recent.end() || !it->control || !it->control->IsShownOnScreen() || Going(top)) return;
    wxWindow* control = it->control.get();
    const bool forgotten = it->forgotten, pending = it->pending;
    // Before SetFocus, whose focus event reorders the list.
    it->forgotten = it->pending = false;
    wxWindow* focus = wxWindow::FindFocus();
    const bool elsewhere = !focus || wxGetTopLevelParent(focus) != top;
    // The toolkit may still name the control it has forgotten.
    if (elsewhere || (focus == control && forgotten) || (pending && focus != control)) control->SetFocus();
  }

  // Rules 1 and 2 give the keys here, none while another program has them; rule 3 runs as a window
  // of ours becomes active, when none has.
  // The toolkit's focus asks the window manager to activate a window that is not active: it is
  // an ask too.
  void Give(wxWindow* w, bool raise = false) {
    if (m_away) return;
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(w));
    const bool inactive = top && !top->IsActive();
    if (inactive && Elsewhere()) return;
    if (top && (raise || inactive)) Ask(top, inactive);
    Focus(w);
  }

  // The window the user picked keeps the keys while it is active. If it lost them to the one the
  // owner asked for (a window manager may grant that after the pick), it gets them back; not if
  // the user went on to another.
  void GiveBack(wxWindow* chosen) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(chosen);
    if (!top) return;
    if (top->IsActive()) {
      Activated(top, false);
      return;
    }
    auto* asked = dynamic_cast<wxTopLevelWindow*>(m_asked.get());
    if (asked && asked->IsActive() && Usable(top)) Give(LastControl(top), true);
  }
  // From the start of a busy section or command on, the user's picks count. The window asked for
  // before stays so: the window manager may grant that request only now.
  void Watch() {
    m_chosen = nullptr;
    m_before.clear();
    for (wxWindow* top : wxTopLevelWindows)
      if (top->IsShown()) m_before.emplace_back(top);
  }
  bool InputSinceTheAsk() const {
    const ServerFocus now = QueryServerFocus();
    return m_askedAt != 0 && now.timesKnown && ServerTimeAfter(now.lastInput, m_askedAt);
  }
  bool ShownBefore(wxWindow* top) const {
    return std::any_of(m_before.begin(), m_before.end(), [top](const wxWeakRef<wxWindow>& w) { return w == top; });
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

  std::vector<Holder> m_recent;               // one per top-level window, the one the user worked in last first
  bool m_away = false;                        // since the last activation of ours, another program has the keys
  int m_busy = 0;                             // busy sections under way
  int m_commands = 0;                         // commands under way
  std::vector<wxWeakRef<wxWindow>> m_before;  // the windows shown when the first of them began
  wxWeakRef<wxWindow> m_chosen;               // the window the user picked during them
  wxWeakRef<wxWindow> m_asked;                // the window the owner asked to activate last
  wxWeakRef<wxWindow> m_awaited;              // asked for, and no window activated since
  wxWeakRef<wxWindow> m_pending;              // given the keys in an inactive window, no focus moved since
  std::uint32_t m_askedAt = 0;                // the X server's time of the last ask; 0 when not known
  std::uint32_t m_lastInput = 0;              // the X server's time of the user's last key or click here
};

Owner& TheOwner() {
  static Owner owner;
  return owner;
}

}  // namespace

void KeyboardOwner::Install() { TheOwner(); }

void KeyboardOwner::Raise(wxTopLevelWindow* top) {
  if (top && top->IsShown()) TheOwner().Ask(top);
}

void KeyboardOwner::Focus(wxWindow* control) {
  if (control) TheOwner().Focus(control);
}

// Only the toolkit's focus, or a control given the keys in a window not active yet: a section that
// began while another program had the keys takes none.
KeyboardOwner::BusySection::BusySection() : m_focus(TheOwner().KeysNow()) { TheOwner().BusySectionBegan(); }

KeyboardOwner::BusySection::~BusySection() { TheOwner().BusySectionEnded(m_focus); }

KeyboardOwner::Command::Command() { TheOwner().CommandBegan(); }

bool KeyboardOwner::Command::ClaimKeys(wxWindow* own) { return TheOwner().MayTake(own); }

KeyboardOwner::Moment KeyboardOwner::Moment::LastInput() {
  const std::uint32_t time = TheOwner().LastInput();
  return time ? Moment(time) : Now();
}

KeyboardOwner::Moment KeyboardOwner::Moment::Now() {
  const ServerFocus now = QueryServerFocus();
  return now.timesKnown ? Moment(now.now) : Moment();
}

void KeyboardOwner::Show(wxTopLevelWindow* top, const Moment& asked) {
  if (top) TheOwner().Show(top, asked.m_known, asked.m_time);
}

void KeyboardOwner::Command::End() {
  if (m_ended) return;
  m_ended = true;
  TheOwner().CommandEnded();
}

}  // namespace pld
