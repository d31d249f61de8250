/*
 * Tests the screen options dialog over a canvas settings record and a shared colour state. The
 * tests cover what its fields show, how selections, spins and the colour and font choosers write
 * into the record, which typed scales OK refuses, and how real focus changes and Enter presses
 * move edits into the record. Most tests build the dialog in place, fill its controls with
 * TransferDataToWindow or ChangeValue, and press OK or a chooser button under modal hooks that
 * answer the message box or chooser. The PreferencesInput fixture instead shows the dialog and
 * drives it with simulated clicks and keys, since leaving a field is what recomputes or stores it.
 */
#include "controls/preferences_dialog.h"

#include <gtest/gtest.h>
#include <wx/colordlg.h>
#include <wx/colourdata.h>
#include <wx/fontdlg.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../mapping/mapping_test_support.h"
#include "colour_dialog_answer.h"
#include "controls/canvas_settings.h"
#include "dialog_fit.h"
#include "gui_test.h"
#include "wdr/preferences_wdr.h"

namespace {

using pld::PreferencesDialog;
using pldtest::ExpectDialog;
using pldtest::ExpectMessage;
using pldtest::SeenMessage;

// Record with scales 10, 10 and 5, so the aspect ratios relative to X are 1, 1 and 0.5.
pld::pld_CanvasSettings Scale10105() {
  pld::pld_CanvasSettings s;
  s.baseScale = qub::Vector3d<float>(10.f, 10.f, 5.f);
  return s;
}

// Vector form, so a whole scale compares in one expectation and prints on failure.
std::vector<float> ScaleOf(const pld::pld_CanvasSettings& s) { return {s.baseScale.x, s.baseScale.y, s.baseScale.z}; }
const std::vector<float> kScale10105 = {10.f, 10.f, 5.f};

template <class W>
W* Get(wxWindow* dlg, int id) {
  // A missing control, or one of another type, records a failure and yields null.
  W* w = dynamic_cast<W*>(dlg->FindWindow(id));
  EXPECT_TRUE(w) << "no control " << id;
  return w;
}
wxString Text(wxWindow* dlg, int id) { return Get<wxTextCtrl>(dlg, id)->GetValue(); }

// Colour and font choosers answered by the test: what they were opened with, and OK with a
// chosen value (or Cancel).
struct SeenColour {
  int count = 0;
  bool full = false;
  wxColour preset;
};
// Answers a colour chooser opened under wxTEST_DIALOG: it records the data the chooser was opened
// with and, on OK, hands back a copy with the chosen colour and, when given, custom colour 0.
class ExpectColour : public wxExpectModalBase<wxColourDialog, ExpectColour> {
 public:
  ExpectColour(SeenColour* seen, const wxColour& choose, int answer = wxID_OK, const wxColour& custom0 = wxColour())
      : m_seen(seen), m_choose(choose), m_answer(answer), m_custom0(custom0) {}

 protected:
  int OnInvoked(wxColourDialog* dlg) const override {
    wxColourData& data = dlg->GetColourData();
    ++m_seen->count;
    m_seen->full = data.GetChooseFull();
    m_seen->preset = data.GetColour();
    if (m_answer == wxID_OK) {
      wxColourData chosen = data;
      chosen.SetColour(m_choose);
      if (m_custom0.IsOk()) chosen.SetCustomColour(0, m_custom0);
      // The chosen data reaches the dialog only on OK; on Cancel nothing is written back.
      pldtest::SetChosenColourData(dlg, chosen);
    }
    return m_answer;
  }

 private:
  SeenColour* m_seen;
  wxColour m_choose;
  int m_answer;
  wxColour m_custom0;
};

// A shown dialog over a record that real clicks and keys can reach. The record outlives the
// dialog: hiding it moves the focus, and leaving a field writes into the record.
class PreferencesInput : public ::testing::Test {
 protected:
  // The record is reset before each dialog, so cases within one test do not see each other's
  // edits.
  void Open() {
    s = Scale10105();
    dlg = new PreferencesDialog(nullptr, &s, &colours);
    dlg->SetPosition(wxPoint(20, 20));
    dlg->Show();
    dlg->Raise();
    ASSERT_TRUE(pldtest::PumpUntilOnScreen(dlg));
  }
  void TearDown() override {
    // A dialog still open is destroyed before the remaining top-level windows.
    if (dlg) Close();
    pldtest::DestroyAllTopLevels();
  }
  // A click into the field, then its text replaced by typed keys.
  void TypeInto(int id, const wxString& text) {
    wxTextCtrl* field = Get<wxTextCtrl>(dlg, id);
    ClickInto(field);
    // Selecting all first makes the typed text replace the old value.
    field->SelectAll();
    input.Text(text);
    // Simulated typing arrives through the event loop, so pump until the field shows all of it.
    ASSERT_TRUE(pldtest::PumpUntil([&] { return field->GetValue() == text; })) << field->GetValue();
  }
  void ClickInto(wxWindow* w) {
    const wxSize size = w->GetClientSize();
    // Clicks the centre of the window and waits until it has the focus, since the previous field
    // losing the focus is what the dialog reacts to.
    ASSERT_TRUE(pldtest::MovePointer(w->ClientToScreen(wxPoint(size.x / 2, size.y / 2))));
    input.MouseClick();
    ASSERT_TRUE(pldtest::PumpUntil([&] { return wxWindow::FindFocus() == w; })) << "no focus in " << w->GetId();
  }
  void ShowPage(int page) {
    Get<wxNotebook>(dlg, pld::ID_PREFS_NOTEBOOK)->SetSelection(page);
    ASSERT_TRUE(pldtest::PumpUntilIdle());
  }

  void Close() {
    // Destroy takes effect at idle time, so pumping completes it before the next case opens
    // another dialog.
    dlg->Destroy();
    dlg = nullptr;
    EXPECT_TRUE(pldtest::PumpUntilIdle());
  }

  pld::pld_CanvasSettings s;
  wxColourData colours;
  PreferencesDialog* dlg = nullptr;
  wxUIActionSimulator input;
};

TEST(PreferencesDialog, FieldsShowTheRecordAndTheLayoutLimits) {
  pld::pld_CanvasSettings s = Scale10105();
  // Non-default values in the record show that each control follows it.
  s.pointerStyle.type = 4;
  s.annotationStyle.names[1] = "";
  s.annotationStyle.corners[2] = 3;
  s.annotationStyle.offsets[1] = wxPoint(-7, 12);
  s.scaleBarStyle.length = 2.5f;
  s.timeBarStyle = pld::pld_TimeBarStyle(120, 4, *wxRED, 1, wxPoint(3, 8));
  wxColourData colours;
  PreferencesDialog dlg(nullptr, &s, &colours);
  dlg.TransferDataToWindow();  // what showing the dialog does
  EXPECT_EQ(dlg.GetTitle(), "Screen options dialog");
  const struct {
    int id;
    const char* text;
  } fields[] = {
      {pld::ID_RESOLUTION_X, "10.000000"},
      {pld::ID_RESOLUTION_Y, "10.000000"},
      {pld::ID_RESOLUTION_Z, "5.000000"},
      {pld::ID_ASPECT_X, "1.000000"},
      {pld::ID_ASPECT_Y, "1.000000"},
      {pld::ID_ASPECT_Z, "0.500000"},
      {pld::ID_XY_NAME, "XY"},
      {pld::ID_XZ_NAME, ""},
      {pld::ID_SCALE_BAR_LENGTH, "2.500000"},
  };
  // Scales and lengths are shown with six decimals; each aspect is its scale over the X scale, 5 /
  // 10 = 0.5 for Z.
  for (const auto& f : fields) EXPECT_EQ(Text(&dlg, f.id), f.text) << f.id;

  // Each spin shows its value within the limits the dialog gives it.
  const struct {
    int id, value, min, max;
  } spins[] = {
      {pld::ID_XY_OFFSET_X, 5, -500, 500},         {pld::ID_XZ_OFFSET_X, -7, -500, 500},
      {pld::ID_XZ_OFFSET_Y, 12, -500, 500},        {pld::ID_SCALE_BAR_WIDTH, 2, 0, 99},
      {pld::ID_SCALE_BAR_OFFSET_Y, 10, -500, 500}, {pld::ID_TIME_BAR_LENGTH, 120, 1, 500},
      {pld::ID_TIME_BAR_WIDTH, 4, 0, 99},          {pld::ID_TIME_BAR_OFFSET_X, 3, -500, 500},
      {pld::ID_TIME_BAR_OFFSET_Y, 8, -500, 500},
  };
  for (const auto& sp : spins) {
    auto* spin = Get<wxSpinCtrl>(&dlg, sp.id);
    EXPECT_EQ(spin->GetValue(), sp.value) << sp.id;
    EXPECT_EQ(spin->GetMin(), sp.min) << sp.id;
    EXPECT_EQ(spin->GetMax(), sp.max) << sp.id;
  }
  // Selections mirror the pointer type and the corners of the annotations, scale bar and time bar.
  EXPECT_EQ(Get<wxRadioBox>(&dlg, pld::ID_POINTER_TYPE)->GetSelection(), 4);
  EXPECT_EQ(Get<wxRadioBox>(&dlg, pld::ID_POINTER_TYPE)->GetString(2), "On sides with circle ");
  EXPECT_EQ(Get<wxRadioBox>(&dlg, pld::ID_YZ_CORNER)->GetSelection(), 3);
  EXPECT_EQ(Get<wxRadioBox>(&dlg, pld::ID_SCALE_BAR_CORNER)->GetSelection(), 2);
  EXPECT_EQ(Get<wxRadioBox>(&dlg, pld::ID_TIME_BAR_CORNER)->GetSelection(), 1);
  auto* book = Get<wxNotebook>(&dlg, pld::ID_PREFS_NOTEBOOK);
  ASSERT_EQ(book->GetPageCount(), 5u);
  EXPECT_EQ(book->GetPageText(0), "Screen");
  EXPECT_EQ(book->GetPageText(4), "Time bar");
  // The swatch shows the pointer colour and hides its label.
  auto* swatch = Get<wxStaticText>(&dlg, pld::ID_POINTER_COLOUR);
  EXPECT_EQ(swatch->GetBackgroundColour(), wxColour(0, 255, 0));
  EXPECT_EQ(swatch->GetForegroundColour(), wxColour(0, 255, 0));
  // "10.000000" whole, on every page of a dialog that fits a small screen.
  EXPECT_TRUE(pldtest::FitsSmallScreen(&dlg));
}

// Selections and spin changes write into the record at once; each handler reads its control.
TEST(PreferencesDialog, SelectionsAndSpinsWriteTheRecordAtOnce) {
  pld::pld_CanvasSettings s = Scale10105();
  wxColourData colours;
  PreferencesDialog dlg(nullptr, &s, &colours);
  const struct {
    int id, value;
    std::function<int()> stored;
  } radios[] = {
      {pld::ID_POINTER_TYPE, 5, [&] { return s.pointerStyle.type; }},
      {pld::ID_XY_CORNER, 1, [&] { return s.annotationStyle.corners[0]; }},
      {pld::ID_XZ_CORNER, 2, [&] { return s.annotationStyle.corners[1]; }},
      {pld::ID_YZ_CORNER, 3, [&] { return s.annotationStyle.corners[2]; }},
      {pld::ID_SCALE_BAR_CORNER, 0, [&] { return s.scaleBarStyle.corner; }},
      {pld::ID_TIME_BAR_CORNER, 2, [&] { return s.timeBarStyle.corner; }},
  };
  for (const auto& r : radios) {
    auto* box = Get<wxRadioBox>(&dlg, r.id);
    // The control is set first and the event carries the same value, as a real click delivers
    // both.
    box->SetSelection(r.value);
    wxCommandEvent e(wxEVT_RADIOBOX, r.id);
    e.SetEventObject(box);
    e.SetInt(r.value);
    box->ProcessWindowEvent(e);
    EXPECT_EQ(r.stored(), r.value) << r.id;
  }
  const struct {
    int id, value;
    std::function<int()> stored;
  } spins[] = {
      {pld::ID_XY_OFFSET_X, -3, [&] { return s.annotationStyle.offsets[0].x; }},
      {pld::ID_XY_OFFSET_Y, 4, [&] { return s.annotationStyle.offsets[0].y; }},
      {pld::ID_XZ_OFFSET_X, 6, [&] { return s.annotationStyle.offsets[1].x; }},
      {pld::ID_XZ_OFFSET_Y, 7, [&] { return s.annotationStyle.offsets[1].y; }},
      {pld::ID_YZ_OFFSET_X, 8, [&] { return s.annotationStyle.offsets[2].x; }},
      {pld::ID_YZ_OFFSET_Y, -500, [&] { return s.annotationStyle.offsets[2].y; }},
      {pld::ID_SCALE_BAR_WIDTH, 0, [&] { return s.scaleBarStyle.width; }},
      {pld::ID_SCALE_BAR_OFFSET_X, 11, [&] { return s.scaleBarStyle.offset.x; }},
      {pld::ID_SCALE_BAR_OFFSET_Y, 12, [&] { return s.scaleBarStyle.offset.y; }},
      {pld::ID_TIME_BAR_LENGTH, 500, [&] { return s.timeBarStyle.length; }},
      {pld::ID_TIME_BAR_WIDTH, 99, [&] { return s.timeBarStyle.width; }},
      {pld::ID_TIME_BAR_OFFSET_X, 13, [&] { return s.timeBarStyle.offset.x; }},
      {pld::ID_TIME_BAR_OFFSET_Y, 14, [&] { return s.timeBarStyle.offset.y; }},
  };
  for (const auto& sp : spins) {
    auto* spin = Get<wxSpinCtrl>(&dlg, sp.id);
    // Values include the limits -500, 0, 99 and 500, to check that the range ends are stored.
    spin->SetValue(sp.value);
    wxSpinEvent e(wxEVT_SPINCTRL, sp.id);
    e.SetEventObject(spin);
    e.SetPosition(sp.value + 1);  // the handler reads the control, not the event
    spin->ProcessWindowEvent(e);
    EXPECT_EQ(sp.stored(), sp.value) << sp.id;
  }
  EXPECT_EQ(s.baseScale.z, 5.f);  // the display scale waits for OK
}

TEST(PreferencesDialog, RefusedScalesAndLengthsKeepTheDialogOpenAndTheRecord) {
  // Shared tail of the ratio messages.
  const char* const kApart = " axis resolution: their aspect ratio cannot be drawn.";
  const struct {
    const char* what;
    int id;
    const char* text;
    std::string message;
    int id2 = 0;  // a second field, for pairs
    const char* text2 = "";
  } cases[] = {
      {"zero X", pld::ID_RESOLUTION_X, "0", "The X axis resolution must be greater than 0."},
      {"negative Z", pld::ID_RESOLUTION_Z, "-2.5", "The Z axis resolution must be greater than 0."},
      // Above zero as a double, but 0 or infinity as the float the record holds.
      {"underflows to 0", pld::ID_RESOLUTION_X, "1e-50", "The X axis resolution is too small."},
      {"overflows to infinity", pld::ID_RESOLUTION_Y, "1e39", "The Y axis resolution is too large."},
      // Floats above zero whose window lengths or zoomed pixels are not.
      {"denormal", pld::ID_RESOLUTION_X, "1e-40", "The X axis resolution is too small."},
      {"denormal just below the normal floats", pld::ID_RESOLUTION_X, "1e-38", "The X axis resolution is too small."},
      {"smallest normal float", pld::ID_RESOLUTION_Y, "1.18e-38", "The Y axis resolution is too small."},
      {"tiny", pld::ID_RESOLUTION_Z, "1e-32", "The Z axis resolution is too small."},
      {"near the largest float", pld::ID_RESOLUTION_Z, "3e38", "The Z axis resolution is too large."},
      {"huge", pld::ID_RESOLUTION_X, "1e32", "The X axis resolution is too large."},
      // Each drawable alone, but their ratio overflows: the one further from 1 is blamed.
      {"ratio overflows", pld::ID_RESOLUTION_X, "1e-30",
       std::string("The X axis resolution is too far from the Y") + kApart, pld::ID_RESOLUTION_Y, "1e10"},
      {"ratio underflows", pld::ID_RESOLUTION_Y, "1e-31",
       std::string("The Y axis resolution is too far from the X") + kApart, pld::ID_RESOLUTION_X, "1e30"},
      {"not a number", pld::ID_RESOLUTION_Y, "1-2", "The value '1-2' cannot be converted to a double"},
      {"empty", pld::ID_RESOLUTION_Y, "", "The value '' cannot be converted to a double"},
      {"length too long", pld::ID_SCALE_BAR_LENGTH, "2000000",
       "The value 2000000.000000 is out of range [0.000000,1000000.000000]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pld::pld_CanvasSettings s = Scale10105();
    wxColourData colours;
    PreferencesDialog dlg(nullptr, &s, &colours);
    dlg.TransferDataToWindow();
    Get<wxTextCtrl>(&dlg, pld::ID_RESOLUTION_Z)->ChangeValue("7");  // valid, but must not land alone
    // Values are set with ChangeValue only and no field is left, so all checking happens when OK
    // is pressed.
    Get<wxTextCtrl>(&dlg, c.id)->ChangeValue(c.text);
    if (c.id2) Get<wxTextCtrl>(&dlg, c.id2)->ChangeValue(c.text2);
    SeenMessage seen;
    int rc = 0;
    // The hook answers the one message box, and OK then returns Cancel with the dialog kept open.
    wxTEST_DIALOG(rc = pldtest::PressOkUnderHook(&dlg), ExpectMessage(&seen));
    EXPECT_EQ(rc, wxID_CANCEL);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.message, c.message);
    EXPECT_EQ(seen.caption, "Validation conflict");
    // Neither the refused value nor the valid Z of 7 reaches the record, and the scale bar length
    // keeps its 1.
    EXPECT_EQ(ScaleOf(s), kScale10105);
    EXPECT_EQ(s.scaleBarStyle.length, 1.f);
  }
}

// Scales far from the usual that the views can still draw are stored as typed, and the dialog
// opened again shows finite aspect ratios for them.
TEST(PreferencesDialog, ExtremeScalesThatCanBeDrawnAreStoredWithFiniteRatios) {
  const struct {
    const char* x;
    const char* y;
    const char* z;
  } cases[] = {
      {"1e-30", "1e-30", "1e-30"},
      {"1e31", "1e31", "1e31"},
      {"1e20", "1e-17", "1"},  // ratios of 1e37 and 1e-37
      {"0.001", "1000", "2.5e-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " " + c.y + " " + c.z);
    pld::pld_CanvasSettings s = Scale10105();
    wxColourData colours;
    {
      PreferencesDialog dlg(nullptr, &s, &colours);
      dlg.TransferDataToWindow();
      Get<wxTextCtrl>(&dlg, pld::ID_RESOLUTION_X)->ChangeValue(c.x);
      Get<wxTextCtrl>(&dlg, pld::ID_RESOLUTION_Y)->ChangeValue(c.y);
      Get<wxTextCtrl>(&dlg, pld::ID_RESOLUTION_Z)->ChangeValue(c.z);
      // OK must accept each set of scales.
      EXPECT_EQ(pldtest::PressOkUnderHook(&dlg), wxID_OK);
    }
    // Each stored scale equals its typed text parsed as a float.
    EXPECT_EQ(ScaleOf(s), (std::vector<float>{std::stof(c.x), std::stof(c.y), std::stof(c.z)}));
    // A new dialog derives its aspect ratios from the stored scales; each must parse and be finite
    // and above zero.
    PreferencesDialog again(nullptr, &s, &colours);
    for (int id : {pld::ID_ASPECT_X, pld::ID_ASPECT_Y, pld::ID_ASPECT_Z}) {
      double ratio = 0;
      ASSERT_TRUE(Text(&again, id).ToDouble(&ratio)) << Text(&again, id);
      EXPECT_TRUE(std::isfinite(ratio) && ratio > 0) << Text(&again, id);
    }
    EXPECT_TRUE(pldtest::FitsSmallScreen(&again));
  }
}

TEST(PreferencesDialog, ColourAndFontChoosersStoreOnlyOnOk) {
  pld::pld_CanvasSettings s = Scale10105();
  wxColourData shared;
  // A custom colour in the shared state shows whether a chooser writes back into it.
  shared.SetCustomColour(5, wxColour(1, 2, 3));
  PreferencesDialog dlg(nullptr, &s, &shared);
  const wxColour pick(200, 10, 20);
  const struct {
    const char* what;
    int button;
    bool full;
    std::function<wxColour()> stored;
  } choosers[] = {
      {"text", pld::ID_TEXT_COLOUR, false, [&] { return s.annotationStyle.colour; }},
      {"scale bar", pld::ID_SCALE_BAR_COLOUR, false, [&] { return s.scaleBarStyle.colour; }},
      {"time bar", pld::ID_TIME_BAR_COLOUR, true, [&] { return s.timeBarStyle.colour; }},
  };
  // One SeenColour counts both the Cancel and the OK opening, hence count 2; the preset is the
  // colour stored before either.
  for (const auto& c : choosers) {
    SCOPED_TRACE(c.what);
    const wxColour before = c.stored();
    SeenColour seen;
    // Cancel leaves the record colour as it was.
    wxTEST_DIALOG(pldtest::Press(&dlg, c.button), ExpectColour(&seen, pick, wxID_CANCEL));
    EXPECT_EQ(c.stored(), before);
    wxTEST_DIALOG(pldtest::Press(&dlg, c.button), ExpectColour(&seen, pick));
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(seen.full, c.full);
    EXPECT_EQ(seen.preset, before);
    EXPECT_EQ(c.stored(), pick);
  }
  EXPECT_FALSE(shared.GetChooseFull());  // only the pointer chooser works on the shared state

  // The pointer chooser: the shared state, full mode, preset with the pointer colour. Cancel
  // keeps the mode and the preset only.
  SeenColour seen;
  wxTEST_DIALOG(pldtest::Press(&dlg, pld::ID_POINTER_COLOUR), ExpectColour(&seen, pick, wxID_CANCEL));
  EXPECT_TRUE(seen.full);
  EXPECT_EQ(seen.preset, wxColour(0, 255, 0));
  EXPECT_EQ(s.pointerStyle.colour, wxColour(0, 255, 0));
  EXPECT_TRUE(shared.GetChooseFull());
  // The shared custom colour survives Cancel, and later OK as well.
  EXPECT_EQ(shared.GetCustomColour(5), wxColour(1, 2, 3));
  wxTEST_DIALOG(pldtest::Press(&dlg, pld::ID_POINTER_COLOUR), ExpectColour(&seen, pick, wxID_OK, *wxBLUE));
  EXPECT_EQ(s.pointerStyle.colour, pick);
  EXPECT_EQ(shared.GetColour(), pick);
  EXPECT_EQ(shared.GetCustomColour(0), *wxBLUE);
  EXPECT_EQ(shared.GetCustomColour(5), wxColour(1, 2, 3));
  // The swatch follows the new pointer colour.
  EXPECT_EQ(Get<wxStaticText>(&dlg, pld::ID_POINTER_COLOUR)->GetBackgroundColour(), pick);

  // The font chooser starts from the text colour and font and sets both.
  const wxFont chosen(14, wxFONTFAMILY_ROMAN, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL);
  wxColour presetColour;
  wxFont presetFont;
  // The font chooser is answered inline: it records its presets and returns the chosen font with
  // cyan.
  wxTEST_DIALOG(pldtest::Press(&dlg, pld::ID_TEXT_FONT), ExpectDialog<wxFontDialog>([&](wxFontDialog* fd) {
                  presetColour = fd->GetFontData().GetColour();
                  presetFont = fd->GetFontData().GetInitialFont();
                  fd->GetFontData().SetChosenFont(chosen);
                  fd->GetFontData().SetColour(*wxCYAN);
                  return int(wxID_OK);
                }));
  // The loop above set the text colour to pick, so the font chooser starts from it.
  EXPECT_EQ(presetColour, pick);
  EXPECT_EQ(presetFont, pld::pld_ProjectionAnnotationStyle().font);
  EXPECT_EQ(s.annotationStyle.colour, *wxCYAN);
  EXPECT_EQ(s.annotationStyle.font, chosen);
}

TEST_F(PreferencesInput, LeavingAnEditedFieldRecomputesItsPartner) {
  Open();
  // Aspect Z typed as 2 applies when the field is left: resolution Z becomes 2 × the stored X
  // scale of 10.
  TypeInto(pld::ID_ASPECT_Z, "2");
  ClickInto(Get<wxTextCtrl>(dlg, pld::ID_RESOLUTION_X));
  ASSERT_TRUE(pldtest::PumpUntil([&] { return Text(dlg, pld::ID_RESOLUTION_Z) == "20.000000"; }))
      << Text(dlg, pld::ID_RESOLUTION_Z);
  // X typed as 20: its aspect follows, the others stay relative to the stored X scale.
  TypeInto(pld::ID_RESOLUTION_X, "20");
  ClickInto(Get<wxTextCtrl>(dlg, pld::ID_ASPECT_Y));
  // Aspect X follows as 20 / 10 = 2; Y stays at 10 / 10 = 1, and the aspect Z text is left as
  // typed.
  ASSERT_TRUE(pldtest::PumpUntil([&] { return Text(dlg, pld::ID_ASPECT_X) == "2.000000"; }));
  EXPECT_EQ(Text(dlg, pld::ID_ASPECT_Y), "1.000000");
  EXPECT_EQ(Text(dlg, pld::ID_ASPECT_Z), "2");
  // Leaving a field nobody edited changes nothing, though it no longer matches its partner.
  ClickInto(Get<wxTextCtrl>(dlg, pld::ID_RESOLUTION_Z));
  ClickInto(Get<wxTextCtrl>(dlg, pld::ID_RESOLUTION_Y));
  ASSERT_TRUE(pldtest::PumpUntilIdle());
  EXPECT_EQ(Text(dlg, pld::ID_ASPECT_Z), "2");
  // Edits stay in the fields until OK; the record still holds its scales.
  EXPECT_EQ(ScaleOf(s), kScale10105);
  pldtest::Press(dlg, wxID_OK);
  EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
  // OK stores the typed X of 20, the unchanged Y of 10 and the Z of 20 recomputed from aspect Z.
  EXPECT_EQ(ScaleOf(s), (std::vector<float>{20.f, 10.f, 20.f}));
}

TEST_F(PreferencesInput, WindowNameReachesTheRecordWhenTheFocusLeaves) {
  Open();
  // The window name fields lie on page 2.
  ShowPage(2);
  TypeInto(pld::ID_XZ_NAME, "side");
  ASSERT_TRUE(pldtest::PumpUntilIdle());
  // While the focus stays in the field, the record keeps the old name.
  EXPECT_EQ(s.annotationStyle.names[1], "XZ");
  ClickInto(Get<wxTextCtrl>(dlg, pld::ID_YZ_NAME));
  // Moving the focus to another name field stores the typed name.
  EXPECT_TRUE(pldtest::PumpUntil([&] { return s.annotationStyle.names[1] == "side"; }));
}

// An edit confirmed with Enter, the focus still in its field, is kept.
TEST_F(PreferencesInput, EnterKeepsTheEditOfTheFocusedField) {
  // Aspect Z of 2 is kept as Z scale 2 × X scale 10 = 20.
  const struct {
    const char* what;
    int page, id;
    const char* text;
    std::function<bool(const pld::pld_CanvasSettings&)> kept;
  } cases[] = {
      {"aspect", 0, pld::ID_ASPECT_Z, "2", [](const auto& s) { return s.baseScale.z == 20.f; }},
      {"resolution", 0, pld::ID_RESOLUTION_Y, "12.5", [](const auto& s) { return s.baseScale.y == 12.5f; }},
      {"window name", 2, pld::ID_XY_NAME, "top", [](const auto& s) { return s.annotationStyle.names[0] == "top"; }},
      {"empty window name", 2, pld::ID_YZ_NAME, "", [](const auto& s) { return s.annotationStyle.names[2].empty(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    ShowPage(c.page);
    // Empty text cannot be typed, so the field is cleared by selecting all and pressing Backspace.
    if (*c.text) {
      TypeInto(c.id, c.text);
    } else {
      ClickInto(Get<wxTextCtrl>(dlg, c.id));
      Get<wxTextCtrl>(dlg, c.id)->SelectAll();
      input.Char(WXK_BACK);
      ASSERT_TRUE(pldtest::PumpUntil([&] { return Text(dlg, c.id).empty(); }));
    }
    // Enter in the focused field confirms the dialog, which hides with OK.
    input.Char(WXK_RETURN);
    ASSERT_TRUE(pldtest::PumpUntil([&] { return !dlg->IsShown(); })) << "Enter did not confirm";
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
    EXPECT_TRUE(c.kept(s));
    // Each case opens its own dialog over a freshly reset record.
    Close();
  }
}

}  // namespace
