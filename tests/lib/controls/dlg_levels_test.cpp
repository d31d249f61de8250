/*
 * Tests the levels dialog and the gray mapping module's levels command. The LevelsDialog fixture
 * opens the dialog under a ControlHost, which records each levels event it receives in
 * host->levels. The fixture also owns the histograms it hands to the dialog. Tests drive the
 * dialog by sending triangle, choice, checkbox and key events directly, then check the recorded
 * previews and what GetParams returns. The GrayLevelsCommand fixture opens the dialog through the
 * module's menu command instead. It inspects the mapper's output and the frame's counts of preview
 * and final events.
 */
#include "controls/dlg_levels.h"
#include "controls/dlg_thres.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <limits>

#include "../mapping/mapping_test_support.h"
#include "controls/hist_graph.h"
#include "controls/min_max_ctrl.h"
#include "controls/triangles.h"
#include "mapping/gray_mapping_module.h"
#include "dialog_fit.h"
#include "gui_test.h"
#include "levels_controls_test_support.h"
#include "wdr/dlg_levels_wdr.h"

namespace {

using Levels = pld::TLevelsParams<unsigned char, unsigned char>;
using Dialog = pld::LevelsWidget<unsigned char, unsigned char>;
using pldtest::ExpectMessage;
using pldtest::SeenMessage;
using pldtest::TypeAndEnter;

// Delivers the triangle event a marker drag would send, without any mouse input. The position is
// in the control's marker positions, which the tests treat as histogram bins.
void Drag(wxWindow* ctrl, int marker, int position) {
  pld::pld_TriangleEvent e(marker, position);
  ctrl->ProcessWindowEvent(e);
}

// wxChoice::SetSelection sends no event, so the wxEVT_CHOICE event is built by hand and sent to
// the choice's own handler.
void Choose(wxWindow* dlg, int id, int item) {
  auto* choice = static_cast<wxChoice*>(dlg->FindWindow(id));
  choice->SetSelection(item);
  wxCommandEvent e(wxEVT_CHOICE, id);
  e.SetInt(item);
  e.SetString(choice->GetString(item));
  e.SetEventObject(choice);
  choice->GetEventHandler()->ProcessEvent(e);
}

// As with Choose, SetValue alone sends no event, so the checkbox event is built and processed by
// hand.
void SetPreview(wxWindow* dlg, bool on) {
  auto* box = static_cast<wxCheckBox*>(dlg->FindWindow(pld::ID_LEVELS_PREVIEW));
  box->SetValue(on);
  wxCommandEvent e(wxEVT_CHECKBOX, pld::ID_LEVELS_PREVIEW);
  e.SetInt(on);
  e.SetEventObject(box);
  box->GetEventHandler()->ProcessEvent(e);
}

class LevelsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    host = new pldtest::ControlHost;
    host->Show();
  }
  void TearDown() override {
    pldtest::DestroyAllTopLevels();  // the dialogs draw the histograms until they are gone
    for (auto* h : hists) delete h;
  }
  // Gives bin i the count i + 1 and keeps the histogram for TearDown to delete. It must be called
  // before Open, since the dialog receives the fixture's whole hists list.
  pld::Histogram<unsigned char>* Hist(unsigned char lo, unsigned char hi) {
    auto* h = new pld::Histogram<unsigned char>;
    // One bin per value, e.g. 0..127 gives 128 bins.
    h->Init(lo, hi, size_t(hi - lo + 1));
    for (size_t i = 0; i < h->size(); ++i) (*h)[i] = i + 1;
    hists.push_back(h);
    return h;
  }
  Dialog* Open(const std::vector<Levels>& params) {
    wxArrayString names;
    const char* all[] = {"Red", "Green", "Blue"};
    // A single record is named "Gray". Otherwise each record takes the colour name at its index.
    for (size_t i = 0; i < params.size(); ++i) names.Add(params.size() == 1 ? "Gray" : all[i]);
    return new Dialog(host, wxID_ANY, hists, params, names, "Adjust Levels");
  }
  // Lists the channel of each recorded event, in the order the host received them.
  std::vector<int> Channels() const {
    std::vector<int> c;
    for (const auto& e : host->levels) c.push_back(e.channel);
    return c;
  }
  pldtest::ControlHost* host = nullptr;
  std::vector<pld::Histogram<unsigned char>*> hists;
};

TEST_F(LevelsDialog, OneChannelOpensPreviewedAndGivesThreeCopies) {
  Hist(0, 255);
  Dialog* dlg = Open({Levels(10, 200, 1.5, 0, 255)});
  EXPECT_EQ(static_cast<wxChoice*>(dlg->FindWindow(pld::ID_LEVELS_CHANNEL))->GetCount(), 1u);
  // Opening sends one preview of the given record, on channel 0.
  ASSERT_EQ(Channels(), (std::vector<int>{0}));
  EXPECT_EQ(host->levels[0].inputMin, 10.f);
  EXPECT_EQ(host->levels[0].inputMax, 200.f);
  EXPECT_EQ(host->levels[0].gamma, 1.5);
  EXPECT_EQ(dlg->GetHistGraph()->GetHistogram(), hists[0]);

  Drag(dlg->GetInputCtrl(), pld::Triangles::kMin, 20);
  ASSERT_EQ(host->levels.size(), 2u);
  EXPECT_EQ(host->levels[1].inputMin, 20.f);
  std::vector<Levels> out;
  dlg->GetParams(out);
  // One gray record comes back as three identical records.
  ASSERT_EQ(out.size(), 3u);
  for (const Levels& p : out) {
    EXPECT_EQ(p.inputMin, 20);
    EXPECT_EQ(p.inputMax, 200);
  }
}

TEST_F(LevelsDialog, EqualHistogramsOpenOnAllWhichReplacesRecordsOnlyWhenChanged) {
  for (int i = 0; i < 3; ++i) Hist(0, 255);
  const std::vector<Levels> given{Levels(10, 100, 2.0, 5, 250), Levels(20, 240, 1.0, 0, 255),
                                  Levels(30, 90, 0.5, 0, 200)};
  Dialog* dlg = Open(given);
  // Equal histograms give the "All" channel, index 3, and it alone is previewed on opening. The
  // recorded values are the smallest input minimum (10) and the largest input maximum (240) of the
  // three records, with gamma 1 and output 0..255.
  ASSERT_EQ(Channels(), (std::vector<int>{3}));
  EXPECT_EQ(host->levels[0].inputMin, 10.f);
  EXPECT_EQ(host->levels[0].inputMax, 240.f);
  EXPECT_EQ(host->levels[0].gamma, 1.0);
  EXPECT_EQ(host->levels[0].outputMin, 0.f);
  EXPECT_EQ(host->levels[0].outputMax, 255.f);
  // The sum of the channels is shown.
  EXPECT_EQ((*dlg->GetHistGraph()->GetHistogram())[7], 24u);

  std::vector<Levels> out;
  dlg->GetParams(out);
  ASSERT_EQ(out.size(), 3u);
  // Without an edit, GetParams returns the given records rather than the "All" values.
  EXPECT_EQ(out[2].inputMin, 30);  // unchanged records come back as given
  EXPECT_EQ(out[2].gamma, 0.5);

  Drag(dlg->GetOutputCtrl(), pld::Triangles::kMax, 100);
  // After an edit in "All", every returned record carries the "All" values.
  ASSERT_EQ(Channels(), (std::vector<int>{3, 3}));
  dlg->GetParams(out);
  for (const Levels& p : out) {
    EXPECT_EQ(p.inputMin, 10);
    EXPECT_EQ(p.outputMax, 100);
  }
  // A single channel then shows the values of "All".
  Choose(dlg, pld::ID_LEVELS_CHANNEL, 1);
  EXPECT_EQ(dlg->GetOutputCtrl()->GetMaxField()->GetValue(), "100");
  // Switching to a channel adds one record for each of channels 0, 1 and 2 after the two "All"
  // records.
  EXPECT_EQ(Channels(), (std::vector<int>{3, 3, 0, 1, 2}));
}

TEST_F(LevelsDialog, DifferentHistogramsHaveNoAllChannel) {
  Hist(0, 255);
  Hist(0, 255);
  Hist(0, 127);
  Dialog* dlg = Open({Levels(0, 255, 1, 0, 255), Levels(0, 255, 1, 0, 255), Levels(0, 127, 1, 0, 255)});
  EXPECT_EQ(static_cast<wxChoice*>(dlg->FindWindow(pld::ID_LEVELS_CHANNEL))->GetCount(), 3u);
  EXPECT_EQ(Channels(), (std::vector<int>{0, 1, 2}));
  // The channel's histogram sets the input range: one position per bin.
  Choose(dlg, pld::ID_LEVELS_CHANNEL, 2);
  // 128 = 127 − 0 + 1 bins.
  EXPECT_EQ(dlg->GetInputCtrl()->GetMarkers()->range, 128);
  EXPECT_EQ(dlg->GetInputCtrl()->GetMaxField()->GetMax(), 127);
}

TEST_F(LevelsDialog, OutputMayInvertInputMayNot) {
  Hist(0, 255);
  Dialog* dlg = Open({Levels(50, 100, 1, 0, 255)});
  Drag(dlg->GetOutputCtrl(), pld::Triangles::kMin, 250);
  Drag(dlg->GetOutputCtrl(), pld::Triangles::kMax, 5);
  TypeAndEnter(dlg->GetInputCtrl()->GetMinField(), "200");
  const auto& last = host->levels.back();
  // The output ends were dragged past each other and are kept crossed. The typed input minimum of
  // 200 is above the maximum of 100 and is recorded as 100.
  EXPECT_EQ(last.outputMin, 250.f);
  EXPECT_EQ(last.outputMax, 5.f);
  EXPECT_EQ(last.inputMin, 100.f);
}

TEST_F(LevelsDialog, PreviewSwitchAndReset) {
  Hist(0, 255);
  Dialog* dlg = Open({Levels(50, 100, 2.0, 10, 20)});
  // Clears the preview recorded on opening so that only later events are counted.
  host->Clear();
  SetPreview(dlg, false);
  Drag(dlg->GetInputCtrl(), pld::Triangles::kMin, 60);
  EXPECT_TRUE(host->levels.empty());
  SetPreview(dlg, true);
  // Turning preview back on sends the current state once, including the drag made while it was
  // off.
  ASSERT_EQ(host->levels.size(), 1u);
  EXPECT_EQ(host->levels[0].inputMin, 60.f);

  Choose(dlg, pld::ID_LEVELS_HIST_TYPE, 1);
  EXPECT_EQ(dlg->GetHistGraph()->type, pld::kHistLinear);
  pldtest::Press(dlg, pld::ID_LEVELS_RESET);
  // Reset restores the histogram's full range with gamma 1 and output 0..255, not the opening
  // values 50, 100, 2, 10 and 20. It also returns the histogram type to logarithmic, which is item
  // 0.
  ASSERT_EQ(host->levels.size(), 2u);
  const auto& e = host->levels[1];
  EXPECT_EQ(e.inputMin, 0.f);
  EXPECT_EQ(e.inputMax, 255.f);
  EXPECT_EQ(e.gamma, 1.0);
  EXPECT_EQ(e.outputMin, 0.f);
  EXPECT_EQ(e.outputMax, 255.f);
  EXPECT_EQ(dlg->GetHistGraph()->type, pld::kHistLogarithmic);
  EXPECT_EQ(static_cast<wxChoice*>(dlg->FindWindow(pld::ID_LEVELS_HIST_TYPE))->GetSelection(), 0);
}

TEST_F(LevelsDialog, OkValidatesTheFieldsFirst) {
  Hist(0, 255);
  Dialog* dlg = Open({Levels(50, 100, 1, 0, 255)});
  dlg->Show();
  // ChangeValue sends no text event, so the field holds text that has not been applied.
  dlg->GetInputCtrl()->GetMaxField()->ChangeValue("300");  // typed, not applied
  SeenMessage seen;
  // wxTEST_DIALOG expects the validation message box that OK raises, and the dialog stays shown.
  wxTEST_DIALOG(pldtest::Press(dlg, wxID_OK), ExpectMessage(&seen));
  EXPECT_EQ(seen.caption, "Validation conflict");
  EXPECT_EQ(seen.message, "The value 300 is out of range [0,255]");
  EXPECT_TRUE(dlg->IsShown());
  dlg->GetInputCtrl()->GetMaxField()->ChangeValue("120");
  pldtest::Press(dlg, wxID_OK);
  EXPECT_FALSE(dlg->IsShown());
  EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
  std::vector<Levels> out;
  dlg->GetParams(out);
  // The corrected text is applied by OK itself.
  EXPECT_EQ(out[0].inputMax, 120);
}

TEST_F(LevelsDialog, RealValuesValidateAndComeBackExactly) {
  pld::Histogram<float> h;
  h.Init(0.1f, 0.7f, 256);
  const std::vector<pld::Histogram<float>*> hs{&h};
  wxArrayString names;
  names.Add("Gray");
  using FloatLevels = pld::TLevelsParams<float, unsigned char>;
  auto* dlg = new pld::LevelsWidget<float, unsigned char>(host, wxID_ANY, hs, {FloatLevels(0.1f, 0.7f, 1.0, 0, 255)},
                                                          names, "Adjust Levels");
  dlg->Show();
  Drag(dlg->GetInputCtrl(), pld::Triangles::kMin, 37);
  // Bin width is (0.7 − 0.1) / 256, so position 37 is about 0.1867. The expression is evaluated in
  // the same float order as the dialog's value, so the two can be compared exactly.
  const float expected = 37 * ((0.7f - 0.1f) / 256) + 0.1f;
  EXPECT_EQ(host->levels.back().inputMin, expected);
  // Unedited fields validate (checked first, so that a message box cannot block the test).
  for (pld::VariableTextCtrl<float>* f : {dlg->GetInputCtrl()->GetMinField(), dlg->GetInputCtrl()->GetMaxField()}) {
    float v = 0;
    ASSERT_TRUE(f->ParseText(v)) << f->GetValue();
    ASSERT_TRUE(v >= f->GetMin() && v <= f->GetMax()) << f->GetValue();
  }
  pldtest::Press(dlg, wxID_OK);
  EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
  std::vector<FloatLevels> out;
  dlg->GetParams(out);
  EXPECT_EQ(out[0].inputMin, expected);
  EXPECT_EQ(out[0].inputMax, 0.7f);
  dlg->Destroy();
  // Waits until only the host is left as a top-level window before the fixture tears down.
  pldtest::PumpUntil([&] { return wxTopLevelWindows.GetCount() == 1; });
}

// Both dialogs' lists show each of their items whole at the choice's (the toolkit's) font:
// "Logarithmic" and the channels with "All".
TEST_F(LevelsDialog, ChoicesShowEveryItemWhole) {
  for (int i = 0; i < 3; ++i) Hist(0, 255);
  const Levels levels(0, 255, 1, 0, 255);
  const pld::ThresParams<unsigned char> thres(0, 255);
  wxArrayString rgb;
  for (const char* name : {"Red", "Green", "Blue"}) rgb.Add(name);
  wxDialog* dialogs[] = {Open({levels, levels, levels}),
                         new pld::ThresholdingDialog<unsigned char>(host, wxID_ANY, hists, {thres, thres, thres}, rgb,
                                                                    "Adjust Thresholds")};
  for (wxDialog* dlg : dialogs) {
    SCOPED_TRACE(dlg->GetTitle());
    dlg->Show();
    ASSERT_TRUE(pldtest::PumpUntilOnScreen(dlg));
    const wxRect client(dlg->GetClientSize());
    for (int id : {pld::ID_LEVELS_HIST_TYPE, pld::ID_LEVELS_CHANNEL}) {
      auto* choice = static_cast<wxChoice*>(dlg->FindWindow(id));
      // GetSizeFromTextSize gives the control width that a text of that pixel width needs, and
      // each item's width is checked against the choice's actual width.
      EXPECT_TRUE(client.Contains(choice->GetRect()));
      EXPECT_GE(choice->GetCount(), 2u);
      for (const wxString& item : choice->GetStrings())
        EXPECT_LE(choice->GetSizeFromTextSize(choice->GetTextExtent(item).x).x, choice->GetSize().x) << item;
    }
    dlg->Destroy();
  }
}

// A 16-bit signed series read as float: the fields show the ends and values with every digit
// uncut.
TEST_F(LevelsDialog, FieldsAreWideEnoughForTheirLongestValues) {
  pld::Histogram<float> h;
  h.Init(-32768.f, 32767.f, 256);
  const std::vector<pld::Histogram<float>*> hs{&h};
  using FloatLevels = pld::TLevelsParams<float, unsigned char>;
  auto* dlg = new pld::LevelsWidget<float, unsigned char>(
      host, wxID_ANY, hs, {FloatLevels(-32768.f, 32767.f, 1.0, 0, 255)}, wxArrayString(1, "Gray"), "Adjust Levels");
  dlg->Show();
  pld::VariableTextCtrl<float>* fields[] = {dlg->GetInputCtrl()->GetMinField(), dlg->GetInputCtrl()->GetMaxField()};
  // Room for the text and, at its sides, for the entry's padding.
  const auto expectFits = [](wxTextCtrl* f) {
    EXPECT_LE(f->GetTextExtent(f->GetValue()).x + 2 * f->GetCharWidth(), f->GetClientSize().x) << f->GetValue();
  };
  // Range ends are shown with two decimals.
  EXPECT_EQ(fields[0]->GetValue(), "-32768.00");
  EXPECT_EQ(fields[1]->GetValue(), "32767.00");
  for (wxTextCtrl* f : fields) expectFits(f);
  TypeAndEnter(fields[0], "-32767.998");
  // A typed value keeps all its digits rather than being cut to two decimals.
  EXPECT_EQ(fields[0]->GetValue(), "-32767.998");
  expectFits(fields[0]);
  dlg->Destroy();
  pldtest::PumpUntil([&] { return wxTopLevelWindows.GetCount() == 1; });
}

// Both dialogs, gray and RGB, over a float image holding +-3.4e38 fit a small screen with every
// value whole: the ends show as their shortest texts, not 39 digits.
TEST_F(LevelsDialog, BothDialogsFitASmallScreenWithTheLargestFloats) {
  const float big = std::numeric_limits<float>::max();
  pld::Histogram<float> h[3];
  for (auto& one : h) one.Init(-big, big, 256);
  const std::vector<pld::Histogram<float>*> gray{&h[0]}, rgb{&h[0], &h[1], &h[2]};
  using FloatLevels = pld::TLevelsParams<float, unsigned char>;
  for (const auto* hs : {&gray, &rgb}) {
    const size_t n = hs->size();
    wxArrayString names;
    for (const char* name : {"Red", "Green", "Blue"}) names.Add(n == 1 ? "Gray" : name);
    // The gray pass keeps only "Gray"; the RGB pass keeps all three names.
    names.resize(n);
    wxDialog* dialogs[] = {
        new pld::LevelsWidget<float, unsigned char>(host, wxID_ANY, *hs,
                                                    std::vector<FloatLevels>(n, FloatLevels(-big, big, 1.0, 0, 255)),
                                                    names, "Adjust Levels"),
        new pld::ThresholdingDialog<float>(host, wxID_ANY, *hs,
                                           std::vector<pld::ThresParams<float>>(n, pld::ThresParams<float>(-big, big)),
                                           names, "Adjust Thresholds")};
    for (wxDialog* dlg : dialogs) {
      SCOPED_TRACE(dlg->GetTitle() + wxString::Format(" %d", int(n)));
      EXPECT_TRUE(pldtest::FitsSmallScreen(dlg));
      // The minimum field is looked up by ID inside the input control, so the same lookup works
      // for both dialog classes.
      auto* min = static_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_LEVELS_INPUT)->FindWindow(pld::ID_MINMAX_MIN));
      ASSERT_NE(min, nullptr);
      // The text of float max is its shortest form, not the full decimal expansion.
      EXPECT_EQ(min->GetValue(), "-3.4028235e+38");
      dlg->Destroy();
    }
    pldtest::PumpUntil([&] { return wxTopLevelWindows.GetCount() == 1; });
  }
}

TEST_F(LevelsDialog, EnterInAFieldAppliesAndKeepsTheModalDialogOpen) {
  Hist(0, 255);
  Dialog* dlg = Open({Levels(50, 100, 1, 0, 255)});
  bool stillOpen = false;
  // The callback runs once the dialog is modal. It must end the modal loop itself, or ShowModal
  // would not return.
  pldtest::WhenModal<Dialog>([&](Dialog* d) {
    TypeAndEnter(d->GetInputCtrl()->GetMinField(), "70");
    stillOpen = d->IsModal();
    d->EndModal(wxID_CANCEL);
  });
  EXPECT_EQ(dlg->ShowModal(), wxID_CANCEL);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(host->levels.back().inputMin, 70.f);
}

// Real keys: Enter, main or keypad, presses OK wherever the keyboard is but in a value field, where
// it applies the value and the dialog stays; Escape cancels. Enter on the histogram type opens no
// list.
TEST_F(LevelsDialog, EnterConfirmsOutsideTheValueFieldsAndEscapeCancels) {
  Hist(0, 255);
  const struct {
    const char* what;
    int focus;  // 0: the input minimum field
    const char* key;
    int result;  // wxID_ABORT: still open
  } cases[] = {
      {"Enter on the histogram type", pld::ID_LEVELS_HIST_TYPE, "Return", wxID_OK},
      {"keypad Enter on the preview box", pld::ID_LEVELS_PREVIEW, "KP_Enter", wxID_OK},
      {"Enter in a value field", 0, "Return", wxID_ABORT},
      {"Escape on the histogram type", pld::ID_LEVELS_HIST_TYPE, "Escape", wxID_CANCEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host->Clear();
    Dialog* dlg = Open({Levels(50, 100, 1, 0, 255)});
    pldtest::WhenModal<Dialog>([&](Dialog* d) {
      wxTextCtrl* field = d->GetInputCtrl()->GetMinField();
      // Marks the field dirty with new text, so that Enter in it has a value to apply.
      if (!c.focus) {
        field->ChangeValue("70");
        field->MarkDirty();
      }
      ASSERT_TRUE(pldtest::PressKeyIn(c.focus ? d->FindWindow(c.focus) : field, c.key));
      // Waits for the dialog to close, then for pending events. A dialog still shown is ended with
      // wxID_ABORT, which is how the rows mark "still open".
      pldtest::PumpUntil([&] { return !d->IsShown(); });
      pldtest::PumpUntilIdle();
      if (d->IsShown()) d->EndModal(wxID_ABORT);
    });
    EXPECT_EQ(dlg->ShowModal(), c.result);
    if (!c.focus) {
      EXPECT_EQ(host->levels.back().inputMin, 70.f);
    }
    dlg->Destroy();
  }
}

}  // namespace

// ---- the gray module's levels command ----

namespace {

using pldtest::ExpectDialog;

// Maps one value through the mapper into a 1×1 RGB buffer and returns its red component.
int Gray(const pld::pld_Mapper<unsigned char>& m, unsigned char v) {
  pld::Buffer2d<qub::RGB_generic<unsigned char>> out(1, 1);
  m.Map(&v, out);
  return out.pixels[0].red;
}

class GrayLevelsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new pldtest::ModuleFrame;
    pld::HistogramSet<unsigned char> set;
    set.Init(0, 255, 256);
    // A flat histogram of 10 per value over 0..255.
    for (int v = 0; v < 256; ++v) set.Get()[size_t(v)] = 10;
    module = new pld::pld_GrayMappingModule<unsigned char>(frame, set);
    frame->AddModule(module);
    frame->Show();
    // Menu commands are addressed as offsets from this first menu ID.
    base = module->GetMenuId(0);
  }
  void TearDown() override {
    frame->Destroy();
    pldtest::DestroyAllTopLevels();
  }
  pldtest::ModuleFrame* frame = nullptr;
  pld::pld_GrayMappingModule<unsigned char>* module = nullptr;
  int base = 0;
};

TEST_F(GrayLevelsCommand, PreviewsReachTheModuleAndOkKeepsTheRecord) {
  bool seen = false;
  pldtest::WhenModal<Dialog>([&](Dialog* dlg) {
    seen = true;
    EXPECT_EQ(dlg->GetParent(), frame);
    EXPECT_EQ(dlg->GetTitle(), "Adjust Levels");
    auto* channels = static_cast<wxChoice*>(dlg->FindWindow(pld::ID_LEVELS_CHANNEL));
    EXPECT_EQ(channels->GetString(0), "Gray");
    // Preview and final counts are read from the frame while the dialog is still open.
    EXPECT_EQ(frame->previewEvents, 1);  // opening previews the stored record
    Drag(dlg->GetInputCtrl(), pld::Triangles::kMin, 100);
    Drag(dlg->GetInputCtrl(), pld::Triangles::kMax, 200);
    EXPECT_EQ(frame->previewEvents, 3);
    EXPECT_EQ(frame->finalEvents, 0);
    EXPECT_EQ(Gray(*module, 100), 0);  // the preview table is on screen
    EXPECT_EQ(Gray(*module, 200), 255);
    // Previews change the mapping on screen but leave the stored levels record as it was.
    EXPECT_EQ(module->GetLevels().inputMin, 0);  // but not stored
    pldtest::Press(dlg, wxID_OK);
  });
  frame->Command(base + pld::kMapLevels);
  ASSERT_TRUE(seen);
  EXPECT_EQ(module->GetStretchMode(), 4);
  EXPECT_EQ(module->GetLevels().inputMin, 100);
  EXPECT_EQ(module->GetLevels().inputMax, 200);
  // 150 lies halfway between 100 and 200, so with gamma 1 it maps to 127.5, which is shown as 128.
  EXPECT_EQ(Gray(*module, 150), 128);
  EXPECT_EQ(frame->finalEvents, 1);
  // A later range change rebuilds the levels table from the stored record.
  module->ResetMapping();
  EXPECT_EQ(Gray(*module, 150), 128);
}

TEST_F(GrayLevelsCommand, CancelLeavesTheStoredStretchOnScreen) {
  frame->Command(base + 4);  // percentile stretch
  const int before = Gray(*module, 77);
  wxTEST_DIALOG(frame->Command(base + pld::kMapLevels), ExpectDialog<Dialog>([](Dialog* dlg) {
                  Drag(dlg->GetInputCtrl(), pld::Triangles::kMin, 120);
                  return wxID_CANCEL;
                }));
  EXPECT_EQ(module->GetStretchMode(), 2);
  // Cancel restores the output from before the command, although a preview changed it meanwhile.
  EXPECT_EQ(Gray(*module, 77), before);
  EXPECT_EQ(module->GetLevels().inputMin, 0);
  // At least the opening preview and the drag's preview reach the frame.
  EXPECT_GE(frame->previewEvents, 2);
}

TEST_F(GrayLevelsCommand, PreviewForAnyChannelIsApplied) {
  // The event carries channel 3, the "All" index. Its input range 0..100 maps 100 to 255, and the
  // gray module applies it.
  pld::pld_LevelsEvent e(0, 100, 1.0, 0, 255, 3);
  frame->GetEventHandler()->ProcessEvent(e);
  EXPECT_EQ(Gray(*module, 100), 255);
  EXPECT_EQ(frame->previewEvents, 1);
}

}  // namespace
