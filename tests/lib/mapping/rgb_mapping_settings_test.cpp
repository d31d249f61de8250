// Saving and restoring the RGB module's mapping state under the "RGBMAP_" keys.
#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>

#include <memory>
#include <vector>

#include "gui_test.h"
#include "mapping/rgb_mapping_module.h"
#include "mapping_test_support.h"

namespace {

using pld::pld_RGBMappingModule;
using RGB8 = qub::RGB_generic<unsigned char>;
using RGB16 = qub::RGB_generic<unsigned short>;
using pldtest::ModuleFrame;

// Every channel has count 5 over 21 consecutive values, shifted 10 per channel: red 20..40, green
// 30..50, blue 40..60.
template <class T>
pld::HistogramSet<qub::RGB_generic<T>> FullSet() {
  pld::HistogramSet<qub::RGB_generic<T>> set;
  const T top = std::numeric_limits<T>::max();
  set.Init(0, top, size_t(top) + 1);
  for (int c = 0; c < 3; ++c)
    for (int v = 20; v <= 40; ++v) set[c][size_t(v + 10 * c)] = 5;
  return set;
}

// A config read from an empty stream has no entries, so every read falls back to its default.
std::unique_ptr<wxFileConfig> EmptyConfig() {
  wxStringInputStream empty("");
  return std::make_unique<wxFileConfig>(empty);
}

class RGBSettings : public ::testing::Test {
 protected:
  template <class T>
  pld_RGBMappingModule<T>* AddModule(ModuleFrame*& frame) {
    frame = new ModuleFrame;
    auto* m = new pld_RGBMappingModule<T>(frame, FullSet<T>());
    frame->AddModule(m);
    return m;
  }
  void TearDown() override { pldtest::DestroyAllTopLevels(); }
  // Runs five fixed voxels through Map in one row, covering both ends of the range and values
  // inside and outside the histograms.
  std::vector<RGB8> Sample(const pld::pld_Mapper<RGB8>& m) {
    const std::vector<RGB8> voxels = {{0, 0, 0}, {25, 35, 45}, {60, 120, 250}, {255, 255, 255}, {210, 22, 44}};
    pld::Buffer2d<RGB8> out(int(voxels.size()), 1);
    m.Map(voxels.data(), out);
    return std::vector<RGB8>(out.pixels, out.pixels + voxels.size());
  }
};

TEST_F(RGBSettings, WrittenStateIsRestoredInAFreshModule) {
  ModuleFrame* f1 = nullptr;
  auto* a = AddModule<unsigned char>(f1);
  f1->Command(a->GetMenuId(pld::kMapShowRGB));
  wxCommandEvent hideBlue(wxEVT_MENU, a->GetMenuId(pld::kMapBlueChannel));
  hideBlue.SetInt(0);
  // The blue channel is hidden through a command whose int is 0, as when the toolkit unchecks the
  // item.
  f1->ProcessWindowEvent(hideBlue);
  a->SetPercentilValue(0.0125);
  a->ApplyLevels({{10, 200, 0.7, 5, 250}, {0, 100, 1.9, 0, 255}, {30, 40, 1.0, 0, 128}});
  a->ApplyThresholds({{50, 60}, {0, 255}, {1, 2}});
  // Levels are applied again after the thresholds, so the stored mode is levels while the
  // threshold records stay as set.
  a->ApplyLevels({{10, 200, 0.7, 5, 250}, {0, 100, 1.9, 0, 255}, {30, 40, 1.0, 0, 128}});
  auto config = EmptyConfig();
  a->WriteToConfig(*config);
  // Writing produces 32 entries under the module's keys.
  EXPECT_EQ(config->GetNumberOfEntries(), 32u);
  long v = 0;
  EXPECT_TRUE(config->Read("RGBMAP_LEVELS_IMAX_RED", &v));
  EXPECT_EQ(v, 200);
  EXPECT_TRUE(config->Read("RGBMAP_STRETCH_MODE", &v));
  EXPECT_EQ(v, pld::kMapLevels);

  ModuleFrame* f2 = nullptr;
  auto* b = AddModule<unsigned char>(f2);
  // The fresh module's output is sampled before reading the config, to compare against afterwards.
  std::vector<RGB8> fresh = Sample(*b);
  b->ReadFromConfig(*config);
  // The tables are not rebuilt until the next reset; only the hidden channel goes dark at once.
  for (RGB8& p : fresh) p.blue = 0;
  EXPECT_EQ(Sample(*b), fresh);
  EXPECT_EQ(b->GetStretchMode(), 4);
  EXPECT_DOUBLE_EQ(b->GetPercentilValue(), 0.0125);
  EXPECT_FALSE(b->IsChannelShown(2));
  EXPECT_EQ(b->GetThresholds(2).high, 2);
  EXPECT_DOUBLE_EQ(b->GetLevels(1).gamma, 1.9);
  EXPECT_EQ(b->GetLevels(0).outputMin, 5);
  EXPECT_TRUE(f2->GetMenuBar()->IsChecked(b->GetMenuId(pld::kMapLevels)));
  EXPECT_FALSE(f2->GetMenuBar()->IsChecked(b->GetMenuId(pld::kMapBlueChannel)));
  b->ResetMapping();
  // Once the tables are rebuilt from the restored records, module b maps exactly as module a does.
  EXPECT_EQ(Sample(*b), Sample(*a));
}

TEST_F(RGBSettings, MissingKeysGiveTheDefaults) {
  ModuleFrame* frame = nullptr;
  auto* m = AddModule<unsigned short>(frame);
  wxCommandEvent hideRed(wxEVT_MENU, m->GetMenuId(pld::kMapRedChannel));
  hideRed.SetInt(0);
  // The item is unchecked before the event, as the toolkit does.
  frame->GetMenuBar()->Check(m->GetMenuId(pld::kMapRedChannel), false);
  frame->ProcessWindowEvent(hideRed);
  frame->Command(m->GetMenuId(pld::kMapLinear));
  m->SetPercentilValue(0.2);
  auto config = EmptyConfig();
  // Reading an empty config puts everything back to its default, including state set just before:
  // the hidden red channel, the linear stretch and the percentile value of 0.2.
  m->ReadFromConfig(*config);
  EXPECT_EQ(m->GetStretchMode(), 0);
  EXPECT_EQ(m->GetPercentilValue(), 0.001);
  EXPECT_EQ(m->GetRangeMin(), RGB16(0, 0, 0));
  EXPECT_EQ(m->GetRangeMax(), RGB16(65535, 65535, 65535));
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(m->IsChannelShown(c));
    EXPECT_EQ(m->GetThresholds(c).low, 0);
    EXPECT_EQ(m->GetThresholds(c).high, 65535);
    const auto& l = m->GetLevels(c);
    EXPECT_EQ(l.inputMin, 0);
    EXPECT_EQ(l.inputMax, 65535);
    EXPECT_EQ(l.gamma, 1.0);
    EXPECT_EQ(l.outputMin, 0);
    EXPECT_EQ(l.outputMax, 255);
  }
  wxMenuBar* bar = frame->GetMenuBar();
  EXPECT_TRUE(bar->IsChecked(m->GetMenuId(pld::kMapNoStretch)));
  for (int k = pld::kMapRedChannel; k <= pld::kMapBlueChannel; ++k) EXPECT_TRUE(bar->IsChecked(m->GetMenuId(k)));
}

TEST_F(RGBSettings, OutOfRangeValuesAreCutOrRefused) {
  ModuleFrame* frame = nullptr;
  auto* m = AddModule<unsigned char>(frame);
  wxStringInputStream text(
      "RGBMAP_MIN_RED=300\nRGBMAP_LEVELS_OMAX_GREEN=257\nRGBMAP_STRETCH_MODE=99\nRGBMAP_MAX_BLUE=-1\n");
  wxFileConfig config(text);
  pldtest::ReportRecorder reports;
  m->ReadFromConfig(config);
  // 300 keeps its low 8 bits: 300 − 256 = 44. In the same way, -1 becomes 255 and 257 becomes 1
  // below.
  EXPECT_EQ(m->GetRangeMin().red, 44);  // low 8 bits
  EXPECT_EQ(m->GetRangeMax().blue, 255);
  EXPECT_EQ(m->GetLevels(1).outputMax, 1);
  // A mode that names no stretch would leave black tables: no stretch instead, with a warning.
  EXPECT_EQ(m->GetStretchMode(), 0);
  // Only the unknown stretch mode produces a record; values cut to 8 bits produce none.
  ASSERT_EQ(reports.records.size(), 1u);
  EXPECT_EQ(reports.records[0].severity, pld::Severity::Warning);
  m->ResetMapping();
  // red shows 44 .. 255 linearly
  pld::Buffer2d<RGB8> out(1, 1);
  const RGB8 voxel(44, 0, 255);
  m->Map(&voxel, out);
  // Red 44 sits at red's new minimum and maps to 0; blue 255 stays at 255.
  EXPECT_EQ(out.pixels[0], RGB8(0, 0, 255));
}

}  // namespace
