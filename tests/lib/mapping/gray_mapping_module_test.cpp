/*
 * Tests how the gray mapping module turns voxels of each type into gray RGB pixels through its
 * lookup table, how stretches, levels and thresholds rebuild that table, and how its menu drives
 * those modes. Helpers build 8-bit histogram sets, map a vector of voxels through a one-row
 * buffer, and read one voxel back as a single level. The menu tests route commands through
 * ModuleFrame, which counts the mapping events that reach it. They answer modal dialogs by
 * cancelling them or by choosing a file.
 */
#include "mapping/gray_mapping_module.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/sstream.h>
#include <wx/numdlg.h>

#include <cmath>
#include <memory>
#include <vector>

#include "controls/dlg_levels.h"
#include "controls/dlg_set_range.h"
#include "controls/dlg_thres.h"
#include "gui_test.h"
#include "base/palette.h"
#include "mapping_test_support.h"

namespace {

// A name without a comma, for the dialog-testing macro.
using GrayLevelsDialog = pld::LevelsWidget<unsigned char, unsigned char>;

using pld::pld_GrayMappingModule;
using RGB8 = qub::RGB_generic<unsigned char>;
using pldtest::ExpectDialog;
using pldtest::ExpectMessage;
using pldtest::ModuleFrame;
using pldtest::SeenMessage;

// The 8-bit layout of the factories, with the given counts.
pld::HistogramSet<unsigned char> Set8(const std::vector<std::pair<int, std::uint64_t>>& counts) {
  pld::HistogramSet<unsigned char> set;
  // Init(0, 255, 256) gives one bin per 8-bit value, so a voxel value is its own bin index and can
  // be written straight into Get().
  set.Init(0, 255, 256);
  for (const auto& c : counts) set.Get()[size_t(c.first)] = c.second;
  return set;
}

template <class T>
std::vector<RGB8> MapAll(const pld::pld_Mapper<T>& m, const std::vector<T>& voxels) {
  // The buffer is one row exactly as wide as the input, so Map writes voxels.size() pixels and
  // nothing more is copied out.
  pld::Buffer2d<RGB8> out(int(voxels.size()), 1);
  m.Map(voxels.data(), out);
  return std::vector<RGB8>(out.pixels, out.pixels + voxels.size());
}

template <class T>
int Gray(const pld::pld_Mapper<T>& m, T v) {
  // A pixel with unequal channels is a non-fatal failure; the red channel is still returned, so
  // the caller's own check also runs.
  const RGB8 p = MapAll(m, std::vector<T>{v})[0];
  EXPECT_TRUE(p.red == p.green && p.green == p.blue) << "not gray";
  return p.red;
}

TEST(GrayMapping, FreshEightBitModuleMapsValuesToTheirGrayLevel) {
  // A single count at 100 is enough for the module to report data; the rest of the test checks the
  // defaults of a fresh module.
  pld_GrayMappingModule<unsigned char> m(nullptr, Set8({{100, 5}}));
  std::vector<unsigned char> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[size_t(i)] = (unsigned char)i;
  // Two rows, so that the whole buffer is written in row-major order.
  pld::Buffer2d<RGB8> out(128, 2);
  m.Map(ramp.data(), out);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out.pixels[i], RGB8(i, i, i)) << i;
  EXPECT_EQ(m.GetStretchMode(), 0);
  EXPECT_EQ(m.GetPaletteMode(), pld::kPaletteGray);
  EXPECT_EQ(m.GetRangeMax(), 255);
  EXPECT_EQ(m.GetLut().GetCount(), 256);
  EXPECT_TRUE(m.HasData());
  EXPECT_EQ(m.GetPercentilValue(), 0.001);
}

// Sixteen-bit voxels are mapped eight at a time with a tail: every length gives each pixel its
// own level and writes nothing past the buffer.
TEST(GrayMapping, SixteenBitRowsOfEveryLengthMapEachVoxel) {
  pld::HistogramSet<unsigned short> set;
  set.Init(0, 65535, 65536);
  set.Get()[1000] = 1;
  set.Get()[60000] = 1;
  pld_GrayMappingModule<unsigned short> m(nullptr, set);
  // Lengths 1 to 27 cover three full groups of eight and every tail length from 0 to 7 at least
  // three times.
  for (int n = 1; n <= 27; ++n) {
    std::vector<unsigned short> voxels(static_cast<size_t>(n));
    // The % binds before the +, so values run from 1000 up to below 60000, inside the two counted
    // bins' span.
    for (int i = 0; i < n; ++i) voxels[size_t(i)] = (unsigned short)(1000 + i * 2311 % 59000);
    const std::vector<RGB8> got = MapAll(m, voxels);
    for (int i = 0; i < n; ++i) {
      // The expected level is read from the module's own table, so this loop checks the walk over
      // the row, not the table's values.
      const unsigned char g = m.GetLut().Get(voxels[size_t(i)]);
      ASSERT_EQ(got[size_t(i)], RGB8(g, g, g)) << n << " voxels, voxel " << i;
    }
  }
  // Only the order of levels is checked: the table rises from the low counted value through the
  // middle to the high one.
  EXPECT_LT(m.GetLut().Get(1000), m.GetLut().Get(30000));
  EXPECT_LT(m.GetLut().Get(30000), m.GetLut().Get(60000));
}

TEST(GrayMapping, OtherTypesSpanTheirHistogram) {
  pld::HistogramSet<float> f;
  // A float histogram maps its left end to 0 and its right end to 255; a value far above the right
  // end is clamped to 255.
  f.Init(-1.f, 3.f, 256);
  pld_GrayMappingModule<float> mf(nullptr, f);
  EXPECT_EQ(Gray(mf, -1.f), 0);
  EXPECT_EQ(Gray(mf, 3.f), 255);
  EXPECT_EQ(Gray(mf, 100.f), 255);
  EXPECT_EQ(mf.GetLut().GetCount(), 256);

  pld::HistogramSet<int> i;
  i.Init(-3, 4, 8);
  pld_GrayMappingModule<int> mi(nullptr, i);
  EXPECT_EQ(mi.GetLut().GetCount(), 8);
  EXPECT_EQ(Gray(mi, -3), 0);
  EXPECT_EQ(Gray(mi, 4), 255);
  EXPECT_EQ(Gray(mi, 0), 109);  // 3/7 of 255, rounded

  pld::HistogramSet<unsigned short> u;
  u.Init(0, 65535, 65536);
  // With 65536 bins and no counts the table is linear over the whole range: 257 * 255 / 65535 is
  // exactly 1.
  pld_GrayMappingModule<unsigned short> mu(nullptr, u);
  EXPECT_EQ(Gray<unsigned short>(mu, 65535), 255);
  EXPECT_EQ(Gray<unsigned short>(mu, 257), 1);
}

// Counts: 1 at 10, 100 at each of 50 .. 150, 1 at 250 (10102 voxels).
pld::HistogramSet<unsigned char> Spread() {
  // The lone voxels at 10 and 250 sit outside the block of 101 bins from 50 to 150, so each
  // stretch sees them differently.
  std::vector<std::pair<int, std::uint64_t>> counts = {{10, 1}, {250, 1}};
  for (int v = 50; v <= 150; ++v) counts.push_back({v, 100});
  return Set8(counts);
}

TEST(GrayMapping, Stretches) {
  struct Case {
    const char* what;
    // A pointer to the member that applies one stretch, called on a fresh module in the loop.
    void (pld_GrayMappingModule<unsigned char>::*stretch)();
    int inMin, inMax;
    std::vector<std::pair<int, int>> mapped;  // voxel -> gray level
  };
  // Linear takes the lowest and highest non-zero bins, 10 and 250, so 130, halfway, is mid gray;
  // percentile drops the lone end voxels and spans 50 to 150.
  const Case cases[] = {
      {"identity", &pld_GrayMappingModule<unsigned char>::SetIdentity, 0, 255, {{0, 0}, {128, 128}, {255, 255}}},
      {"linear",
       &pld_GrayMappingModule<unsigned char>::SetLinearStretch,
       10,
       250,
       {{5, 0}, {10, 0}, {130, 128}, {250, 255}, {255, 255}}},
      {"percentile",
       &pld_GrayMappingModule<unsigned char>::SetPercentilStretch,
       50,
       150,
       {{10, 0}, {50, 0}, {100, 128}, {150, 255}, {250, 255}}},
      // cumulative share of 255: 101 voxels up to 50, 10101 up to 200, all at 250
      {"equalisation",
       &pld_GrayMappingModule<unsigned char>::SetHistEqualStretch,
       0,
       255,
       {{0, 0}, {10, 0}, {50, 2}, {200, 254}, {250, 255}, {255, 255}}},
  };
  // Each case builds its own module, so no stretch inherits a table or record from an earlier
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pld_GrayMappingModule<unsigned char> m(nullptr, Spread());
    (m.*c.stretch)();
    // Every stretch stores the input ends it chose in the levels record, which is what these two
    // checks read.
    EXPECT_EQ(m.GetLevels().inputMin, c.inMin);
    EXPECT_EQ(m.GetLevels().inputMax, c.inMax);
    for (const auto& vm : c.mapped) EXPECT_EQ(Gray<unsigned char>(m, (unsigned char)vm.first), vm.second) << vm.first;
  }
}

TEST(GrayMapping, StretchesOverAnEmptyRange) {
  pldtest::ReportRecorder reports;
  pld_GrayMappingModule<unsigned char> m(nullptr, Set8({}));
  m.SetLinearStretch();  // no non-zero bin: the ends come back crossed
  // Min is left at the top value and max at the bottom, and the module stores the pair as found.
  EXPECT_EQ(m.GetLevels().inputMin, 255);
  EXPECT_EQ(m.GetLevels().inputMax, 0);

  m.SetHistEqualStretch();  // nothing to equalise: the identity table, and a warning
  // After the failed equalisation each voxel keeps its own level.
  for (int v : {0, 77, 255}) EXPECT_EQ(Gray<unsigned char>(m, (unsigned char)v), v);
  ASSERT_FALSE(reports.records.empty());
  EXPECT_EQ(reports.records.back().severity, pld::Severity::Warning);
}

TEST(GrayMapping, ResetKeepsTheStoredRecordsInsideTheRange) {
  // Thresholds: 100 .. 150 white, all else black; a reset rebuilds the same table.
  pld_GrayMappingModule<unsigned char> m(nullptr, Spread());
  // Applying thresholds switches the stretch mode to 5; ResetMapping below rebuilds the table from
  // that stored record.
  m.ApplyThresholds(pld::ThresParams<unsigned char>(100, 150));
  EXPECT_EQ(m.GetStretchMode(), 5);
  m.ResetMapping();
  EXPECT_EQ(Gray<unsigned char>(m, 99), 0);
  EXPECT_EQ(Gray<unsigned char>(m, 100), 255);
  EXPECT_EQ(Gray<unsigned char>(m, 151), 0);

  // Float levels wider than the range are clamped to the range's values, not to bin indices.
  pld::HistogramSet<float> f;
  f.Init(-10.f, 10.f, 256);
  pld_GrayMappingModule<float> mf(nullptr, f);
  // The input ends -50 and 50 are wider than the histogram's -10 to 10; the reset clamps both
  // records to those values.
  mf.ApplyLevels({-50.f, 50.f, 1.0, 0, 255});
  mf.ResetMapping();
  EXPECT_EQ(mf.GetLevels().inputMin, -10.f);
  EXPECT_EQ(mf.GetLevels().inputMax, 10.f);
  mf.ApplyThresholds({-50.f, 50.f});
  mf.ResetMapping();
  EXPECT_EQ(mf.GetThresholds().low, -10.f);
  EXPECT_EQ(mf.GetThresholds().high, 10.f);
}

TEST(GrayMapping, HistogramChangeNarrowsTheRangeOnly) {
  pld_GrayMappingModule<unsigned char> m(nullptr, Spread());
  pld::HistogramSet<unsigned char> narrow;
  narrow.Init(20, 200, 181);
  // A narrower histogram narrows the range and the table to its 181 bins.
  m.OnHistogramChange(narrow);
  EXPECT_EQ(m.GetRangeMin(), 20);
  EXPECT_EQ(m.GetRangeMax(), 200);
  EXPECT_EQ(m.GetLut().GetCount(), 181);
  // A wider histogram afterwards leaves the range at 20 to 200: changes can only shrink it.
  m.OnHistogramChange(Spread());
  EXPECT_EQ(m.GetRangeMin(), 20);
  EXPECT_EQ(m.GetRangeMax(), 200);
}

TEST(GrayMapping, PreviewsChangeOnlyTheTable) {
  // The module is pushed on the frame's handler stack, so previews reach the frame and are counted
  // there.
  ModuleFrame* frame = new ModuleFrame;
  auto* m = new pld_GrayMappingModule<unsigned char>(frame, Spread());
  frame->AddModule(m);
  // A low threshold of 100.9 still whitens voxel 100 and leaves 99 black.
  m->PreviewThresholding(100.9f, 150.f);
  EXPECT_EQ(Gray<unsigned char>(*m, 100), 255);
  EXPECT_EQ(Gray<unsigned char>(*m, 99), 0);
  // Levels from 0 to 100 put voxel 50 halfway, at gray 128.
  m->PreviewLevels(0.f, 100.f, 1.0, 0.f, 255.f);
  EXPECT_EQ(Gray<unsigned char>(*m, 50), 128);
  // Each preview sends one event that is not final; no final event follows.
  EXPECT_EQ(frame->previewEvents, 2);
  EXPECT_EQ(frame->finalEvents, 0);
  EXPECT_EQ(m->GetLevels().inputMax, 255);  // the stored record is untouched
  EXPECT_EQ(m->GetStretchMode(), 0);
  frame->Destroy();
  pldtest::DestroyAllTopLevels();
}

TEST(GrayMapping, ConfigurationIsNotImplemented) {
  pldtest::ReportRecorder reports;
  // An empty histogram set leaves the module without data.
  pld_GrayMappingModule<unsigned short> m(nullptr, pld::HistogramSet<unsigned short>());
  wxStringInputStream empty("");
  wxFileConfig config(empty);
  // Writing the config adds no entry and files exactly one error report naming the method.
  m.WriteLevelsToConfig(config);
  EXPECT_EQ(config.GetNumberOfEntries(true), 0u);
  ASSERT_EQ(reports.records.size(), 1u);
  EXPECT_EQ(reports.records[0].severity, pld::Severity::Error);
  EXPECT_EQ(reports.records[0].text,
            "pld::pld_GrayMappingModule<unsigned short>::WriteLevelsToConfig: Not implemented");
  EXPECT_FALSE(m.HasData());
}

// ---- menu ----

class GrayMenu : public ::testing::Test {
 protected:
  // Each test gets a fresh frame and module; base is the id of the module's first menu item.
  void SetUp() override {
    frame = new ModuleFrame;
    module = new pld_GrayMappingModule<unsigned char>(frame, Spread());
    frame->AddModule(module);
    base = module->GetMenuId(0);
  }
  void TearDown() override {
    frame->Destroy();
    pldtest::DestroyAllTopLevels();
  }
  // UpdateMenu refreshes the marks first; ids base to base + 12 are scanned and those that exist,
  // are checkable and are checked are kept.
  std::vector<int> Checked() {
    frame->UpdateMenu();
    std::vector<int> on;
    for (int k = 0; k <= 12; ++k)
      if (frame->moduleMenu->FindItem(base + k) && frame->moduleMenu->FindItem(base + k)->IsCheckable() &&
          frame->IsChecked(base + k))
        on.push_back(k);
    return on;
  }
  ModuleFrame* frame = nullptr;
  pld_GrayMappingModule<unsigned char>* module = nullptr;
  int base = 0;
};

TEST_F(GrayMenu, IdsComeFromTheFramesCounter) {
  // The frame's counter starts at 6038, so item 0 gets 6039; the module reserves 22 ids and leaves
  // the counter on the last one, base + 21.
  EXPECT_EQ(base, 6039);
  EXPECT_EQ(frame->nextMenuId, 6039 + 21);
  struct Item {
    int k;
    const char* label;
    const char* help;
  };
  // k is the item's offset from base, -1 marks a separator, and a null help text is not checked.
  const Item items[] = {
      {1, "Set image ran&ge...", "Set the range of displayed image intensities"},
      {0, "Set bitdepth...", "Set \"real\" image bitdepth"},
      {-1, "", ""},
      {2, "&No stretch\tAlt-1", "Apply no stretching"},
      {3, "&Linear stretch\tAlt-2", "Apply linear stretch"},
      {4, "&Percentil stretch\tAlt-3", "Apply percentil stretch"},
      {5, "&Histogram equalization\tAlt-4", "Apply histogram equalization"},
      {6, "Levels\tAlt-5", "Show levels dialog"},
      {-1, "", ""},
      {7, "Threshold\tAlt-6", "Apply thresholding"},
      {-1, "", ""},
      {8, "Gray", nullptr},
      {9, "Saturation", "Show saturated values in colours"},
      {10, "Labels", "View the data as labels"},
      {11, "Periodic", "View the data with a periodic palette"},
      {12, "Palette...", "Select custom palette"},
  };
  wxMenu* menu = frame->moduleMenu;
  ASSERT_EQ(menu->GetMenuItemCount(), std::size(items));
  for (size_t pos = 0; pos < std::size(items); ++pos) {
    const wxMenuItem* item = menu->FindItemByPosition(pos);
    SCOPED_TRACE(pos);
    if (items[pos].k < 0) {
      EXPECT_TRUE(item->IsSeparator());
      continue;
    }
    EXPECT_EQ(item->GetId(), base + items[pos].k);
    EXPECT_EQ(item->GetItemLabel(), items[pos].label);
    if (items[pos].help) {
      EXPECT_EQ(item->GetHelp(), items[pos].help);
    }
    // Items from offset 2 on are checkable; the range and bitdepth items are plain commands.
    EXPECT_EQ(item->IsCheckable(), items[pos].k >= 2);
    EXPECT_TRUE(item->IsEnabled());
  }
}

TEST(GrayMenuTypes, OnlyEightAndSixteenBitImagesOfferTheBitDepth) {
  // The menu is built from counter 7000, so item 0, the bitdepth entry, would be 7001 and must sit
  // second, after the range item.
  auto bitdepthItem = [](pld::pld_ExtensionModule* m) {
    int counter = 7000;
    std::unique_ptr<wxMenu> menu(m->CreateMenu(counter));
    EXPECT_EQ(counter, 7001 + 21);
    const bool has = menu->FindItem(7001) != nullptr;
    if (has) {
      EXPECT_EQ(menu->FindItemByPosition(1)->GetId(), 7001);
    }
    return has;
  };
  pld::HistogramSet<unsigned short> u;
  u.Init(0, 65535, 65536);
  pld::HistogramSet<int> i;
  i.Init(0, 9, 10);
  pld::HistogramSet<float> f;
  f.Init(0.f, 9.f, 256);
  pld_GrayMappingModule<unsigned short> mu(nullptr, u);
  pld_GrayMappingModule<int> mi(nullptr, i);
  pld_GrayMappingModule<float> mf(nullptr, f);
  // Of the types tried here only 16-bit offers the bitdepth item; the 8-bit menu above offers it
  // too.
  EXPECT_TRUE(bitdepthItem(&mu));
  EXPECT_FALSE(bitdepthItem(&mi));
  EXPECT_FALSE(bitdepthItem(&mf));
}

TEST_F(GrayMenu, CheckMarksFollowTheStretchAndPalette) {
  // A fresh module shows no stretch (2) and gray (8).
  EXPECT_EQ(Checked(), (std::vector<int>{2, 8}));
  for (int k : {3, 4, 5, 2}) {
    frame->Command(base + k);
    EXPECT_EQ(Checked(), (std::vector<int>{k, 8})) << k;
    // Stretch mode is the menu offset minus 2.
    EXPECT_EQ(module->GetStretchMode(), k - 2);
  }
  frame->Command(base + 4);
  // A cancelled levels dialog: the percentile stretch keeps its mark and its table.
  wxTEST_DIALOG(frame->Command(base + 6), wxExpectDismissableModal<GrayLevelsDialog>(wxID_CANCEL));
  EXPECT_EQ(module->GetStretchMode(), 2);
  EXPECT_EQ(Checked(), (std::vector<int>{4, 8}));
  // Voxel 150, the top of the percentile span, is still white.
  EXPECT_EQ(Gray<unsigned char>(*module, 150), 255);
  // Choosing the periodic palette moves the palette mark and leaves the stretch mark.
  frame->Command(base + 11);
  EXPECT_EQ(Checked(), (std::vector<int>{4, 11}));

  // Stored thresholds: a cancelled threshold command keeps their table on screen.
  frame->Command(base + 8);
  // Stored thresholds 100 to 120; the cancelled dialog leaves the threshold item marked with mode
  // 5 and their table in use.
  module->ApplyThresholds(pld::ThresParams<unsigned char>(100, 120));
  wxTEST_DIALOG(frame->Command(base + 7),
                wxExpectDismissableModal<pld::ThresholdingDialog<unsigned char>>(wxID_CANCEL));
  EXPECT_EQ(module->GetStretchMode(), 5);
  EXPECT_EQ(Checked(), (std::vector<int>{7, 8}));
  EXPECT_EQ(Gray<unsigned char>(*module, 110), 255);
  EXPECT_EQ(Gray<unsigned char>(*module, 130), 0);
}

TEST_F(GrayMenu, EveryCommandEndsWithOneFinalMappingEvent) {
  // k runs over all 22 reserved ids, including 13 to 21, which have no menu item yet still yield
  // one event of each kind.
  for (int k = 0; k <= 21; ++k) {
    SCOPED_TRACE(k);
    frame->finalEvents = frame->commandEvents = frame->previewEvents = 0;
    // The dialogs behind 0, 1, 6, 7 and 12 are cancelled; levels and thresholding preview once
    // as they open.
    if (k == 6) {
      wxTEST_DIALOG(frame->Command(base + k), wxExpectDismissableModal<GrayLevelsDialog>(wxID_CANCEL));
    } else if (k == 7) {
      wxTEST_DIALOG(frame->Command(base + k),
                    wxExpectDismissableModal<pld::ThresholdingDialog<unsigned char>>(wxID_CANCEL));
    } else if (k == 0) {
      wxTEST_DIALOG(frame->Command(base + k), wxExpectDismissableModal<wxNumberEntryDialog>(wxID_CANCEL));
    } else if (k == 1) {
      wxTEST_DIALOG(frame->Command(base + k), wxExpectDismissableModal<pld::SetLongRangeDlg>(wxID_CANCEL));
    } else if (k == 12) {
      wxTEST_DIALOG(frame->Command(base + k), wxExpectModal<wxFileDialog>("", wxID_CANCEL));
    } else {
      frame->Command(base + k);
    }
    EXPECT_EQ(frame->finalEvents, 1);
    EXPECT_EQ(frame->commandEvents, 1);
    // Only levels and thresholding preview as their dialog opens.
    EXPECT_EQ(frame->previewEvents, k == 6 || k == 7 ? 1 : 0);
  }
}

TEST_F(GrayMenu, PalettesIndexTheGrayLevelWithEntryZeroBlack) {
  pld::Palette labels;
  // The label palette is indexed below with g % 12.
  pld::pld_CreatePalette(0, labels);
  // The palette constants double as menu offsets from base.
  frame->Command(base + pld::kPaletteLabels);
  const auto& colours = module->GetColourLut();
  EXPECT_EQ(colours.Get(0), RGB8(0, 0, 0));
  // Gray level 0 is black; every other level g takes label colour g % 12.
  for (int g = 1; g <= 255; ++g) ASSERT_EQ(colours.Get((unsigned char)g), labels[size_t(g % 12)]) << g;
  // Under no stretch voxel 13 has level 13, and 13 % 12 = 1 selects labels[1].
  EXPECT_EQ(MapAll<unsigned char>(*module, {12, 13})[1], labels[1]);

  frame->Command(base + pld::kPaletteSaturation);
  // Saturation also keeps entry 0 black; level 255 becomes red.
  EXPECT_EQ(colours.Get(0), RGB8(0, 0, 0));  // not the palette's own blue
  EXPECT_EQ(colours.Get(255), RGB8(255, 0, 0));

  frame->Command(base + pld::kPalettePeriodic);
  const std::vector<RGB8> periodic = MapAll<unsigned char>(*module, {0, 1, 44, 255});
  frame->Command(base + pld::kPaletteGray);
  EXPECT_EQ(Gray<unsigned char>(*module, 44), 44);
  frame->Command(base + pld::kPalettePeriodic);
  // Switching to gray and back rebuilds the same periodic table.
  EXPECT_EQ(MapAll<unsigned char>(*module, {0, 1, 44, 255}), periodic);
  EXPECT_EQ(periodic[2], RGB8(0, 255, 248));
}

// The toolkit's file dialog takes a path only once it has loaded the folder.
pldtest::ExpectDialog<wxFileDialog> ChooseFile(const std::string& path) {
  // SetPath is retried through PumpUntil for up to 3000 ms until GetPath reports the path, then
  // the dialog returns OK.
  return pldtest::ExpectDialog<wxFileDialog>([path](wxFileDialog* dlg) {
    const wxString p = wxString::FromUTF8(path);
    dlg->SetPath(p);
    EXPECT_TRUE(pldtest::PumpUntil([&] { return dlg->GetPath() == p; }, 3000)) << dlg->GetPath();
    return int(wxID_OK);
  });
}

TEST_F(GrayMenu, PaletteFileChosenCancelledOrBad) {
  const std::string good = pldtest::TempPath("two.pal");
  // Space and comma separated lines are both read as entries.
  pldtest::WriteFile(good, "10 20 30\n40,50,60\n");
  wxTEST_DIALOG(frame->Command(base + 12), ChooseFile(good));
  EXPECT_EQ(module->GetPaletteMode(), 12);
  // Entry 0 is black and levels index the two entries by g % 2: level 1 takes the second line,
  // level 2 the first.
  EXPECT_EQ(MapAll<unsigned char>(*module, {0, 1, 2, 3}),
            (std::vector<RGB8>{{0, 0, 0}, {40, 50, 60}, {10, 20, 30}, {40, 50, 60}}));

  frame->Command(base + pld::kPalettePeriodic);
  const std::vector<RGB8> before = MapAll<unsigned char>(*module, {1, 100, 200});
  // Cancelled: palette mode, check mark and table stay.
  wxTEST_DIALOG(frame->Command(base + 12), wxExpectModal<wxFileDialog>("", wxID_CANCEL));
  EXPECT_EQ(module->GetPaletteMode(), pld::kPalettePeriodic);
  EXPECT_EQ(Checked(), (std::vector<int>{2, 11}));
  EXPECT_EQ(MapAll<unsigned char>(*module, {1, 100, 200}), before);

  // A bad file: a message box naming it, and nothing changes.
  const std::string bad = pldtest::TempPath("bad.pal");
  // This content is expected to be refused by the palette reader.
  pldtest::WriteFile(bad, "1 2 3\n12, 34, 56\n");
  SeenMessage seen;
  wxTEST_DIALOG(frame->Command(base + 12), ChooseFile(bad), ExpectMessage(&seen));
  EXPECT_TRUE(seen.message.Contains(wxString::FromUTF8(bad))) << seen.message;
  EXPECT_EQ(module->GetPaletteMode(), pld::kPalettePeriodic);
  EXPECT_EQ(MapAll<unsigned char>(*module, {1, 100, 200}), before);
  // One final event per palette command: the good file, periodic, the cancel and the bad file.
  EXPECT_EQ(frame->finalEvents, 4);
}

}  // namespace
