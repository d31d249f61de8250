#include "viewer/export/gallery_dialog.h"

#include "dialog_fit.h"
#include "gui_test.h"
#include "wdr/export_wdr.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

namespace pldtest {
namespace {

// The buttons wholly on view.
bool ButtonsOnView(wxDialog* dialog) {
  for (int id : {wxID_OK, wxID_CANCEL}) {
    wxWindow* button = dialog->FindWindow(id);
    bool whole = false;
    for (const ShownControl& s : ShownControls(dialog))
      if (s.control == button) whole = s.rect.GetSize() == button->GetSize();
    if (!whole) return false;
  }
  return true;
}

// On a 1366 x 768 screen with a panel the dialog's parameters are higher than the work area: the
// dialog stays inside it, its parameters scroll and nothing lies over anything else, also when a
// window manager squeezes the window to the work area's height.
TEST(GalleryDialogLayout, FitsASmallScreenByScrollingWithoutOverlap) {
  DestroyAllTopLevels();
  wxFrame* viewer = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(0, 0), wxSize(300, 200));
  viewer->Show();
  {
    pld::GalleryDialog dialog(viewer, 40);
    wxScrolledWindow* body = dynamic_cast<wxScrolledWindow*>(dialog.FindWindow(pld::ID_SEQ_FIELD)->GetParent());
    ASSERT_NE(body, nullptr);
    // Where there is room, nothing scrolls: the parameters ask for all they need.
    const wxSize content = body->GetSizer()->GetMinSize();
    dialog.FitWithin(wxRect(0, 0, 4000, 4000));
    EXPECT_EQ(body->GetMinSize(), content);
    const wxRect area(0, 0, 1366, 768 - 32);
    // Low enough that the parameters must scroll, and the full screen of the issue.
    for (int height : {area.height / 2, area.height}) {
      SCOPED_TRACE(height);
      dialog.FitWithin(wxRect(area.x, area.y, area.width, height));
      EXPECT_LE(dialog.GetSize().y, height);
      EXPECT_LE(dialog.GetMinSize().y, height);
      dialog.Show();
      ASSERT_TRUE(PumpUntilOnScreen(&dialog));
      EXPECT_TRUE(NothingOverlaps(&dialog));
      EXPECT_TRUE(ButtonsOnView(&dialog));
      dialog.SetSize(dialog.GetSize().x, height);
      ASSERT_TRUE(PumpUntilIdle());
      EXPECT_TRUE(NothingOverlaps(&dialog));
      EXPECT_TRUE(ButtonsOnView(&dialog));

      // The last field is reached by scrolling.
      body->Scroll(0, body->GetVirtualSize().y);
      ASSERT_TRUE(PumpUntilIdle());
      wxWindow* last = dialog.FindWindow(pld::ID_SEQ_FIELD);
      const wxRect view(wxPoint(0, 0), body->GetClientSize());
      EXPECT_TRUE(view.Contains(wxRect(body->ScreenToClient(last->GetScreenPosition()), last->GetSize())));
      body->Scroll(0, 0);
      dialog.Hide();
    }
    dialog.FitWithin(wxRect(0, 0, 4000, 4000));
    EXPECT_EQ(body->GetMinSize(), content);
  }
  DestroyAllTopLevels();
}

}  // namespace
}  // namespace pldtest
