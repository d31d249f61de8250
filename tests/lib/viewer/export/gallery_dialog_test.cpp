#include "viewer/export/gallery_dialog.h"

#include "gui_test.h"
#include "wdr/export_wdr.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <vector>

namespace pldtest {
namespace {

struct Shown {
  wxWindow* control;
  wxRect rect;  // the part on view, in the dialog's client coordinates
};

// Every control of the dialog a user sees, cut to the part the scrolled panel holding it shows.
std::vector<Shown> ShownControls(wxDialog* dialog) {
  std::vector<Shown> shown;
  const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
  std::vector<wxWindow*> todo(dialog->GetChildren().begin(), dialog->GetChildren().end());
  while (!todo.empty()) {
    wxWindow* w = todo.back();
    todo.pop_back();
    if (!w->IsShown()) continue;
    if (dynamic_cast<wxControl*>(w)) {
      wxRect r(dialog->ScreenToClient(w->GetScreenPosition()), w->GetSize());
      r.Intersect(client);
      for (wxWindow* up = w->GetParent(); up != dialog; up = up->GetParent())
        r.Intersect(wxRect(dialog->ScreenToClient(up->GetScreenPosition()), up->GetClientSize()));
      if (!r.IsEmpty()) shown.push_back({w, r});
      continue;
    }
    todo.insert(todo.end(), w->GetChildren().begin(), w->GetChildren().end());
  }
  return shown;
}

// No control lies over another; a control may lie wholly inside a box that frames it.
::testing::AssertionResult NothingOverlaps(wxDialog* dialog) {
  const std::vector<Shown> shown = ShownControls(dialog);
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const Shown& a = shown[i];
      const Shown& b = shown[j];
      if (!a.rect.Intersects(b.rect)) continue;
      if (dynamic_cast<wxStaticBox*>(a.control) && a.rect.Contains(b.rect)) continue;
      if (dynamic_cast<wxStaticBox*>(b.control) && b.rect.Contains(a.rect)) continue;
      return ::testing::AssertionFailure()
             << "\"" << a.control->GetLabel() << "\" (" << a.control->GetId() << ") and \"" << b.control->GetLabel()
             << "\" (" << b.control->GetId() << ") overlap";
    }
  return ::testing::AssertionSuccess();
}

// The buttons wholly on view.
bool ButtonsOnView(wxDialog* dialog) {
  for (int id : {wxID_OK, wxID_CANCEL}) {
    wxWindow* button = dialog->FindWindow(id);
    bool whole = false;
    for (const Shown& s : ShownControls(dialog))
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
