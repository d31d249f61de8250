// The viewer's Preferences command: the canvas and the shared colour chooser state take what the
// dialog edited only when it ends with OK.
#include "colour_dialog_answer.h"
#include "controls/preferences_dialog.h"
#include "gui_test.h"
#include "viewer/colour_chooser_state.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_canvas.h"
#include "viewer/pld_factories.h"
#include "wdr/preferences_wdr.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/colordlg.h>
#include <wx/colourdata.h>
#include <wx/radiobox.h>
#include <wx/stopwatch.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pldtest {
namespace {

using F = pld::pld_BrontelFrame;
using Image16 = hyx::Image4d<unsigned short>;

const wxColour kPick(255, 0, 0);  // no grey voxel maps to it

// 24 x 20 x 6 voxels of 1 um holding a grey ramp.
std::unique_ptr<Image16> Ramp() {
  const qub::Vector3d<float> offset(0, 0, 0);
  const qub::Resolution res(qub::Vector3d<float>(1, 1, 1));
  auto image = std::make_unique<Image16>(&offset, &res);
  image->MakeRoom(24, 20, 6, 1);
  for (size_t z = 0; z < 6; ++z)
    for (size_t y = 0; y < 20; ++y)
      for (size_t x = 0; x < 24; ++x) image->SetVoxel(x, y, z, 0, static_cast<unsigned short>(100 * x + 10 * y + z));
  return image;
}

// Runs fn on the preferences dialog once its modal loop runs.
void WhenModal(std::function<void(pld::PreferencesDialog*)> fn) {
  auto started = std::make_shared<wxStopWatch>();
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [fn, started, attempt]() {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* dlg = dynamic_cast<pld::PreferencesDialog*>(w);
      if (dlg && dlg->IsModal() && dlg->IsShown()) {
        *attempt = nullptr;  // breaks the cycle
        fn(dlg);
        return;
      }
    }
    if (started->Time() > 5000) {
      ADD_FAILURE() << "the preferences dialog did not appear";
      *attempt = nullptr;
      return;
    }
    wxMilliSleep(2);
    wxTheApp->CallAfter(*attempt);
  };
  wxTheApp->CallAfter(*attempt);
}

// Clicks into a field of the dialog for real and selects its text; on failure the dialog ends.
bool ClickInto(pld::PreferencesDialog* dlg, wxTextCtrl* field) {
  const wxSize size = field->GetClientSize();
  if (!PumpUntilOnScreen(dlg) || !MovePointer(field->ClientToScreen(wxPoint(size.x / 2, size.y / 2)))) {
    ADD_FAILURE() << "the dialog is not on screen";
    dlg->EndModal(wxID_CANCEL);
    return false;
  }
  wxUIActionSimulator().MouseClick();
  if (!PumpUntil([&] { return wxWindow::FindFocus() == field; })) {
    dlg->EndModal(wxID_CANCEL);
    return false;
  }
  field->SelectAll();
  return true;
}

// The pointer colour chooser answered with OK, kPick and a custom colour.
class PickRed : public wxExpectModalBase<wxColourDialog, PickRed> {
 protected:
  int OnInvoked(wxColourDialog* dlg) const override {
    wxColourData chosen = dlg->GetColourData();
    chosen.SetColour(kPick);
    chosen.SetCustomColour(2, wxColour(9, 8, 7));
    SetChosenColourData(dlg, chosen);
    return wxID_OK;
  }
};

class PreferencesCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    pld::ColourChooserState() = wxColourData();
    frame = pld::pld_CreateImage3dFrame(Ramp().release(), true, nullptr, wxID_ANY, "viewer", wxPoint(20, 20));
    canvas = frame->GetCanvas();
    frame->Show();
    ASSERT_TRUE(PumpUntilOnScreen(frame));
  }
  void TearDown() override {
    DestroyAllTopLevels();
    pld::ColourChooserState() = wxColourData();
  }
  void Preferences() {
    wxCommandEvent e(wxEVT_MENU, F::ID_PREFERENCES);
    e.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(e);
  }
  pld::pld_CanvasSettings Settings() const {
    pld::pld_CanvasSettings s;
    canvas->GetSettings(s);
    return s;
  }
  // Pixels of the XY window in the chosen colour, after it has been repainted.
  int PickedPixelsXY() {
    wxWindow* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
    xy->Refresh();
    EXPECT_TRUE(PumpUntilIdle());
    const wxImage shot = Screenshot(xy);
    int n = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
      for (int x = 0; x < shot.GetWidth(); ++x)
        n += wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)) == kPick;
    return n;
  }

  F* frame = nullptr;
  pld::pld_BrontelCanvas* canvas = nullptr;
};

TEST_F(PreferencesCommand, OkAppliesSettingsAndColourStateCancelKeepsBoth) {
  for (const int answer : {wxID_CANCEL, wxID_OK}) {
    SCOPED_TRACE(answer == wxID_OK ? "OK" : "Cancel");
    const pld::pld_CanvasSettings before = Settings();
    ASSERT_EQ(PickedPixelsXY(), 0);
    WhenModal([answer, &before](pld::PreferencesDialog* dlg) {
      double shownX = 0;
      EXPECT_TRUE(dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RESOLUTION_X))->GetValue().ToDouble(&shownX));
      EXPECT_FLOAT_EQ(float(shownX), before.baseScale.x);
      auto* type = dynamic_cast<wxRadioBox*>(dlg->FindWindow(pld::ID_POINTER_TYPE));
      type->SetSelection(5);  // solid cross
      wxCommandEvent select(wxEVT_RADIOBOX, pld::ID_POINTER_TYPE);
      select.SetEventObject(type);
      type->ProcessWindowEvent(select);
      wxWindow* change = nullptr;  // the button behind the swatch, which shares its id
      for (wxWindow* w : dlg->FindWindow(pld::ID_POINTER_COLOUR)->GetParent()->GetChildren())
        if (w->GetId() == pld::ID_POINTER_COLOUR && w->GetLabel() == "Change...") change = w;
      if (!change) {
        ADD_FAILURE() << "no Change... button";
        dlg->EndModal(wxID_CANCEL);
        return;
      }
      wxCommandEvent click(wxEVT_BUTTON, pld::ID_POINTER_COLOUR);
      click.SetEventObject(change);
      wxTEST_DIALOG(change->ProcessWindowEvent(click), PickRed());
      dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RESOLUTION_Z))
          ->ChangeValue(wxString::Format("%f", 2 * before.baseScale.z));
      if (answer == wxID_CANCEL) {
        dlg->EndModal(wxID_CANCEL);
      } else {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(dlg->FindWindow(wxID_OK));
        dlg->FindWindow(wxID_OK)->ProcessWindowEvent(ok);
      }
    });
    Preferences();
    const pld::pld_CanvasSettings after = Settings();
    const wxColourData& state = pld::ColourChooserState();
    if (answer == wxID_CANCEL) {
      EXPECT_EQ(after.pointerStyle.type, before.pointerStyle.type);
      EXPECT_EQ(after.pointerStyle.colour, before.pointerStyle.colour);
      EXPECT_EQ(after.baseScale.z, before.baseScale.z);
      EXPECT_FALSE(state.GetChooseFull());
      EXPECT_EQ(state.GetCustomColour(2), wxColourData().GetCustomColour(2));
      EXPECT_EQ(PickedPixelsXY(), 0);
    } else {
      EXPECT_EQ(after.pointerStyle.type, 5);
      EXPECT_EQ(after.pointerStyle.colour, kPick);
      EXPECT_FLOAT_EQ(after.baseScale.z, 2 * before.baseScale.z);
      EXPECT_EQ(after.baseScale.x, before.baseScale.x);
      EXPECT_TRUE(state.GetChooseFull());
      EXPECT_EQ(state.GetCustomColour(2), wxColour(9, 8, 7));
      // The solid cross runs through the whole window in the new colour.
      const wxSize xy = canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetClientSize();
      EXPECT_GE(PickedPixelsXY(), (xy.x + xy.y) * 3 / 4);
    }
  }
}

// An aspect typed into its field and confirmed with Enter, the focus still in the field, reaches
// the canvas.
TEST_F(PreferencesCommand, EditConfirmedWithEnterReachesTheCanvas) {
  const pld::pld_CanvasSettings before = Settings();
  bool typed = false;
  WhenModal([&typed](pld::PreferencesDialog* dlg) {
    auto* field = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_ASPECT_Z));
    wxUIActionSimulator input;
    if (!ClickInto(dlg, field)) return;
    input.Text("3");
    typed = PumpUntil([&] { return field->GetValue() == "3"; });
    input.Char(WXK_RETURN);
    if (!PumpUntil([&] { return !dlg->IsModal(); })) dlg->EndModal(wxID_CANCEL);
  });
  Preferences();
  ASSERT_TRUE(typed);
  EXPECT_FLOAT_EQ(Settings().baseScale.z, 3 * before.baseScale.x);
  EXPECT_EQ(Settings().baseScale.y, before.baseScale.y);
}

// Notes the message boxes the process shows, and lets each one show.
class MessageBoxes : public wxModalDialogHook {
 public:
  MessageBoxes() { Register(); }
  ~MessageBoxes() override { Unregister(); }
  std::vector<std::string> messages;
  int open = 0;

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
      messages.push_back(std::string(box->GetMessage().utf8_str()));
      ++open;
    }
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    if (dynamic_cast<wxMessageDialogBase*>(dialog)) --open;
  }
};

// Typed as a user types it: the refusal is a box answered with Enter, after which the refused
// field has the keyboard again; Escape then leaves the canvas as it was.
TEST_F(PreferencesCommand, ResolutionThatCannotBeDrawnIsRefusedAndTheFieldKeepsTheKeyboard) {
  const pld::pld_CanvasSettings before = Settings();
  const wxSize xyBefore = canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetSize();
  MessageBoxes boxes;
  bool typed = false, refocused = false;
  WhenModal([&](pld::PreferencesDialog* dlg) {
    auto* field = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RESOLUTION_X));
    wxUIActionSimulator input;
    if (!ClickInto(dlg, field)) return;
    input.Text("1e-40");
    typed = PumpUntil([&] { return field->GetValue() == "1e-40"; });
    // The box runs its own loop: it is answered from a call made while it is up.
    wxTheApp->CallAfter([&] {
      if (PumpUntil([&] { return boxes.open == 1; })) {
        wxUIActionSimulator keys;
        keys.Char(WXK_RETURN);
      }
    });
    input.Char(WXK_RETURN);
    refocused = PumpUntil([&] { return boxes.open == 0 && !boxes.messages.empty() && wxWindow::FindFocus() == field; });
    input.Char(WXK_ESCAPE);
    if (!PumpUntil([&] { return !dlg->IsModal(); })) dlg->EndModal(wxID_CANCEL);
  });
  Preferences();
  ASSERT_TRUE(typed);
  EXPECT_EQ(boxes.messages, std::vector<std::string>{"The X axis resolution is too small."});
  EXPECT_TRUE(refocused);
  EXPECT_EQ(Settings().baseScale.x, before.baseScale.x);
  EXPECT_TRUE(PumpUntilIdle());
  EXPECT_EQ(canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetSize(), xyBefore);
}

}  // namespace
}  // namespace pldtest
