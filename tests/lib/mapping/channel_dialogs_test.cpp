// The levels and thresholding commands of the RGB and complex modules, driven through the menu
// with their real modal dialogs: live preview per channel or part, OK applies, Cancel restores.
#include <gtest/gtest.h>
#include <wx/choice.h>

#include <functional>
#include <vector>

#include "../controls/levels_controls_test_support.h"
#include "controls/dlg_levels.h"
#include "controls/dlg_thres.h"
#include "controls/min_max_ctrl.h"
#include "gui_test.h"
#include "mapping/complex_mapping_module.h"
#include "mapping/rgb_mapping_module.h"
#include "mapping_test_support.h"
#include "wdr/dlg_levels_wdr.h"

namespace {

using RGB8 = qub::RGB_generic<unsigned char>;
using C = std::complex<float>;
using RGBModule = pld::pld_RGBMappingModule<unsigned char>;
using ComplexModule = pld::pld_ComplexMappingModule<float>;
using RGBLevels = pld::LevelsWidget<unsigned char, unsigned char>;
using RGBThresholds = pld::ThresholdingDialog<unsigned char>;
using ComplexLevels = pld::LevelsWidget<float, unsigned char>;
using ComplexThresholds = pld::ThresholdingDialog<float>;

// Selects an item of the dialog's channel choice as the user does.
void ChooseChannel(wxWindow* dlg, int item) {
  // The static_cast assumes the window with ID_LEVELS_CHANNEL is a wxChoice. SetSelection alone
  // sends no event, so a wxEVT_CHOICE carrying the item, its text and the control is built by hand
  // and processed by the choice's own handler, as a user's pick would be.
  auto* choice = static_cast<wxChoice*>(dlg->FindWindow(pld::ID_LEVELS_CHANNEL));
  choice->SetSelection(item);
  wxCommandEvent e(wxEVT_CHOICE, pld::ID_LEVELS_CHANNEL);
  e.SetInt(item);
  e.SetString(choice->GetString(item));
  e.SetEventObject(choice);
  choice->GetEventHandler()->ProcessEvent(e);
}

// Opens the command's dialog through the menu and runs edit on it while it is modal; edit ends
// it with a button.
template <class Dialog>
void RunCommand(pldtest::ModuleFrame* frame, int id, std::function<void(Dialog*)> edit) {
  // Without this flag, a command that never opened a Dialog would pass silently; the check after
  // Command catches that.
  bool seen = false;
  // The hook is registered before Command because the modal loop runs inside Command. Command
  // returns only after the dialog closes, so edit must end it with a button.
  pldtest::WhenModal<Dialog>([&](Dialog* dlg) {
    seen = true;
    EXPECT_EQ(dlg->GetParent(), frame);
    edit(dlg);
  });
  frame->Command(id);
  EXPECT_TRUE(seen);
}

// A shown frame carrying the module that Create builds on it.
template <class Module>
class ModuleOnFrame : public ::testing::Test {
 protected:
  // The module is added to the frame, and the frame is shown, before any command is sent. base is
  // the id of menu offset 0, and every command below is addressed as base plus an offset constant.
  void SetUp() override {
    frame = new pldtest::ModuleFrame;
    module = Create(frame);
    frame->AddModule(module);
    frame->Show();
    base = module->GetMenuId(0);
  }
  // DestroyAllTopLevels also removes any dialog a failed test left open.
  void TearDown() override {
    frame->Destroy();
    pldtest::DestroyAllTopLevels();
  }
  virtual Module* Create(wxFrame* parent) = 0;
  // Maps one voxel through the module's current tables into a 1x1 buffer, so a check sees any live
  // preview as well as the applied records.
  RGB8 Map(typename Module::Voxel v) const {
    pld::Buffer2d<RGB8> out(1, 1);
    module->Map(&v, out);
    return out.pixels[0];
  }
  pldtest::ModuleFrame* frame = nullptr;
  Module* module = nullptr;
  int base = 0;
};

class RGBDialogs : public ModuleOnFrame<RGBModule> {
 protected:
  // Each of the three channels is a 256-bin histogram over 0..255, with 10 counts in bin 50.
  RGBModule* Create(wxFrame* parent) override {
    pld::HistogramSet<RGB8> set;
    set.Init(0, 255, 256);
    for (int c = 0; c < 3; ++c) set[c][50] = 10;
    return new RGBModule(parent, set);
  }
};

TEST_F(RGBDialogs, LevelsPreviewOneChannelThenOkAppliesAndCancelRestores) {
  RunCommand<RGBLevels>(frame, base + pld::kMapLevels, [&](RGBLevels* dlg) {
    ChooseChannel(dlg, 1);  // green
    pldtest::TypeAndEnter(dlg->GetInputCtrl()->GetMinField(), "100");
    // Green 150 with input minimum 100 over 0..255 gives (150 - 100) / 155 * 255 = 82.26, shown as
    // 82. Red and blue keep the identity, so 50 stays 50.
    EXPECT_EQ(Map({50, 150, 50}), RGB8(50, 82, 50));  // only green is previewed
    EXPECT_EQ(module->GetLevels(1).inputMin, 0);      // the record waits for OK
    pldtest::Press(dlg, wxID_OK);
  });
  // After OK the stretch mode becomes 4, and only the green record has changed.
  EXPECT_EQ(module->GetStretchMode(), 4);
  EXPECT_EQ(module->GetLevels(1).inputMin, 100);
  EXPECT_EQ(module->GetLevels(0).inputMin, 0);
  EXPECT_EQ(Map({50, 150, 50}), RGB8(50, 82, 50));

  // The counter is reset so that only previews from the second dialog are counted.
  frame->previewEvents = 0;
  RunCommand<RGBLevels>(frame, base + pld::kMapLevels, [&](RGBLevels* dlg) {
    ChooseChannel(dlg, 0);  // red
    pldtest::TypeAndEnter(dlg->GetInputCtrl()->GetMinField(), "200");
    // A red input minimum of 200 puts red 50 below it, which gives 0.
    EXPECT_EQ(Map({50, 150, 50}).red, 0);
    pldtest::Press(dlg, wxID_CANCEL);
  });
  // The red preview did fire, yet Cancel leaves both the mode and the records as the first OK set
  // them.
  EXPECT_GT(frame->previewEvents, 0);
  EXPECT_EQ(module->GetLevels(0).inputMin, 0);
  EXPECT_EQ(module->GetStretchMode(), 4);
  EXPECT_EQ(Map({50, 150, 50}), RGB8(50, 82, 50));
}

TEST_F(RGBDialogs, ThresholdPreviewOneChannelThenOkAppliesAndCancelRestores) {
  // A linear stretch is applied first, so that after Cancel there is a known mode (1) and a known
  // mapping to compare with.
  frame->Command(base + pld::kMapLinear);
  const RGB8 linear = Map({30, 60, 30});
  RunCommand<RGBThresholds>(frame, base + pld::kMapThreshold, [&](RGBThresholds* dlg) {
    ChooseChannel(dlg, 2);  // blue
    pldtest::TypeAndEnter(dlg->GetMinMaxCtrl()->GetMinField(), "40");
    // Blue thresholded; red and green keep their tables (their threshold spans the range).
    EXPECT_EQ(Map({30, 60, 30}), RGB8(linear.red, linear.green, 0));
    // Blue 60 is at or above the low threshold of 40, so it maps to 255.
    EXPECT_EQ(Map({30, 60, 60}).blue, 255);
    pldtest::Press(dlg, wxID_CANCEL);
  });
  // Cancel restores mode 1 and blue's record, whose low end is 0.
  EXPECT_EQ(module->GetStretchMode(), 1);
  EXPECT_EQ(module->GetThresholds(2).low, 0);
  EXPECT_EQ(Map({30, 60, 30}), linear);

  RunCommand<RGBThresholds>(frame, base + pld::kMapThreshold, [&](RGBThresholds* dlg) {
    ChooseChannel(dlg, 2);
    pldtest::TypeAndEnter(dlg->GetMinMaxCtrl()->GetMinField(), "40");
    pldtest::Press(dlg, wxID_OK);
  });
  // OK sets mode 5 and writes only blue's record. Blue 60 passes the threshold and blue 30 does
  // not.
  EXPECT_EQ(module->GetStretchMode(), 5);
  EXPECT_EQ(module->GetThresholds(2).low, 40);
  EXPECT_EQ(module->GetThresholds(0).low, 0);
  EXPECT_EQ(Map({30, 60, 60}).blue, 255);
  EXPECT_EQ(Map({30, 60, 30}).blue, 0);
}

class ComplexDialogs : public ModuleOnFrame<ComplexModule> {
 protected:
  // Each part gets 256 bins over its own range, with 50 counts in bin 100. All four parts are made
  // available.
  ComplexModule* Create(wxFrame* parent) override {
    pld::HistogramSet<C> set;
    const float lo[4] = {-2.f, -4.f, -3.f, 0.f}, hi[4] = {2.f, 4.f, 3.f, 5.f};
    for (int p = 0; p < 4; ++p) {
      set[p].Init(lo[p], hi[p], 256);
      set[p][100] = 50;
    }
    return new ComplexModule(parent, set, true, true, true, true);
  }
  // Reads only the red channel, as the gray table gives the same value in all three.
  int Gray(C v) const { return Map(v).red; }
  // SetInt(1) makes the event arrive as a checked radio item would. The part's id is offset from
  // kMapFirstPart.
  void ChoosePart(int part) {
    wxCommandEvent event(wxEVT_MENU, base + pld::kMapFirstPart + part);
    event.SetInt(1);
    frame->ProcessWindowEvent(event);
  }
};

TEST_F(ComplexDialogs, LevelsOfTheShownPartPreviewAndApplyOnOk) {
  ChoosePart(ComplexModule::AMPLITUDE);
  // Amplitude 2 over the range [0, 5] gives 2 / 5 * 255 = 102.
  EXPECT_EQ(Gray({2.f, 0.f}), 102);
  RunCommand<ComplexLevels>(frame, base + pld::kMapLevels, [&](ComplexLevels* dlg) {
    pldtest::TypeAndEnter(dlg->GetInputCtrl()->GetMinField(), "2.5");
    EXPECT_EQ(Gray({2.f, 0.f}), 0);  // previewed before OK
    // Before OK, the record still holds the amplitude range minimum of 0.
    EXPECT_EQ(module->GetLevels(ComplexModule::AMPLITUDE).inputMin, 0.f);
    pldtest::Press(dlg, wxID_OK);
  });
  EXPECT_EQ(module->GetStretchMode(), 4);
  EXPECT_FLOAT_EQ(module->GetLevels(ComplexModule::AMPLITUDE).inputMin, 2.5f);
  EXPECT_EQ(Gray({2.f, 0.f}), 0);
  // The input maximum stays at 5, so amplitude 5 maps to 255.
  EXPECT_EQ(Gray({5.f, 0.f}), 255);
  // The other parts keep their own records.
  EXPECT_EQ(module->GetLevels(ComplexModule::REAL).inputMin, -2.f);
  // The real part's record still spans its range of -2..2, so -2 maps to 0 and 2 maps to 255.
  ChoosePart(ComplexModule::REAL);
  EXPECT_EQ(Gray({-2.f, 0.f}), 0);
  EXPECT_EQ(Gray({2.f, 0.f}), 255);
}

TEST_F(ComplexDialogs, UneditedOkAfterARangeChangeCloses) {
  ChoosePart(ComplexModule::REAL);
  // The range of the shown part is narrowed to -0.5..0.5. The records then sit on these limits,
  // and the dialogs must accept them unedited.
  pldtest::EnterRealRange(frame, base + pld::kMapRange, "-0.5", "0.5");
  ASSERT_EQ(module->GetRangeMax(ComplexModule::REAL), 0.5f);
  EXPECT_TRUE(pldtest::UneditedOkCloses<ComplexLevels>(frame, base + pld::kMapLevels));
  EXPECT_EQ(module->GetStretchMode(), 4);
  // OK without edits stores the new range maximum of 0.5 as the levels input maximum.
  EXPECT_EQ(module->GetLevels(ComplexModule::REAL).inputMax, 0.5f);
  EXPECT_TRUE(pldtest::UneditedOkCloses<ComplexThresholds>(frame, base + pld::kMapThreshold));
  EXPECT_EQ(module->GetStretchMode(), 5);
  EXPECT_EQ(module->GetThresholds(ComplexModule::REAL).low, -0.5f);
}

TEST_F(ComplexDialogs, ThresholdCancelRestoresTheCheckedStretchAndOkApplies) {
  ChoosePart(ComplexModule::IMAGINARY);
  // Imaginary range is [-4, 4]. With a low threshold of 1, 0 falls outside and maps to 0, while 2
  // falls inside and maps to 255.
  RunCommand<ComplexThresholds>(frame, base + pld::kMapThreshold, [&](ComplexThresholds* dlg) {
    pldtest::TypeAndEnter(dlg->GetMinMaxCtrl()->GetMinField(), "1");
    EXPECT_EQ(Gray({0.f, 0.f}), 0);
    EXPECT_EQ(Gray({0.f, 2.f}), 255);
    pldtest::Press(dlg, wxID_CANCEL);
  });
  // Cancel brings back mode 0 and leaves imaginary's low threshold at its range minimum of -4.
  EXPECT_EQ(module->GetStretchMode(), 0);
  EXPECT_EQ(module->GetThresholds(ComplexModule::IMAGINARY).low, -4.f);
  // The identity over [-4, 4] maps 0 to 4 / 8 * 255 = 127.5, shown as 128.
  EXPECT_EQ(Gray({0.f, 0.f}), 128);  // the identity stretch again

  RunCommand<ComplexThresholds>(frame, base + pld::kMapThreshold, [&](ComplexThresholds* dlg) {
    pldtest::TypeAndEnter(dlg->GetMinMaxCtrl()->GetMinField(), "1");
    pldtest::Press(dlg, wxID_OK);
  });
  EXPECT_EQ(module->GetStretchMode(), 5);
  EXPECT_EQ(module->GetThresholds(ComplexModule::IMAGINARY).low, 1.f);
  // OK writes only the imaginary record; the real part keeps its range minimum of -2.
  EXPECT_EQ(module->GetThresholds(ComplexModule::REAL).low, -2.f);
  EXPECT_EQ(Gray({0.f, 0.f}), 0);
  EXPECT_EQ(Gray({0.f, 2.f}), 255);
}

}  // namespace
