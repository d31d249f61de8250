// The range and bit-depth commands driven through the menu with their real modal dialogs.
#include <gtest/gtest.h>
#include <wx/numdlg.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <functional>
#include <utility>
#include <vector>

#include "controls/dlg_levels.h"
#include "controls/dlg_set_range.h"
#include "controls/dlg_thres.h"
#include "controls/hist_graph.h"
#include "controls/min_max_ctrl.h"
#include "wdr/dlg_levels_wdr.h"
#include "wdr/dlg_thres_wdr.h"
#include "wdr/set_range_wdr.h"
#include "gui_test.h"
#include "mapping/gray_mapping_module.h"
#include "mapping_test_support.h"

namespace {

using pld::pld_GrayMappingModule;
using RGB8 = qub::RGB_generic<unsigned char>;

template <class T>
std::vector<int> GrayLevels(const pld::pld_Mapper<T>& m, const std::vector<T>& voxels) {
  pld::Buffer2d<RGB8> out(int(voxels.size()), 1);
  m.Map(voxels.data(), out);
  std::vector<int> levels;
  for (size_t i = 0; i < voxels.size(); ++i) levels.push_back(out.pixels[i].red);
  return levels;
}

wxSpinCtrl* FindSpin(wxWindow* w) {
  for (wxWindow* child : w->GetChildren()) {
    if (auto* spin = dynamic_cast<wxSpinCtrl*>(child)) return spin;
    if (wxSpinCtrl* inner = FindSpin(child)) return inner;
  }
  return nullptr;
}

class GrayDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new pldtest::ModuleFrame;
    pld::HistogramSet<unsigned char> set;
    set.Init(0, 255, 256);
    for (int v = 0; v < 256; ++v) set.Get()[size_t(v)] = 10;
    module = new pld_GrayMappingModule<unsigned char>(frame, set);
    frame->AddModule(module);
    frame->Show();
    base = module->GetMenuId(0);
  }
  void TearDown() override {
    frame->Destroy();
    pldtest::DestroyAllTopLevels();
  }
  // Chooses "Set image range..." and enters the two values in the dialog.
  void EnterRange(const wxString& lo, const wxString& hi) {
    bool seen = false;
    pldtest::WhenModal<pld::SetLongRangeDlg>([&](pld::SetLongRangeDlg* dlg) {
      seen = true;
      EXPECT_EQ(dlg->GetParent(), frame);
      dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RANGE_MIN_VALUE))->SetValue(lo);
      dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RANGE_MAX_VALUE))->SetValue(hi);
      pldtest::Press(dlg, wxID_OK);
    });
    frame->Command(base + pld::kMapRange);
    EXPECT_TRUE(seen);
  }
  // Chooses "Set bitdepth..." and answers with bits (-1: Cancel).
  void EnterBitDepth(int bits, int expectedMax) {
    bool seen = false;
    pldtest::WhenModal<wxNumberEntryDialog>([&](wxNumberEntryDialog* dlg) {
      seen = true;
      wxSpinCtrl* spin = FindSpin(dlg);
      ASSERT_TRUE(spin);
      EXPECT_EQ(spin->GetMax(), expectedMax);
      EXPECT_EQ(spin->GetMin(), 1);
      if (bits < 0) {
        pldtest::Press(dlg, wxID_CANCEL);
        return;
      }
      spin->SetValue(bits);
      pldtest::Press(dlg, wxID_OK);
    });
    frame->Command(base + pld::kMapBitdepth);
    EXPECT_TRUE(seen);
  }

  pldtest::ModuleFrame* frame = nullptr;
  pld_GrayMappingModule<unsigned char>* module = nullptr;
  int base = 0;
};

TEST_F(GrayDialogs, RangeDialogSetsTheDisplayedRange) {
  EnterRange("20", "200");
  EXPECT_EQ(module->GetRangeMin(), 20);
  EXPECT_EQ(module->GetRangeMax(), 200);
  EXPECT_EQ(frame->finalEvents, 1);
  // The identity stretch now spans 20 .. 200.
  EXPECT_EQ(GrayLevels<unsigned char>(*module, {10, 20, 110, 200, 250}), (std::vector<int>{0, 0, 128, 255, 255}));

  // Equalisation over the new range: black below it, white above it as the other stretches
  // saturate, the last bin inside at 255.
  frame->Command(base + pld::kMapHistEqual);
  EXPECT_EQ(GrayLevels<unsigned char>(*module, {19, 20, 110, 200, 201}), (std::vector<int>{0, 1, 128, 255, 255}));
  // A later range change re-applies the checked stretch.
  EnterRange("0", "110");
  EXPECT_EQ(module->GetStretchMode(), 3);
  EXPECT_EQ(GrayLevels<unsigned char>(*module, {55, 110, 111}), (std::vector<int>{128, 255, 255}));
}

TEST_F(GrayDialogs, BitDepthCommand) {
  EnterBitDepth(8, 8);  // unchanged
  EXPECT_EQ(module->GetRangeMax(), 255);
  EnterBitDepth(4, 8);
  EXPECT_EQ(module->GetRangeMax(), 15);
  EXPECT_EQ(module->GetRangeMin(), 0);
  EXPECT_EQ(GrayLevels<unsigned char>(*module, {0, 7, 15, 200}), (std::vector<int>{0, 119, 255, 255}));
  EnterBitDepth(-1, 8);
  EXPECT_EQ(module->GetRangeMax(), 15);
  EXPECT_EQ(frame->finalEvents, 3);

  // A depth whose maximum falls below the range minimum starts the range at 0.
  EnterRange("100", "255");
  EnterBitDepth(5, 8);
  EXPECT_EQ(module->GetRangeMin(), 0);
  EXPECT_EQ(module->GetRangeMax(), 31);
  EXPECT_EQ(GrayLevels<unsigned char>(*module, {0, 31}), (std::vector<int>{0, 255}));
}

TEST(GrayDialogs16, BitDepthOfASixteenBitImageOffersOneToSixteen) {
  auto* frame = new pldtest::ModuleFrame;
  pld::HistogramSet<unsigned short> set;
  set.Init(0, 65535, 65536);
  auto* module = new pld_GrayMappingModule<unsigned short>(frame, set);
  frame->AddModule(module);
  frame->Show();
  bool seen = false;
  pldtest::WhenModal<wxNumberEntryDialog>([&](wxNumberEntryDialog* dlg) {
    seen = true;
    wxSpinCtrl* spin = FindSpin(dlg);
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->GetMax(), 16);
    EXPECT_EQ(spin->GetValue(), 16);
    spin->SetValue(12);
    pldtest::Press(dlg, wxID_OK);
  });
  frame->Command(module->GetMenuId(pld::kMapBitdepth));
  EXPECT_TRUE(seen);
  EXPECT_EQ(module->GetRangeMax(), 4095);
  EXPECT_EQ(GrayLevels<unsigned short>(*module, {4095, 65535}), (std::vector<int>{255, 255}));
  frame->Destroy();
  pldtest::DestroyAllTopLevels();
}

// On frame, shown: the gray module of a float image over -2.5 .. 7.75, its range set to -1 .. 3
// through "Set image range...".
pld_GrayMappingModule<float>* FloatModuleWithSetRange(pldtest::ModuleFrame* frame) {
  pld::HistogramSet<float> set;
  set.Init(-2.5f, 7.75f, 256);
  for (size_t i = 0; i < 256; ++i) set.Get()[i] = 5;
  auto* module = new pld_GrayMappingModule<float>(frame, set);
  frame->AddModule(module);
  frame->Show();
  pldtest::EnterRealRange(frame, module->GetMenuId(pld::kMapRange), "-1", "3");
  return module;
}

// After "Set image range..." on a float image the stored records sit on range limits that lie
// between two bin centres; the dialogs accept them unedited.
TEST(GrayFloatDialogs, UneditedOkAfterARangeChangeClosesLevelsAndThreshold) {
  auto* frame = new pldtest::ModuleFrame;
  pld_GrayMappingModule<float>* module = FloatModuleWithSetRange(frame);
  ASSERT_EQ(module->GetRangeMin(), -1.f);
  ASSERT_EQ(module->GetRangeMax(), 3.f);

  using Levels = pld::LevelsWidget<float, unsigned char>;
  EXPECT_TRUE(pldtest::UneditedOkCloses<Levels>(frame, module->GetMenuId(pld::kMapLevels)));
  EXPECT_EQ(module->GetStretchMode(), 4);
  EXPECT_EQ(module->GetLevels().inputMin, -1.f);
  EXPECT_EQ(module->GetLevels().inputMax, 3.f);
  EXPECT_TRUE(pldtest::UneditedOkCloses<pld::ThresholdingDialog<float>>(frame, module->GetMenuId(pld::kMapThreshold)));
  EXPECT_EQ(module->GetStretchMode(), 5);
  EXPECT_EQ(module->GetThresholds().low, -1.f);
  EXPECT_EQ(module->GetThresholds().high, 3.f);
  frame->Destroy();
  pldtest::DestroyAllTopLevels();
}

// Opens a dialog by its menu command, keeps its histogram's end bin centres, lets act edit it and
// press Reset, then presses OK: no message may come and the dialog must close with OK.
template <class Dialog>
std::pair<float, float> ResetAndConfirm(pldtest::ModuleFrame* frame, int menuId,
                                        const std::function<void(Dialog*)>& act) {
  std::pair<float, float> centres;
  int rc = 0;
  pldtest::SeenMessage seen;
  wxTEST_DIALOG(frame->Command(menuId), pldtest::ExpectDialog<Dialog>([&](Dialog* dlg) {
                  const pld::Histogram<float>& h = *dlg->GetHistGraph()->GetHistogram();
                  centres = {h.GetLeftCenter(), h.GetRightCenter()};
                  act(dlg);
                  return rc = pldtest::PressOkUnderHook(dlg);
                }),
                pldtest::ExpectMessage(&seen).Optional());
  EXPECT_EQ(seen.count, 0) << seen.message;
  EXPECT_EQ(rc, wxID_OK);
  // Centres apart from the range limits, or the test could not tell them apart.
  EXPECT_NE(centres.first, -1.f);
  EXPECT_NE(centres.second, 3.f);
  return centres;
}

// The fields there also accept the range limits, but Reset gives the histogram's end bin
// centres, and OK on them closes.
TEST(GrayFloatDialogs, LevelsResetAfterARangeChangeGivesTheEndBinCentres) {
  auto* frame = new pldtest::ModuleFrame;
  pld_GrayMappingModule<float>* module = FloatModuleWithSetRange(frame);
  ASSERT_EQ(module->GetRangeMax(), 3.f);

  using Levels = pld::LevelsWidget<float, unsigned char>;
  std::vector<float> shown;
  const auto [left, right] = ResetAndConfirm<Levels>(frame, module->GetMenuId(pld::kMapLevels), [&](Levels* dlg) {
    pld::VariableMinMaxCtrl<float>* input = dlg->GetInputCtrl();
    input->SetMin(0.5f);
    input->SetGamma(2.0);
    input->SendChanged();
    pldtest::Press(dlg, pld::ID_LEVELS_RESET);
    for (pld::VariableTextCtrl<float>* f : {input->GetMinField(), input->GetMaxField()}) {
      float v = 0;
      EXPECT_TRUE(f->ParseText(v)) << f->GetValue();
      shown.push_back(v);
    }
  });
  EXPECT_EQ(shown, (std::vector<float>{left, right}));
  const auto& levels = module->GetLevels();
  EXPECT_EQ(levels.inputMin, left);
  EXPECT_EQ(levels.inputMax, right);
  EXPECT_EQ(levels.gamma, 1.0);
  frame->Destroy();
  pldtest::DestroyAllTopLevels();
}

TEST(GrayFloatDialogs, ThresholdResetAfterARangeChangeGivesTheEndBinCentres) {
  auto* frame = new pldtest::ModuleFrame;
  pld_GrayMappingModule<float>* module = FloatModuleWithSetRange(frame);
  ASSERT_EQ(module->GetRangeMax(), 3.f);

  using Thresholds = pld::ThresholdingDialog<float>;
  const auto [left, right] =
      ResetAndConfirm<Thresholds>(frame, module->GetMenuId(pld::kMapThreshold), [](Thresholds* dlg) {
        dlg->GetMinMaxCtrl()->SetMin(0.5f);
        dlg->GetMinMaxCtrl()->SendChanged();
        pldtest::Press(dlg, pld::ID_THRES_RESET);
      });
  EXPECT_EQ(module->GetThresholds().low, left);
  EXPECT_EQ(module->GetThresholds().high, right);
  frame->Destroy();
  pldtest::DestroyAllTopLevels();
}

}  // namespace
