#pragma once
// Whether a dialog fits a small screen: 1366 x 768 less a panel, at the toolkit's fonts, with
// every field, label, list and button showing its text whole and in a colour other than its
// background's, each control wholly on view and, lists and trees aside, as large as it asks to
// be, no window lying over another and every tab of a notebook in view and whole.
#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <vector>

namespace pldtest {

struct ShownControl {
  wxWindow* control;
  wxRect rect;  // the part on view, in the dialog's client coordinates
};

// Every control of the dialog a user sees, and every window drawn by itself (one holding no
// windows), cut to the part its scrolled parents show.
std::vector<ShownControl> ShownControls(wxDialog* dialog);
// No window lies over another of the same parent (a panel, plain window or control); a window may
// lie wholly inside a box that frames it.
::testing::AssertionResult NothingOverlaps(wxDialog* dialog);

// The room a dialog has on a 1366 x 768 screen with a 32-pixel panel, and on the test's own
// screen where that is smaller.
wxSize SmallScreenRoom();

// Shows the dialog modelessly and checks, on each page of its notebooks, the rules above; prints
// its size ("dialog <title>: W x H, with frame W x H"). The dialog stays shown.
::testing::AssertionResult FitsSmallScreen(wxDialog* dialog);

}  // namespace pldtest
