/*
 * Tests pld_ComplexMappingModule<float>, which maps one chosen part of each complex voxel (real,
 * imaginary, phase or amplitude) to gray through a table. The module holds a separate range,
 * levels record and threshold record for each part. Tests build the module from fixed histograms
 * and check which part is shown first, the stretches and the stub config calls. They then drive
 * the menu through a ModuleFrame, covering part switching, previews, dialogs, palettes and event
 * counts.
 */
#include "mapping/complex_mapping_module.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/numdlg.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>

#include <cmath>
#include <memory>
#include <vector>

#include "controls/dlg_levels.h"
#include "controls/dlg_set_range.h"
#include "controls/dlg_thres.h"
#include "wdr/set_range_wdr.h"
#include "gui_test.h"
#include "base/palette.h"
#include "mapping_test_support.h"

namespace {

using Module = pld::pld_ComplexMappingModule<float>;
// A name without a comma, for the dialog-testing macro.
using ComplexLevelsDialog = pld::LevelsWidget<float, unsigned char>;
using C = std::complex<float>;
using RGB8 = qub::RGB_generic<unsigned char>;
using pldtest::ModuleFrame;
constexpr float kPi = 3.14159265f;

// Part layouts as the factory builds them: 256 bins over real [-2, 2], imaginary [-4, 4],
// phase [-pi, pi], amplitude [0, 5]; a few counts in each.
pld::HistogramSet<C> Parts() {
  pld::HistogramSet<C> set;
  set[0].Init(-2.f, 2.f, 256);
  set[1].Init(-4.f, 4.f, 256);
  set[2].Init(-kPi, kPi, 256);
  set[3].Init(0.f, 5.f, 256);
  for (int k = 0; k < 4; ++k) {
    set[k][10] = 1;
    set[k][100] = 50;  // one well-filled bin
    set[k][200] = 1;
  }
  return set;
}

// All voxels are mapped in a single call into one row.
std::vector<RGB8> MapAll(const pld::pld_Mapper<C>& m, const std::vector<C>& voxels) {
  pld::Buffer2d<RGB8> out(int(voxels.size()), 1);
  m.Map(voxels.data(), out);
  return std::vector<RGB8>(out.pixels, out.pixels + voxels.size());
}
// Also checks that the pixel is gray, with all three channels equal.
int Gray(const pld::pld_Mapper<C>& m, C v) {
  const RGB8 p = MapAll(m, {v})[0];
  EXPECT_TRUE(p.red == p.green && p.green == p.blue) << "not gray";
  return p.red;
}

TEST(ComplexMapping, FirstAvailablePartIsShownOverItsRange) {
  Module all(nullptr, Parts(), true, true, true, true);
  EXPECT_EQ(all.GetShowMode(), Module::REAL);
  // Real is shown over [-2, 2], and the imaginary part of the voxel is ignored.
  EXPECT_EQ(Gray(all, {-2.f, 100.f}), 0);
  EXPECT_EQ(Gray(all, {2.f, -100.f}), 255);
  EXPECT_EQ(all.GetLut().GetCount(), 256);
  EXPECT_EQ(all.GetStretchMode(), 0);
  EXPECT_EQ(all.GetPaletteMode(), pld::kPaletteGray);
  EXPECT_TRUE(all.HasData());

  Module noReal(nullptr, Parts(), false, true, true, true);
  EXPECT_EQ(noReal.GetShowMode(), Module::IMAGINARY);
  EXPECT_EQ(Gray(noReal, {100.f, -4.f}), 0);
  // Imaginary 0 over [-4, 4] gives 127.5, shown as 128.
  EXPECT_EQ(Gray(noReal, {0.f, 0.f}), 128);

  Module amplitudeOnly(nullptr, Parts(), false, false, false, true);
  EXPECT_EQ(amplitudeOnly.GetShowMode(), Module::AMPLITUDE);
  EXPECT_EQ(Gray(amplitudeOnly, {3.f, 4.f}), 255);  // |3 + 4i| = 5
  // Amplitude 2.5 over [0, 5] likewise gives 128.
  EXPECT_EQ(Gray(amplitudeOnly, {0.f, -2.5f}), 128);

  Module phaseOnly(nullptr, Parts(), false, false, true, false);
  EXPECT_EQ(Gray(phaseOnly, {-1.f, 0.f}), 255);  // pi
  // Phase -pi/2 over [-pi, pi] gives (pi / 2) / (2 pi) * 255 = 63.75, shown as 64.
  EXPECT_EQ(Gray(phaseOnly, {0.f, -1.f}), 64);   // -pi/2
  EXPECT_EQ(Gray(phaseOnly, {1.f, 0.f}), 128);   // 0

  // A module with no available part is refused.
  EXPECT_THROW(Module(nullptr, Parts(), false, false, false, false), qub::InternalException);
}

TEST(ComplexMapping, StretchesOnTheShownPart) {
  Module m(nullptr, Parts(), false, false, false, true);
  const pld::Histogram<float>& h = m.GetHistograms()[3];
  m.SetLinearStretch();
  // Linear stretch takes the centres of the first and last occupied bins, 10 and 200.
  EXPECT_EQ(m.GetLevels(3).inputMin, h.GetBinCenter(10));
  EXPECT_EQ(m.GetLevels(3).inputMax, h.GetBinCenter(200));
  m.SetPercentilStretch();
  EXPECT_EQ(m.GetLevels(3).inputMin, h.GetBinCenter(10));  // 1/52 of the counts is above 0.001

  // Equalisation: below the first count 0, the well-filled bin 51/52 of 255, the last 255.
  m.SetHistEqualStretch();
  // The counts 1, 50 and 1 sum to 52. Bin 10 gives 1 / 52 * 255 = 4.9, shown as 4; bin 100 gives
  // 51 / 52 * 255 = 250.1, shown as 250.
  EXPECT_EQ(Gray(m, {h.GetBinCenter(5), 0.f}), 0);
  EXPECT_EQ(Gray(m, {h.GetBinCenter(10), 0.f}), 4);
  EXPECT_EQ(Gray(m, {h.GetBinCenter(100), 0.f}), 250);
  EXPECT_EQ(Gray(m, {h.GetBinCenter(200), 0.f}), 255);

  // One occupied bin: the linear stretch falls back to the sub-histogram's ends.
  pld::HistogramSet<C> single = Parts();
  // Only bin 77 is filled, so the first and last occupied bins coincide.
  single[3].Clear();
  single[3][77] = 9;
  Module s(nullptr, single, false, false, false, true);
  s.SetLinearStretch();
  EXPECT_EQ(s.GetLevels(3).inputMin, 0.f);
  EXPECT_EQ(s.GetLevels(3).inputMax, 5.f);

  // Nothing to equalise: the identity table and a warning.
  pld::HistogramSet<C> none = Parts();
  none[3].Clear();
  Module e(nullptr, none, false, false, false, true);
  // The recorder starts after construction, so it sees only the equalisation's reports. Amplitude
  // 2.5 then maps through the identity to 128.
  pldtest::ReportRecorder reports;
  e.SetHistEqualStretch();
  EXPECT_EQ(Gray(e, {2.5f, 0.f}), 128);
  ASSERT_FALSE(reports.records.empty());
  EXPECT_EQ(reports.records.back().severity, pld::Severity::Warning);
}

TEST(ComplexMapping, ConfigurationIsNotImplemented) {
  pldtest::ReportRecorder reports;
  Module m(nullptr, Parts(), true, true, true, true);
  wxStringInputStream empty("");
  // The config is built from an empty stream. Each of the four calls only logs an error, so no
  // entry is written.
  wxFileConfig config(empty);
  m.ReadFromConfig(config);
  m.WriteToConfig(config);
  m.ReadLevelsFromConfig(config);
  m.WriteLevelsToConfig(config);
  EXPECT_EQ(config.GetNumberOfEntries(true), 0u);
  ASSERT_EQ(reports.records.size(), 4u);
  EXPECT_EQ(reports.records[1].severity, pld::Severity::Error);
  EXPECT_EQ(reports.records[0].text, "pld::pld_ComplexMappingModule<float>::ReadFromConfig: Not implemented");
  EXPECT_EQ(reports.records[3].text, "pld::pld_ComplexMappingModule<float>::WriteLevelsToConfig: Not implemented");
}

// ---- menu ----

class ComplexMenu : public ::testing::Test {
 protected:
  // real sets whether the real part is available; the other three parts always are. The frame is
  // not shown.
  void Build(bool real) {
    frame = new ModuleFrame;
    module = new Module(frame, Parts(), real, true, true, true);
    frame->AddModule(module);
    base = module->GetMenuId(0);
  }
  void TearDown() override {
    frame->Destroy();
    pldtest::DestroyAllTopLevels();
  }
  // Chooses a part item the way the menu does (a radio item arrives checked).
  void ChoosePart(int part) {
    wxCommandEvent event(wxEVT_MENU, base + pld::kMapFirstPart + part);
    event.SetInt(1);
    frame->ProcessWindowEvent(event);
  }
  // UpdateMenu refreshes the check marks first. Offsets 0..20 are scanned, and missing or
  // non-checkable items are skipped.
  std::vector<int> Checked() {
    frame->UpdateMenu();
    std::vector<int> on;
    for (int k = 0; k <= 20; ++k) {
      const wxMenuItem* item = frame->moduleMenu->FindItem(base + k);
      if (item && item->IsCheckable() && frame->IsChecked(base + k)) on.push_back(k);
    }
    return on;
  }
  ModuleFrame* frame = nullptr;
  Module* module = nullptr;
  int base = 0;
};

TEST_F(ComplexMenu, LayoutWithAnUnavailablePart) {
  Build(false);
  // The module takes 21 ids, offsets 0..20, starting at 6039.
  EXPECT_EQ(base, 6039);
  EXPECT_EQ(frame->nextMenuId, 6039 + 21);
  struct Item {
    int k;
    const char* label;
    const char* help;
    wxItemKind kind;
    bool enabled;
  };
  // Offsets 0 and 13..16 have no menu item. Real is disabled because the part is unavailable.
  const Item items[] = {
      {1, "Set image ran&ge...", "Set the range of displayed image intensities", wxITEM_NORMAL, true},
      {-1, "", nullptr, wxITEM_SEPARATOR, true},
      {2, "&No stretch\tAlt-1", "Apply no stretching", wxITEM_CHECK, true},
      {3, "&Linear stretch\tAlt-2", "Apply linear stretch", wxITEM_CHECK, true},
      {4, "&Percentil stretch\tAlt-3", "Apply percentil stretch", wxITEM_CHECK, true},
      {5, "&Histogram equalization\tAlt-4", "Apply histogram equalization", wxITEM_CHECK, true},
      {6, "Levels\tAlt-5", "Show levels dialog", wxITEM_CHECK, true},
      {-1, "", nullptr, wxITEM_SEPARATOR, true},
      {7, "Threshold\tAlt-6", "Apply thresholding", wxITEM_CHECK, true},
      {-1, "", nullptr, wxITEM_SEPARATOR, true},
      {8, "Gray", nullptr, wxITEM_CHECK, true},
      {9, "Saturation", "Show saturated values in colours", wxITEM_CHECK, true},
      {10, "Labels", "View the data as labels", wxITEM_CHECK, true},
      {11, "Periodic", "View the data with a periodic palette", wxITEM_CHECK, true},
      {12, "Palette...", "Select custom palette", wxITEM_CHECK, true},
      {-1, "", nullptr, wxITEM_SEPARATOR, true},
      {17, "&Real", "Show real part", wxITEM_RADIO, false},
      {18, "&Imaginary\tF6", "Show imaginary part", wxITEM_RADIO, true},
      {19, "&Phase\tF7", "Show phase", wxITEM_RADIO, true},
      {20, "&Amplitude\tF8", "Show amplitude", wxITEM_RADIO, true},
  };
  frame->UpdateMenu();
  wxMenu* menu = frame->moduleMenu;
  ASSERT_EQ(menu->GetMenuItemCount(), std::size(items));
  for (size_t pos = 0; pos < std::size(items); ++pos) {
    SCOPED_TRACE(pos);
    const wxMenuItem* item = menu->FindItemByPosition(pos);
    EXPECT_EQ(item->GetKind(), items[pos].kind);
    // Separators are checked only for their kind.
    if (items[pos].k < 0) continue;
    EXPECT_EQ(item->GetId(), base + items[pos].k);
    EXPECT_EQ(item->GetItemLabel(), items[pos].label);
    if (items[pos].help) {
      EXPECT_EQ(item->GetHelp(), items[pos].help);
    }
    EXPECT_EQ(item->IsEnabled(), items[pos].enabled);
  }
  // The initial state is no stretch, gray, and the first available part, imaginary.
  EXPECT_EQ(Checked(), (std::vector<int>{2, 8, 18}));
}

TEST_F(ComplexMenu, EachPartKeepsItsOwnRangeAndRecords) {
  Build(true);
  // Levels are applied to the shown real part, with input -1..1 and gamma 2, which sets mode 4.
  module->ApplyLevels({-1.f, 1.f, 2.0, 0, 255});
  EXPECT_EQ(module->GetStretchMode(), 4);
  ChoosePart(Module::PHASE);
  EXPECT_EQ(module->GetShowMode(), 2);
  // The part switch keeps levels as the checked stretch.
  EXPECT_EQ(Checked(), (std::vector<int>{6, 8, 19}));
  // The phase's own levels record (its whole range) under the levels stretch.
  EXPECT_EQ(Gray(*module, {-1.f, 0.f}), 255);
  module->ApplyLevels({0.f, kPi, 1.0, 0, 255});
  ChoosePart(Module::REAL);
  EXPECT_EQ(module->GetLevels(0).inputMin, -1.f);
  EXPECT_EQ(module->GetLevels(0).gamma, 2.0);
  EXPECT_EQ(module->GetLevels(2).inputMin, 0.f);
  // Real 0 lies halfway in -1..1; gamma 2 then gives 255 * sqrt(1/2), about 180.
  EXPECT_NEAR(Gray(*module, {0.f, 0.f}), 180, 2);  // 255 * sqrt(1/2), on the table's nearest key

  // An unavailable or unchecked part changes nothing but still rebuilds and redraws.
  frame->finalEvents = 0;
  // SetInt(0) is how an unchecked item arrives.
  wxCommandEvent unchecked(wxEVT_MENU, base + pld::kMapFirstPart + Module::AMPLITUDE);
  unchecked.SetInt(0);
  frame->ProcessWindowEvent(unchecked);
  EXPECT_EQ(module->GetShowMode(), Module::REAL);
  EXPECT_EQ(frame->finalEvents, 1);
}

TEST_F(ComplexMenu, APartSwitchUnderThresholdShowsThatPartsThresholdTable) {
  Build(true);
  // Real threshold 0.5..1.5 lets 1 through as 255 and sends 0 to 0.
  module->ApplyThresholds({0.5f, 1.5f});
  EXPECT_EQ(Gray(*module, {1.f, 0.f}), 255);
  EXPECT_EQ(Gray(*module, {0.f, 0.f}), 0);
  ChoosePart(Module::AMPLITUDE);
  EXPECT_EQ(Checked(), (std::vector<int>{7, 8, 20}));
  // The amplitude's threshold spans its whole range: every value lies inside.
  for (float a : {0.f, 2.f, 5.f}) EXPECT_EQ(Gray(*module, {a, 0.f}), 255) << a;
  ChoosePart(Module::REAL);
  EXPECT_EQ(Gray(*module, {1.f, 0.f}), 255);
  EXPECT_EQ(Gray(*module, {0.f, 0.f}), 0);
  // Real's own record survived the visit to amplitude.
  EXPECT_EQ(module->GetThresholds(0).low, 0.5f);

  // Previews apply to the shown part only and keep the records; a refused dialog restores.
  module->PreviewThresholding(-2.f, -1.f);
  EXPECT_EQ(Gray(*module, {1.f, 0.f}), 0);
  module->PreviewLevels(-2.f, 2.f, 1.0, 0.f, 255.f);
  EXPECT_EQ(Gray(*module, {2.f, 0.f}), 255);
  EXPECT_EQ(frame->previewEvents, 2);
  // Cancel throws away both previews and puts back mode 5 with the real threshold 0.5..1.5.
  wxTEST_DIALOG(frame->Command(base + pld::kMapThreshold),
                wxExpectDismissableModal<pld::ThresholdingDialog<float>>(wxID_CANCEL));
  EXPECT_EQ(module->GetStretchMode(), 5);
  EXPECT_EQ(Gray(*module, {1.f, 0.f}), 255);
  EXPECT_EQ(Gray(*module, {0.f, 0.f}), 0);
}

TEST_F(ComplexMenu, PalettesAndACancelledPaletteFile) {
  Build(true);
  pld::Palette labels;
  // The reference label palette is built with the same function the module's labels item uses.
  pld::pld_CreatePalette(0, labels);
  frame->Command(base + pld::kPaletteLabels);
  EXPECT_EQ(module->GetColourLut().Get(0), RGB8(0, 0, 0));
  // Entry 13 holds labels[1], and real 0 (gray level 128) shows labels[128 % 12].
  EXPECT_EQ(module->GetColourLut().Get(13), labels[1]);
  const std::vector<RGB8> coloured = MapAll(*module, {{-2.f, 0.f}, {0.f, 0.f}, {1.f, 0.f}});
  EXPECT_EQ(coloured[1], labels[128 % 12]);
  frame->Command(base + pld::kPaletteGray);
  EXPECT_EQ(Gray(*module, {0.f, 0.f}), 128);
  frame->Command(base + pld::kPaletteLabels);
  // Going back from gray to labels reproduces the same colours.
  EXPECT_EQ(MapAll(*module, {{-2.f, 0.f}, {0.f, 0.f}, {1.f, 0.f}}), coloured);

  // Cancelling the palette file dialog keeps the labels palette; the checks become no stretch,
  // labels and real.
  wxTEST_DIALOG(frame->Command(base + pld::kPaletteCustom), wxExpectModal<wxFileDialog>("", wxID_CANCEL));
  EXPECT_EQ(module->GetPaletteMode(), pld::kPaletteLabels);
  EXPECT_EQ(Checked(), (std::vector<int>{2, 10, 17}));
  EXPECT_EQ(MapAll(*module, {{-2.f, 0.f}, {0.f, 0.f}, {1.f, 0.f}}), coloured);
}

TEST_F(ComplexMenu, EveryCommandEndsWithOneFinalMappingEvent) {
  Build(true);
  // Offsets run one past the last item. Each command whose dialog opens is cancelled, and every
  // command must still send exactly one command event and one final-mapping event.
  for (int k = 0; k <= 21; ++k) {
    SCOPED_TRACE(k);
    frame->finalEvents = frame->commandEvents = frame->previewEvents = 0;
    if (k == 0) {  // no item, but the id still reaches the bit-depth command
      wxTEST_DIALOG(frame->Command(base + k), wxExpectDismissableModal<wxNumberEntryDialog>(wxID_CANCEL));
    } else if (k == 1) {
      wxTEST_DIALOG(frame->Command(base + k), wxExpectDismissableModal<pld::SetFloatRangeDlg>(wxID_CANCEL));
    } else if (k == 12) {
      wxTEST_DIALOG(frame->Command(base + k), wxExpectModal<wxFileDialog>("", wxID_CANCEL));
    } else if (k == pld::kMapLevels) {
      wxTEST_DIALOG(frame->Command(base + k), wxExpectDismissableModal<ComplexLevelsDialog>(wxID_CANCEL));
    } else if (k == pld::kMapThreshold) {
      wxTEST_DIALOG(frame->Command(base + k), wxExpectDismissableModal<pld::ThresholdingDialog<float>>(wxID_CANCEL));
    } else {
      frame->Command(base + k);
    }
    EXPECT_EQ(frame->finalEvents, 1);
    EXPECT_EQ(frame->commandEvents, 1);
    // The levels and thresholding dialogs preview the shown part once as they open.
    EXPECT_EQ(frame->previewEvents, k == pld::kMapLevels || k == pld::kMapThreshold ? 1 : 0);
  }
}

TEST_F(ComplexMenu, RangeCommandChangesTheShownPartOnly) {
  Build(true);
  ChoosePart(Module::IMAGINARY);
  // The range dialog is filled with 0..2 for the shown imaginary part and confirmed with OK.
  wxTEST_DIALOG(frame->Command(base + pld::kMapRange),
                pldtest::ExpectDialog<pld::SetFloatRangeDlg>([](pld::SetFloatRangeDlg* dlg) {
                  dlg->TransferDataToWindow();
                  dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RANGE_MIN_VALUE))->SetValue("0");
                  dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RANGE_MAX_VALUE))->SetValue("2");
                  return pldtest::PressOkUnderHook(dlg);
                }));
  EXPECT_EQ(module->GetRangeMin(1), 0.f);
  EXPECT_EQ(module->GetRangeMax(1), 2.f);
  // The real part's range is untouched.
  EXPECT_EQ(module->GetRangeMin(0), -2.f);
  EXPECT_NEAR(Gray(*module, {0.f, 1.f}), 128, 3);  // the table keeps its 256 keys over [-4, 4]
  // -3 lies below the new minimum of 0, so it maps to 0.
  EXPECT_EQ(Gray(*module, {0.f, -3.f}), 0);
}

}  // namespace
