// The keys' owner on a display without a window manager, driven by real pointer moves and clicks:
// there a top-level window is active while the pointer is over it, and the root window stands for
// another program.
#include "controls/keyboard_owner.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <optional>

#include "gui_test.h"
#include "x_input.h"

namespace pldtest {
namespace {

using pld::KeyboardOwner;

class KeyboardOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override { KeyboardOwner::Install(); }
  void TearDown() override { DestroyAllTopLevels(); }

  // A window with one control, in column `column` of a row of windows that do not touch, or at a
  // point.
  wxTextCtrl* Window(const wxString& title, int column, const wxPoint& at = wxDefaultPosition) {
    const wxPoint pos = at == wxDefaultPosition ? wxPoint(20 + column * 260, 40) : at;
    auto* frame = new wxFrame(nullptr, wxID_ANY, title, pos, wxSize(220, 160));
    auto* text = new wxTextCtrl(frame, wxID_ANY, title);
    frame->Show();
    EXPECT_TRUE(PumpUntilOnScreen(frame));
    return text;
  }
  static wxTopLevelWindow* Top(wxWindow* w) { return static_cast<wxTopLevelWindow*>(wxGetTopLevelParent(w)); }

  // The pointer over w's window, which becomes the active one.
  static bool Activate(wxWindow* w) {
    return MovePointer(w->GetScreenRect().GetPosition() + wxPoint(3, 3)) &&
           PumpUntil([w] { return Top(w)->IsActive(); });
  }
  // A click into w, which then has the keys.
  bool ClickInto(wxWindow* w) {
    if (!Activate(w)) return false;
    sim.MouseClick();
    return PumpUntil([w] { return wxWindow::FindFocus() == w; });
  }
  // The pointer over the root window, away from every window of ours: another program's turn.
  static bool Leave() {
    const wxRect screen = wxDisplay(0u).GetGeometry();
    if (!MovePointer(wxPoint(screen.GetRight() - 4, screen.GetBottom() - 4))) return false;
    return PumpUntil([] {
      for (wxWindow* w : wxTopLevelWindows)
        if (static_cast<wxTopLevelWindow*>(w)->IsActive()) return false;
      return true;
    });
  }

  static ::testing::AssertionResult KeysReach(wxWindow* w) {
    if (PumpUntil([w] { return wxWindow::FindFocus() == w && Top(w)->IsActive(); }))
      return ::testing::AssertionSuccess();
    wxWindow* focus = wxWindow::FindFocus();
    return ::testing::AssertionFailure() << "the keys went to "
                                         << (focus ? Top(focus)->GetTitle() : wxString("nothing"));
  }

  wxUIActionSimulator sim;
};

// Sections nest: only the outer end moves the keys, to the window picked while the section ran,
// whether the pick came before the inner section or between its end and the outer end. P lies
// over a corner of A, with the pointer there: A raised would take the keys from it.
TEST_F(KeyboardOwnerTest, OnlyTheOuterEndOfNestedSectionsGivesTheKeys) {
  for (bool pickFirst : {true, false}) {
    SCOPED_TRACE(pickFirst ? "picked before the inner section" : "picked after the inner section");
    wxTextCtrl* a = Window("A", 0);
    wxTextCtrl* p = Window("P", 0, Top(a)->GetScreenPosition() + wxPoint(120, 80));
    ASSERT_TRUE(ClickInto(p));
    ASSERT_TRUE(ClickInto(a));
    {
      KeyboardOwner::BusySection outer;
      wxWindowDisabler disabler;
      if (pickFirst) {
        ASSERT_TRUE(Activate(p));
      }
      { KeyboardOwner::BusySection inner; }
      ASSERT_TRUE(PumpUntilIdle());
      EXPECT_TRUE(Top(pickFirst ? p : a)->IsActive()) << "the inner end moved the keys";
      if (!pickFirst) {
        ASSERT_TRUE(Activate(p));
      }
    }
    EXPECT_TRUE(KeysReach(p));
    DestroyAllTopLevels();
  }
}

// A window that comes up during a section (as the busy message does) is not the user's pick, even
// when it becomes active; the keys go back to where they were. A window picked during a section
// that is no longer active when it ends gets no keys: they stay where the user went on to.
TEST_F(KeyboardOwnerTest, OnlyAnActiveWindowShownBeforeTheSectionIsAPick) {
  for (bool pickFirst : {false, true}) {
    SCOPED_TRACE(pickFirst ? "picked, then a new window used" : "a new window used");
    wxTextCtrl* a = Window("A", 0);
    wxTextCtrl* p = Window("P", 1);
    ASSERT_TRUE(ClickInto(p));
    ASSERT_TRUE(ClickInto(a));
    wxTextCtrl* fresh = nullptr;
    {
      KeyboardOwner::BusySection keys;
      wxWindowDisabler disabler;
      if (pickFirst) {
        ASSERT_TRUE(Activate(p));
      }
      fresh = Window("new", 2);
      ASSERT_TRUE(ClickInto(fresh));
    }
    if (pickFirst) {
      ASSERT_TRUE(PumpUntilIdle());
      EXPECT_EQ(wxWindow::FindFocus(), fresh) << "the inactive pick took the keys";
    } else {
      EXPECT_TRUE(KeysReach(a));
    }
    DestroyAllTopLevels();
  }
}

// While another program has the keys, neither the end of a section nor a window that goes gives
// any: the keys stay with the program. Our window activated again clears that: B hidden then gives
// them to A.
TEST_F(KeyboardOwnerTest, KeysAreNeverTakenFromAnotherProgram) {
  wxTextCtrl* a = Window("A", 0);
  wxTextCtrl* b = Window("B", 1);
  ASSERT_TRUE(ClickInto(b));
  ASSERT_TRUE(ClickInto(a));
  {
    KeyboardOwner::BusySection keys;
    wxWindowDisabler disabler;
    ASSERT_TRUE(Leave());
  }
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_FALSE(Top(a)->IsActive()) << "the section's end took the keys from another program";

  ASSERT_TRUE(ClickInto(b));
  ASSERT_TRUE(Leave());
  Top(b)->Hide();
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_FALSE(Top(a)->IsActive()) << "a window that went took the keys from another program";

  // Deactivate A, activate B, hide B.
  ASSERT_TRUE(ClickInto(a));
  Top(b)->Show();
  ASSERT_TRUE(PumpUntilOnScreen(b));
  ASSERT_TRUE(ClickInto(b));
  Top(b)->Hide();
  EXPECT_TRUE(KeysReach(a));
}

// A command whose window is ready only later: it asks for the keys as it shows its window and again
// once ready. Then it may take them unless the user picked another window since the command began
// and did not come back to the command's window. A window of ours picked before the program knew,
// so that its ask for the command's window went out after the pick and the grant came after it,
// gets the keys back from the command's window.
TEST_F(KeyboardOwnerTest, ACommandsWindowTakesTheKeysOnlyIfNothingElseWasPicked) {
  enum Meanwhile { Nothing, PickedOursUnseen, PickedOursThenOwn, PickedOtherProgram, NewWindowUsed };
  const struct {
    Meanwhile meanwhile;
    bool ownShown;  // the command's window was shown before it began (raised again)
    const char* what;
    bool mayTake;
  } cases[] = {{Nothing, false, "nothing", true},
               {PickedOursUnseen, false, "a window of ours picked before the ask", false},
               {PickedOursUnseen, true, "a window of ours picked before the ask, the command's window shown before", false},
               {PickedOursThenOwn, false, "a window of ours picked, then the command's window", true},
               {PickedOtherProgram, false, "another program picked", false},
               {NewWindowUsed, false, "a window shown since used", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wxTextCtrl* a = Window("A", 0);
    wxTextCtrl* p = Window("P", 1);
    wxTextCtrl* own = c.ownShown ? Window("view", 2) : nullptr;
    ASSERT_TRUE(ClickInto(p));
    ASSERT_TRUE(ClickInto(a));
    std::optional<KeyboardOwner::Command> command(std::in_place);
    if (!own) own = Window("view", 2);
    if (c.meanwhile == PickedOursUnseen) {
      // The pointer over P, none of its events read yet.
      const wxPoint at = Top(p)->GetScreenPosition() + wxPoint(3, 3);
      ASSERT_TRUE(XInput().Move(at.x, at.y));
    }
    EXPECT_TRUE(command->ClaimKeys(Top(own)));
    if (c.meanwhile == Nothing || c.meanwhile == PickedOursUnseen) {
      // The ask and its grant. Without a window manager the focus moves to the window at once, and
      // stays there whatever the pointer does: the picks below are made without it.
      KeyboardOwner::Raise(Top(own));
      ASSERT_TRUE(PumpUntil([&] { return Top(own)->IsActive(); }));
    }
    if (c.meanwhile == PickedOursThenOwn) {
      ASSERT_TRUE(Activate(p));
      ASSERT_TRUE(ClickInto(own));
    }
    if (c.meanwhile == NewWindowUsed) {
      ASSERT_TRUE(ClickInto(Window("new", 3)));
    }
    if (c.meanwhile == PickedOtherProgram) {
      ASSERT_TRUE(Leave());
    }
    EXPECT_EQ(command->ClaimKeys(Top(own)), c.mayTake);
    if (c.meanwhile == PickedOursUnseen) {
      EXPECT_TRUE(KeysReach(p));
    }
    if (c.meanwhile == PickedOtherProgram) {
      ASSERT_TRUE(PumpUntilIdle());
      EXPECT_FALSE(Top(p)->IsActive() || Top(a)->IsActive() || Top(own)->IsActive());
    }
    command.reset();
    DestroyAllTopLevels();
  }
}

// A pick during a command lasts until the command ends, past the busy sections that end before its
// window claims the keys (a file read meanwhile, say), whether the pick came before such a section
// or during it.
TEST_F(KeyboardOwnerTest, APickDuringACommandOutlastsItsBusySections) {
  for (bool pickFirst : {true, false}) {
    SCOPED_TRACE(pickFirst ? "picked before the section" : "picked during the section");
    wxTextCtrl* a = Window("A", 0);
    wxTextCtrl* p = Window("P", 1);
    ASSERT_TRUE(ClickInto(p));
    ASSERT_TRUE(ClickInto(a));
    std::optional<KeyboardOwner::Command> command(std::in_place);
    wxTextCtrl* own = Window("view", 2);
    if (pickFirst) {
      // Settled in P's control: the section begins with the keys there.
      ASSERT_TRUE(Activate(p));
      ASSERT_TRUE(KeysReach(p));
    }
    {
      KeyboardOwner::BusySection keys;
      wxWindowDisabler disabler;
      if (!pickFirst) {
        ASSERT_TRUE(Activate(p));
      }
    }
    ASSERT_TRUE(PumpUntilIdle());
    // As the command's window does once it is ready.
    const bool claimed = command->ClaimKeys(Top(own));
    EXPECT_FALSE(claimed) << "the command's window claimed the keys past the pick";
    if (claimed) KeyboardOwner::Raise(Top(own));
    EXPECT_TRUE(KeysReach(p));
    command.reset();
    DestroyAllTopLevels();
  }
}

// The command's window, shown and not activated yet, is an ask outstanding for as long as the
// command runs, however long the program idles meanwhile: asked for again once the user picked
// another window of ours, which the program has not read yet, it would take the keys from that one.
TEST_F(KeyboardOwnerTest, AShownWindowIsNotAskedForAgainWhileTheCommandRuns) {
  wxTextCtrl* a = Window("A", 0);
  wxTextCtrl* p = Window("P", 1);
  ASSERT_TRUE(ClickInto(p));
  ASSERT_TRUE(ClickInto(a));
  std::optional<KeyboardOwner::Command> command(std::in_place);
  auto* view = new wxFrame(nullptr, wxID_ANY, "view", wxPoint(20 + 2 * 260, 40), wxSize(220, 160));
  new wxTextCtrl(view, wxID_ANY, "view");
  // Without a window manager nothing activates it: the ask stays outstanding.
  command->Show(view);
  ASSERT_TRUE(PumpUntilOnScreen(view));
  ASSERT_FALSE(view->IsActive());
  // The pointer over P, none of its events read yet.
  const wxPoint at = Top(p)->GetScreenPosition() + wxPoint(3, 3);
  ASSERT_TRUE(XInput().Move(at.x, at.y));
  // As the command's window does once it is ready.
  if (command->ClaimKeys(view)) KeyboardOwner::Raise(view);
  EXPECT_TRUE(KeysReach(p));
  command.reset();
}

}  // namespace
}  // namespace pldtest
