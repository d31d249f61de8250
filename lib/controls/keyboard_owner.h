#pragma once
// The one place that decides where the keys go when a window of the program closes or hides, a
// busy section ends, or a window becomes active. Neither the toolkit nor a window manager hands
// them back to where the user left them: a window manager activates whichever window it likes
// (often the log window), and a window disabler makes the toolkit forget which control of a
// window had them.
//
// The rules, each in one member of the owner:
// 1. A window that goes (a dialog, chooser or message box closing; a window such as the volume
//    view or the info frame hidden; a window closed and destroyed) while it holds the keys hands
//    them to the top-level window that held them before it, the one the user worked in last, and
//    there to the control that had them last (Handover).
// 2. A busy section, once the windows are enabled again, gives the keys back to the control
//    that had them when it began (BusySectionEnded), unless the user picked another window of
//    ours meanwhile, from the start of the command the section belongs to on: that one keeps
//    them, in the control that had them there, while it is active, and gets them back from a
//    window the owner asked to activate (a window manager may grant that after the pick).
// 3. A top-level window that becomes active while no control of it has the keys, or after a
//    busy section made the toolkit forget them, gives them to the control that had them last
//    (Activated).
// A window that gets the keys at the end of a busy section is raised. The window manager may grant
// such an ask late, after the user picked another window, which the program learns of only later:
// so while a command runs no window the toolkit takes for active is asked for, and no window asked
// for and not granted yet is asked for again while the same command or sections run. An activation
// counts as the window manager's grant only while such an ask is outstanding; any other is the
// user's pick, the asked window's only once the user gave input after the ask (the X server's times
// tell: a grant the window manager gives after a pick answers an ask sent after it). The toolkit's
// own focus on a window that is not active asks too, past these rules: the owner never uses it so
// while a window manager runs. While another program has the keys, the owner gives none, whatever
// the rule: before each ask it learns from the X server which program has them now, and a new
// window shown for a request does not take them from a program the user went to since the request.
#include <wx/toplevel.h>
#include <wx/window.h>
#include <wx/weakref.h>

#include <cstdint>
#include <vector>

#include "model/export.h"

namespace pld {

class PLD_EXPORT KeyboardOwner {
 public:
  // From the first call on the owner follows every window of the process; calling it again
  // changes nothing.
  static void Install();
  // Asks the window manager to activate a shown window of ours: the owner's rules ask through here
  // too. Not, while a command runs, a window the toolkit takes for active, nor one asked for and not
  // granted yet while a command or busy section runs.
  static void Raise(wxTopLevelWindow* top);
  // Makes control the one of its window that takes the keys. While its window is not active nothing
  // is asked of the window manager (the toolkit's own focus would ask it to activate the window,
  // past the owner's rules): the control takes the keys once its window becomes active. Without a
  // window manager, which nothing else would stand in for, it takes them at once unless another
  // program has them.
  static void Focus(wxWindow* control);

  // A moment of the user's, in the X server's time: when a request was made.
  class Moment {
   public:
    Moment() = default;
    // The user's last input to the program: the key or click that asked for what runs now.
    static Moment LastInput();
    // Now, for a request from outside the program (a second start's).
    static Moment Now();

   private:
    friend class KeyboardOwner;
    explicit Moment(std::uint32_t time) : m_time(time), m_known(true) {}
    std::uint32_t m_time = 0;
    bool m_known = false;
  };
  // Shows a window that comes up for a request made at asked; it takes the keys as the window
  // manager maps it, unless the user went to another program since.
  static void Show(wxTopLevelWindow* top, const Moment& asked);

  // Scoped around a window disabler and a busy message: declared before them, it outlives them.
  // Sections may nest; the outermost one gives the keys back.
  class BusySection {
   public:
    BusySection();
    ~BusySection();
    BusySection(const BusySection&) = delete;
    BusySection& operator=(const BusySection&) = delete;

   private:
    wxWeakRef<wxWindow> m_focus;
  };

  // A command whose window is ready only later than the command began (the volume view, once a
  // window manager has mapped it), with busy sections of its own then. From its beginning until
  // it ends, a window of ours shown before it that the user picks keeps the keys (rule 2), and so
  // does another program.
  class Command {
   public:
    Command();
    ~Command() { End(); }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Claims the keys for own, the command's window: true when it may take them now, not when the
    // user picked another window since the command began, nor while another program has them. A
    // window of ours that was picked and lost the keys to own, asked for before, is given them
    // back, raised.
    bool ClaimKeys(wxWindow* own);
    // Shows the command's window (Show above, for the input that began the command).
    void Show(wxTopLevelWindow* own) const { KeyboardOwner::Show(own, m_began); }
    // Picks from now on belong to nothing in particular. Ending again changes nothing.
    void End();

   private:
    Moment m_began = Moment::LastInput();
    bool m_ended = false;
  };
};

}  // namespace pld
