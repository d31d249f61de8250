/*
 * Tests pld_RGBMappingModule, which maps RGB voxels to 8-bit RGB through one lookup table per
 * channel. The tests cover the fresh linear mapping, stretches computed per channel from each
 * histogram, and levels and thresholds, both applied and previewed (channel 3 means all three).
 * They also cover narrowing on a histogram change and the module's menu: layout, show/hide channel
 * items, cancelled dialogs, one final mapping event per command, and the range and bitdepth
 * dialogs. Set builds histogram sets laid out like the factory's, and MapAll and Map1 run Map over
 * a single row.
 */
#include "mapping/rgb_mapping_module.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/numdlg.h>
#include <wx/spinctrl.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>

#include <memory>
#include <vector>

#include "controls/dlg_levels.h"
#include "controls/dlg_set_range.h"
#include "controls/dlg_thres.h"
#include "wdr/set_range_wdr.h"
#include "gui_test.h"
#include "mapping_test_support.h"

namespace {

using pld::pld_RGBMappingModule;
using RGB8 = qub::RGB_generic<unsigned char>;
using RGB16 = qub::RGB_generic<unsigned short>;
using pldtest::ModuleFrame;
using Counts = std::vector<std::pair<int, std::uint64_t>>;
// A name without a comma, for the dialog-testing macro.
using RGBLevelsDialog = pld::LevelsWidget<unsigned char, unsigned char>;

// The factories' layout (one bin per value from 0) with per-channel counts.
template <class T>
pld::HistogramSet<qub::RGB_generic<T>> Set(const Counts& red = {}, const Counts& green = {}, const Counts& blue = {}) {
  // The set has top + 1 bins starting at 0, one per value. A channel whose count list is left
  // empty keeps all-zero bins.
  pld::HistogramSet<qub::RGB_generic<T>> set;
  const T top = std::numeric_limits<T>::max();
  set.Init(0, top, size_t(top) + 1);
  const Counts* all[3] = {&red, &green, &blue};
  for (int c = 0; c < 3; ++c)
    for (const auto& v : *all[c]) set[c][size_t(v.first)] = v.second;
  return set;
}

template <class T>
std::vector<RGB8> MapAll(const pld::pld_Mapper<qub::RGB_generic<T>>& m, const std::vector<qub::RGB_generic<T>>& v) {
  // The buffer is v.size() pixels wide and one row high, and Map fills every pixel of it, so the
  // output holds exactly one pixel per input voxel.
  pld::Buffer2d<RGB8> out(int(v.size()), 1);
  m.Map(v.data(), out);
  return std::vector<RGB8>(out.pixels, out.pixels + v.size());
}
template <class T>
RGB8 Map1(const pld::pld_Mapper<qub::RGB_generic<T>>& m, qub::RGB_generic<T> v) {
  return MapAll(m, {v})[0];
}

TEST(RGBMapping, FreshModulesMapEachChannelLinearlyOverItsType) {
  pld_RGBMappingModule<unsigned char> m8(nullptr, Set<unsigned char>({{5, 1}}));
  std::vector<RGB8> voxels;
  for (int i = 0; i < 256; ++i) voxels.push_back(RGB8(i, 255 - i, i / 2));
  pld::Buffer2d<RGB8> out(64, 4);  // several rows: the whole buffer in row-major order
  m8.Map(voxels.data(), out);
  // A fresh 8-bit module passes each channel through unchanged: 256 voxels map to themselves
  // across four rows of 64.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out.pixels[i], voxels[size_t(i)]) << i;
  EXPECT_EQ(Map1<unsigned char>(m8, {10, 20, 30}), RGB8(10, 20, 30));
  EXPECT_EQ(m8.GetStretchMode(), 0);
  EXPECT_TRUE(m8.HasData());
  EXPECT_EQ(m8.GetPercentilValue(), 0.001);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(m8.IsChannelShown(c));

  pld_RGBMappingModule<unsigned short> m16(nullptr, Set<unsigned short>());
  EXPECT_EQ(m16.GetRangeMax(), RGB16(65535, 65535, 65535));
  EXPECT_EQ(m16.GetChannelLut(2).GetCount(), 65536);
  // 16-bit values scale into 0..255: 65535 maps to 255, 257 maps to 1 (257 × 255 / 65535), and 0
  // maps to 0.
  EXPECT_EQ(Map1<unsigned short>(m16, {65535, 257, 0}), RGB8(255, 1, 0));

  // A default-constructed, empty histogram set leaves the module without data.
  EXPECT_FALSE(pld_RGBMappingModule<unsigned char>(nullptr, pld::HistogramSet<RGB8>()).HasData());
}

TEST(RGBMapping, StretchesWorkPerChannel) {
  // red: 1 at 10, 100 at each of 50..150, 1 at 250; green: one occupied bin (77); blue: empty.
  Counts red = {{10, 1}, {250, 1}};
  for (int v = 50; v <= 150; ++v) red.push_back({v, 100});
  pld_RGBMappingModule<unsigned char> m(nullptr, Set<unsigned char>(red, {{77, 40}}));
  struct Case {
    const char* what;
    void (pld_RGBMappingModule<unsigned char>::*stretch)();
    int inMin[3], inMax[3];
  };
  const Case cases[] = {
      {"identity", &pld_RGBMappingModule<unsigned char>::SetIdentity, {0, 0, 0}, {255, 255, 255}},
      // one occupied bin (green) or none (blue): the whole sub-histogram
      {"linear", &pld_RGBMappingModule<unsigned char>::SetLinearStretch, {10, 0, 0}, {250, 255, 255}},
      // no fallback: green's percentiles meet in its one bin
      {"percentile", &pld_RGBMappingModule<unsigned char>::SetPercentilStretch, {50, 77, 0}, {150, 77, 255}},
  };
  // All the cases run in order on the same module; the expected levels depend only on the
  // histograms, not on the previous stretch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (m.*c.stretch)();
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(m.GetLevels(ch).inputMin, c.inMin[ch]) << ch;
      EXPECT_EQ(m.GetLevels(ch).inputMax, c.inMax[ch]) << ch;
    }
  }
  m.SetLinearStretch();
  // After the linear stretch, red covers 10..250, so 130 maps to (130 − 10) × 255 / 240 = 127.5,
  // which rounds to 128. Green and blue still cover 0..255 and pass 128 through.
  EXPECT_EQ(Map1<unsigned char>(m, {130, 128, 128}), RGB8(128, 128, 128));
  // 5 lies below red's input minimum of 10 and clamps to 0.
  EXPECT_EQ(Map1<unsigned char>(m, {5, 0, 255}), RGB8(0, 0, 255));

  // Equalisation is not offered for colour images: an error record and no change.
  pldtest::ReportRecorder reports;
  // The output is captured before the request, to show that the tables are left as they were.
  const std::vector<RGB8> before = MapAll<unsigned char>(m, {{130, 128, 128}, {20, 30, 40}});
  m.SetHistEqualStretch();
  EXPECT_TRUE(
      reports.Has(pld::Severity::Error, "The function does nothing. It is implemented only for GRAY or float images."));
  EXPECT_EQ(MapAll<unsigned char>(m, {{130, 128, 128}, {20, 30, 40}}), before);
}

TEST(RGBMapping, ThresholdOverTheWholeRangeKeepsTheLevelsTable) {
  pld_RGBMappingModule<unsigned char> m(nullptr, Set<unsigned char>());
  // Each channel's entry is {inputMin, inputMax, gamma, outputMin, outputMax}. Red over 0..100
  // maps 50 to 127.5, which rounds to 128.
  m.ApplyLevels({{0, 100, 1.0, 0, 255}, {0, 255, 1.0, 0, 255}, {0, 255, 1.0, 0, 255}});
  EXPECT_EQ(Map1<unsigned char>(m, {50, 50, 50}), RGB8(128, 50, 50));
  // red over its whole range, green and blue thresholded
  m.ApplyThresholds({{0, 255}, {40, 60}, {100, 200}});
  EXPECT_EQ(m.GetStretchMode(), 5);
  // Red's threshold covers the whole range, so red keeps its levels table (128). Green's 50 lies
  // inside 40..60 and gives 255; blue's 50 lies outside 100..200 and gives 0.
  EXPECT_EQ(Map1<unsigned char>(m, {50, 50, 50}), RGB8(128, 255, 0));
  // Green 61 is just above 60 and gives 0; blue 150 lies inside 100..200 and gives 255.
  EXPECT_EQ(Map1<unsigned char>(m, {50, 61, 150}), RGB8(128, 0, 255));
  m.ResetMapping();
  // ResetMapping rebuilds the tables from the stored records and reaches the same result.
  EXPECT_EQ(Map1<unsigned char>(m, {50, 50, 50}), RGB8(128, 255, 0));
  // The same rule in a preview: channel 3 applies to all three.
  m.PreviewThresholding(0.f, 255.f, 3);
  // A whole-range threshold on all three channels keeps each channel's levels table: red stays at
  // 128, and green and blue, whose levels are the identity, pass 50 through.
  EXPECT_EQ(Map1<unsigned char>(m, {50, 50, 50}), RGB8(128, 50, 50));
}

TEST(RGBMapping, PreviewsChangeOnlyTheChosenChannelTables) {
  ModuleFrame* frame = new ModuleFrame;
  auto* m = new pld_RGBMappingModule<unsigned char>(frame, Set<unsigned char>());
  frame->AddModule(m);
  // The arguments are input min, input max, gamma, output min, output max and channel (1 is
  // green). An input maximum of 100.9 maps 50 to 128, as 100 does below.
  m->PreviewLevels(0.f, 100.9f, 1.0, 0.f, 255.f, 1);
  EXPECT_EQ(Map1<unsigned char>(*m, {50, 50, 50}), RGB8(50, 128, 50));
  m->PreviewLevels(0.f, 100.f, 1.0, 0.f, 255.f, 3);
  EXPECT_EQ(Map1<unsigned char>(*m, {50, 50, 50}), RGB8(128, 128, 128));
  // Channel 2 is blue, and 61 lies outside 40..60, so blue goes to 0.
  m->PreviewThresholding(40.f, 60.f, 2);
  EXPECT_EQ(Map1<unsigned char>(*m, {50, 50, 61}), RGB8(128, 128, 0));
  const RGB8 now = Map1<unsigned char>(*m, {50, 50, 50});
  m->PreviewLevels(0.f, 10.f, 1.0, 0.f, 255.f, 4);  // no channel: no table, still a redraw
  // A negative channel changes no table either.
  m->PreviewThresholding(0.f, 10.f, -1);
  EXPECT_EQ(Map1<unsigned char>(*m, {50, 50, 50}), now);
  // Each of the five previews sent one preview event, including the two that changed no table.
  EXPECT_EQ(frame->previewEvents, 5);
  EXPECT_EQ(frame->finalEvents, 0);
  EXPECT_EQ(m->GetLevels(0).inputMax, 255);  // the records are untouched
  EXPECT_EQ(m->GetThresholds(2).low, 0);
  EXPECT_EQ(m->GetStretchMode(), 0);

  // A refused curve (gamma 0) is shown in a message box, not thrown.
  pldtest::SeenMessage seen;
  // The message box is caught by the dialog test hook, so the test does not block.
  wxTEST_DIALOG(m->PreviewLevels(0.f, 100.f, 0.0, 0.f, 255.f, 3), pldtest::ExpectMessage(&seen));
  EXPECT_EQ(seen.count, 1);
  EXPECT_TRUE(seen.message.Contains("gamma")) << seen.message;
  frame->Destroy();
  pldtest::DestroyAllTopLevels();
}

TEST(RGBMapping, ResetKeepsRecordsInsideTheRangeAndHistogramChangeNarrows) {
  pld_RGBMappingModule<unsigned char> m(nullptr, Set<unsigned char>());
  m.ApplyLevels({{10, 200, 1.0, 0, 255}, {10, 200, 1.0, 0, 255}, {10, 200, 1.0, 0, 255}});
  auto narrow = Set<unsigned char>();
  narrow[1].Init(20, 100, 81);
  m.OnHistogramChange(narrow);
  EXPECT_EQ(m.GetRangeMin(), RGB8(0, 20, 0));
  EXPECT_EQ(m.GetRangeMax(), RGB8(255, 100, 255));
  EXPECT_EQ(m.GetLevels(1).inputMin, 20);
  EXPECT_EQ(m.GetLevels(1).inputMax, 100);
  EXPECT_EQ(m.GetLevels(0).inputMax, 200);
  EXPECT_EQ(m.GetChannelLut(1).GetCount(), 256);  // the tables always span the whole type
  EXPECT_EQ(Map1<unsigned char>(m, {10, 100, 200}), RGB8(0, 255, 255));
}

// ---- menu ----

class RGBMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new ModuleFrame;
    // Red has counts at 3 and 200; green and blue are empty. This matters for the linear stretch
    // later.
    module = new pld_RGBMappingModule<unsigned char>(frame, Set<unsigned char>({{3, 1}, {200, 1}}));
    frame->AddModule(module);
    // Menu id 0 is the base; each other item sits at base plus its offset.
    base = module->GetMenuId(0);
  }
  void TearDown() override {
    frame->Destroy();
    pldtest::DestroyAllTopLevels();
  }
  // Refreshes the update-UI state first, then collects the offsets 0..20 whose items are checkable
  // and checked.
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
  pld_RGBMappingModule<unsigned char>* module = nullptr;
  int base = 0;
};

TEST_F(RGBMenu, Layout) {
  EXPECT_EQ(base, 6039);
  // The module's menu took 21 ids, base through base + 20.
  EXPECT_EQ(frame->nextMenuId, 6039 + 21);
  struct Item {
    int k;
    const char* label;
    const char* help;
    bool checkable, enabled;
  };
  // Items are listed in menu order. k is the offset from base, and -1 marks a separator.
  const Item items[] = {
      {1, "Set image ran&ge...", "Set the range of displayed image intensities", false, true},
      {0, "Set bitdepth...", "Set \"real\" image bitdepth", false, true},
      {-1, "", "", false, true},
      {2, "&No stretch\tAlt-1", "Apply no stretching", true, true},
      {3, "&Linear stretch\tAlt-2", "Apply linear stretch", true, true},
      {4, "&Percentil stretch\tAlt-3", "Apply percentil stretch", true, true},
      {5, "&Histogram equalization", "Apply histogram equalization", true, false},
      {6, "Levels\tAlt-5", "Show levels dialog", true, true},
      {-1, "", "", false, true},
      {7, "Threshold\tAlt-6", "Apply thresholding", true, true},
      {-1, "", "", false, true},
      {13, "&Show RGB\tF5", "Show all three rgb channels", false, true},
      {-1, "", "", false, true},
      {14, "&Red channel\tF6", "Show/hide red channel", true, true},
      {15, "&Green channel\tF7", "Show/hide green channel", true, true},
      {16, "&Blue channel\tF8", "Show/hide blue channel", true, true},
  };
  frame->UpdateMenu();
  wxMenu* menu = frame->moduleMenu;
  ASSERT_EQ(menu->GetMenuItemCount(), std::size(items));
  for (size_t pos = 0; pos < std::size(items); ++pos) {
    SCOPED_TRACE(pos);
    const wxMenuItem* item = menu->FindItemByPosition(pos);
    if (items[pos].k < 0) {
      EXPECT_TRUE(item->IsSeparator());
      continue;
    }
    EXPECT_EQ(item->GetId(), base + items[pos].k);
    EXPECT_EQ(item->GetItemLabel(), items[pos].label);
    EXPECT_EQ(item->GetHelp(), items[pos].help);
    EXPECT_EQ(item->IsCheckable(), items[pos].checkable);
    EXPECT_EQ(item->IsEnabled(), items[pos].enabled);
  }
  // The initial state has "No stretch" (2) checked and all three channel items (14..16) checked.
  EXPECT_EQ(Checked(), (std::vector<int>{2, 14, 15, 16}));
}

TEST_F(RGBMenu, ChannelItemsHideAndShowChannels) {
  const RGB8 voxel(10, 20, 30);
  // The toolkit toggles a check item before sending its command.
  auto toggle = [&](int k) {
    frame->UpdateMenu();
    wxCommandEvent event(wxEVT_MENU, base + k);
    event.SetInt(frame->IsChecked(base + k) ? 0 : 1);
    frame->GetMenuBar()->Check(base + k, event.GetInt() != 0);
    frame->ProcessWindowEvent(event);
  };
  toggle(pld::kMapGreenChannel);
  // Hiding green sends that channel to 0 while red and blue still pass through.
  EXPECT_EQ(Map1<unsigned char>(*module, voxel), RGB8(10, 0, 30));
  EXPECT_EQ(Checked(), (std::vector<int>{2, 14, 16}));
  toggle(pld::kMapRedChannel);
  EXPECT_EQ(Map1<unsigned char>(*module, voxel), RGB8(0, 0, 30));
  // A hidden channel keeps its table: a stretch while hidden shows up when it comes back.
  frame->Command(base + pld::kMapLinear);
  // The linear stretch is stored while red is hidden, but red still shows 0.
  EXPECT_EQ(Map1<unsigned char>(*module, voxel), RGB8(0, 0, 30));
  frame->Command(base + pld::kMapShowRGB);
  // Show RGB turns all three channels back on; the linear stretch (3) stays checked.
  EXPECT_EQ(Checked(), (std::vector<int>{3, 14, 15, 16}));
  // Red is stretched over 3..200, so 10 maps to (10 − 3) × 255 / 197 ≈ 9.06, which gives 9. Green
  // and blue have no counts and keep 0..255.
  EXPECT_EQ(Map1<unsigned char>(*module, voxel), RGB8(9, 20, 30));  // red stretched over 3 .. 200
}

TEST_F(RGBMenu, RefusedDialogsKeepTheStoredStretchAndItsTables) {
  frame->Command(base + pld::kMapPercentil);
  const std::vector<RGB8> tables = MapAll<unsigned char>(*module, {{3, 100, 200}, {100, 3, 50}});
  // A preview made before the dialog opens; it too must be gone after the cancel.
  module->PreviewLevels(0.f, 10.f, 1.0, 0.f, 255.f, 3);
  // A cancelled dialog: its previews and the one before go.
  wxTEST_DIALOG(frame->Command(base + pld::kMapLevels), wxExpectDismissableModal<RGBLevelsDialog>(wxID_CANCEL));
  EXPECT_EQ(module->GetStretchMode(), 2);
  EXPECT_EQ(Checked(), (std::vector<int>{4, 14, 15, 16}));
  EXPECT_EQ(MapAll<unsigned char>(*module, {{3, 100, 200}, {100, 3, 50}}), tables);
  // The same check for the thresholding dialog, with a preview on channel 0 made beforehand.
  module->PreviewThresholding(0.f, 10.f, 0);
  wxTEST_DIALOG(frame->Command(base + pld::kMapThreshold),
                wxExpectDismissableModal<pld::ThresholdingDialog<unsigned char>>(wxID_CANCEL));
  EXPECT_EQ(Checked(), (std::vector<int>{4, 14, 15, 16}));
  EXPECT_EQ(MapAll<unsigned char>(*module, {{3, 100, 200}, {100, 3, 50}}), tables);
}

TEST_F(RGBMenu, EveryCommandEndsWithOneFinalMappingEvent) {
  // The four offsets that open dialogs get those dialogs cancelled; every other offset is sent as
  // a plain command.
  for (int k = 0; k <= 21; ++k) {
    SCOPED_TRACE(k);
    frame->finalEvents = frame->commandEvents = frame->previewEvents = 0;
    if (k == 0) {
      // Offset 0 opens the bitdepth number entry; offset 1 opens the range dialog.
      wxTEST_DIALOG(frame->Command(base + k), wxExpectDismissableModal<wxNumberEntryDialog>(wxID_CANCEL));
    } else if (k == 1) {
      wxTEST_DIALOG(frame->Command(base + k),
                    wxExpectDismissableModal<pld::SetRGBRangeDlg<unsigned char>>(wxID_CANCEL));
    } else if (k == pld::kMapLevels) {
      wxTEST_DIALOG(frame->Command(base + k), wxExpectDismissableModal<RGBLevelsDialog>(wxID_CANCEL));
    } else if (k == pld::kMapThreshold) {
      wxTEST_DIALOG(frame->Command(base + k),
                    wxExpectDismissableModal<pld::ThresholdingDialog<unsigned char>>(wxID_CANCEL));
    } else {
      frame->Command(base + k);
    }
    EXPECT_EQ(frame->finalEvents, 1);
    EXPECT_EQ(frame->commandEvents, 1);
    // The levels and thresholding dialogs open on "All" (alike histograms) with one preview.
    EXPECT_EQ(frame->previewEvents, k == pld::kMapLevels || k == pld::kMapThreshold ? 1 : 0);
  }
  // None of the commands, nor any cancelled dialog, changed the range.
  EXPECT_EQ(module->GetRangeMax(), RGB8(255, 255, 255));
}

TEST_F(RGBMenu, RangeCommandSetsEachChannelAndReappliesTheStretch) {
  // The linear stretch is set first so the range command has a stretch to apply again over the new
  // ranges.
  frame->Command(base + pld::kMapLinear);
  wxTEST_DIALOG(frame->Command(base + pld::kMapRange),
                pldtest::ExpectDialog<pld::SetRGBRangeDlg<unsigned char>>([](pld::SetRGBRangeDlg<unsigned char>* dlg) {
                  // Fills the controls from the module's current ranges, so fields that are not
                  // edited keep their present values.
                  dlg->TransferDataToWindow();
                  dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RED_MIN_VALUE))->SetValue("100");
                  dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_GREEN_MAX_VALUE))->SetValue("50");
                  return pldtest::PressOkUnderHook(dlg);
                }));
  // Only red's minimum (100) and green's maximum (50) were edited; every other bound keeps the
  // full type range.
  EXPECT_EQ(module->GetRangeMin(), RGB8(100, 0, 0));
  EXPECT_EQ(module->GetRangeMax(), RGB8(255, 50, 255));
  // Linear stretch again, over the new ranges: red's one count at 200 spans 100 .. 255.
  EXPECT_EQ(module->GetLevels(0).inputMin, 100);
  EXPECT_EQ(module->GetLevels(0).inputMax, 255);
  EXPECT_EQ(module->GetLevels(1).inputMin, 0);  // no counts in green: its whole range
  EXPECT_EQ(module->GetLevels(1).inputMax, 50);
  EXPECT_EQ(module->GetStretchMode(), 1);
}

// Searches depth-first and returns the first spin control found, or nullptr if there is none.
wxSpinCtrl* FindSpin(wxWindow* w) {
  for (wxWindow* child : w->GetChildren()) {
    if (auto* spin = dynamic_cast<wxSpinCtrl*>(child)) return spin;
    if (wxSpinCtrl* inner = FindSpin(child)) return inner;
  }
  return nullptr;
}

TEST(RGBMappingBitDepth, OffersTheSmallestMaximumAndSetsAllThree) {
  auto* frame = new ModuleFrame;
  // A 16-bit module, so the bitdepth dialog can offer values above 8.
  auto* m = new pld_RGBMappingModule<unsigned short>(frame, Set<unsigned short>());
  frame->AddModule(m);
  frame->Show();
  const int base = m->GetMenuId(0);
  // Maxima 4095, 4095, 1023 through the range dialog.
  wxTEST_DIALOG(
      frame->Command(base + pld::kMapRange),
      pldtest::ExpectDialog<pld::SetRGBRangeDlg<unsigned short>>([](pld::SetRGBRangeDlg<unsigned short>* dlg) {
        dlg->TransferDataToWindow();
        dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RED_MAX_VALUE))->SetValue("4095");
        dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_GREEN_MAX_VALUE))->SetValue("4095");
        dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_BLUE_MIN_VALUE))->SetValue("2000");
        dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_BLUE_MAX_VALUE))->SetValue("2047");
        return pldtest::PressOkUnderHook(dlg);
      }));
  // Red and green end at 4095 and blue at 2047, with blue's minimum at 2000.
  ASSERT_EQ(m->GetRangeMax(), RGB16(4095, 4095, 2047));
  bool seen = false;
  // Installed before the command that opens the dialog, since the check runs inside the dialog's
  // modal loop.
  pldtest::WhenModal<wxNumberEntryDialog>([&](wxNumberEntryDialog* dlg) {
    seen = true;
    wxSpinCtrl* spin = FindSpin(dlg);
    ASSERT_TRUE(spin);
    // 11 bits is the depth of the smallest maximum, 2047 = 2^11 − 1. The allowed range 1..16
    // follows the 16-bit type.
    EXPECT_EQ(spin->GetValue(), 11);
    EXPECT_EQ(spin->GetMin(), 1);
    EXPECT_EQ(spin->GetMax(), 16);
    // Choosing 10 bits gives 1023 = 2^10 − 1 as the maximum for every channel.
    spin->SetValue(10);
    pldtest::Press(dlg, wxID_OK);
  });
  frame->Command(base + pld::kMapBitdepth);
  EXPECT_TRUE(seen);
  // 1023 for every channel; blue's minimum 2000 would lie above it and goes to 0.
  EXPECT_EQ(m->GetRangeMax(), RGB16(1023, 1023, 1023));
  EXPECT_EQ(m->GetRangeMin(), RGB16(0, 0, 0));
  // Red 1023 is the new top and maps to 255; green 2000 lies above 1023 and clamps to 255; blue 0
  // maps to 0.
  EXPECT_EQ(Map1<unsigned short>(*m, {1023, 2000, 0}), RGB8(255, 255, 0));
  frame->Destroy();
  pldtest::DestroyAllTopLevels();
}

}  // namespace
