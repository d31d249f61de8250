/*
 * Tests the thresholding dialog against fixture-owned histograms and a host that records each
 * threshold preview it receives as channel, low and high. It then tests the gray mapping module's
 * threshold menu command inside a module frame. Triangle-drag and choice events are built and sent
 * straight to the controls, so no pointer is needed. GetParams reads back the records per channel.
 * TearDown destroys the windows before deleting the histograms they draw.
 */
#include "controls/dlg_thres.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>

#include "../mapping/mapping_test_support.h"
#include "controls/hist_graph.h"
#include "controls/min_max_ctrl.h"
#include "controls/triangles.h"
#include "gui_test.h"
#include "levels_controls_test_support.h"
#include "mapping/gray_mapping_module.h"
#include "wdr/dlg_thres_wdr.h"

namespace {

using Thres = pld::ThresParams<unsigned short>;
using Dialog = pld::ThresholdingDialog<unsigned short>;
using pldtest::ExpectDialog;
using pldtest::ExpectMessage;
using pldtest::SeenMessage;
using pldtest::TypeAndEnter;

// Sends the event a dragged triangle marker sends, moving marker kMin or kMax to a histogram
// position.
void Drag(wxWindow* ctrl, int marker, int position) {
  pld::pld_TriangleEvent e(marker, position);
  ctrl->ProcessWindowEvent(e);
}

// Selects an item and sends the wxEVT_CHOICE a user's pick would send, since SetSelection alone
// sends no event.
void Choose(wxWindow* dlg, int id, int item) {
  auto* choice = static_cast<wxChoice*>(dlg->FindWindow(id));
  choice->SetSelection(item);
  wxCommandEvent e(wxEVT_CHOICE, id);
  e.SetInt(item);
  e.SetString(choice->GetString(item));
  e.SetEventObject(choice);
  choice->GetEventHandler()->ProcessEvent(e);
}

class ThresholdDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    host = new pldtest::ControlHost;
    host->Show();
  }
  void TearDown() override {
    pldtest::DestroyAllTopLevels();  // the dialogs draw the histograms until they are gone
    for (auto* h : hists) delete h;
  }
  // 256 bins over lo .. hi, as the factories build them for 16-bit channels after a range.
  void Hist(unsigned short lo, unsigned short hi) {
    auto* h = new pld::Histogram<unsigned short>;
    h->Init(lo, hi, 256);
    // Every bin gets count 5, so the graph has bars to draw.
    for (size_t i = 0; i < h->size(); ++i) (*h)[i] = 5;
    hists.push_back(h);
  }
  Dialog* Open(const std::vector<Thres>& params) {
    wxArrayString names;
    const char* rgb[] = {"Red", "Green", "Blue"};
    // One record is named "Gray"; two or three are named Red, Green, Blue in order.
    for (size_t i = 0; i < params.size(); ++i) names.Add(params.size() == 1 ? "Gray" : rgb[i]);
    // The dialog is a child of the host and is destroyed with the top-level windows in TearDown.
    return new Dialog(host, wxID_ANY, hists, params, names, "Adjust Thresholds");
  }
  std::vector<int> Channels() const {
    std::vector<int> c;
    for (const auto& e : host->thresholds) c.push_back(e.channel);
    return c;
  }
  pldtest::ControlHost* host = nullptr;
  std::vector<pld::Histogram<unsigned short>*> hists;
};

TEST_F(ThresholdDialog, OneChannelHasNoAllAndGivesThreeCopies) {
  Hist(0, 4080);
  // A single 16-bit channel over 0 .. 4080 sends one preview, for channel 0, on opening.
  Dialog* dlg = Open({Thres(160, 3200)});
  EXPECT_EQ(static_cast<wxChoice*>(dlg->FindWindow(pld::ID_THRES_CHANNEL))->GetCount(), 1u);
  ASSERT_EQ(Channels(), (std::vector<int>{0}));
  EXPECT_EQ(host->thresholds[0].low, 160.f);
  EXPECT_EQ(host->thresholds[0].high, 3200.f);
  // 4081 values in 256 positions: 15 per position.
  Drag(dlg->GetMinMaxCtrl(), pld::Triangles::kMin, 20);
  // Position 20 times 15 values per position gives low 300.
  EXPECT_EQ(host->thresholds.back().low, 300.f);
  std::vector<Thres> out;
  // One channel still yields three records, each with the same interval.
  dlg->GetParams(out);
  ASSERT_EQ(out.size(), 3u);
  for (const Thres& t : out) {
    EXPECT_EQ(t.low, 300);
    EXPECT_EQ(t.high, 3200);
  }
}

TEST_F(ThresholdDialog, AllChannelFromEqualOrDifferentRecords) {
  for (int i = 0; i < 3; ++i) Hist(0, 255);
  {
    SCOPED_TRACE("equal records");
    // Three equal records open on the "All" entry, index 3, showing their shared interval.
    Open({Thres(10, 20), Thres(10, 20), Thres(10, 20)});
    ASSERT_EQ(Channels(), (std::vector<int>{3}));
    EXPECT_EQ(host->thresholds[0].low, 10.f);
    EXPECT_EQ(host->thresholds[0].high, 20.f);
  }
  host->Clear();
  const std::vector<Thres> given{Thres(10, 20), Thres(30, 40), Thres(50, 60)};
  Dialog* dlg = Open(given);
  ASSERT_EQ(Channels(), (std::vector<int>{3}));
  EXPECT_EQ(host->thresholds[0].low, 0.f);  // the full range
  EXPECT_EQ(host->thresholds[0].high, 255.f);
  std::vector<Thres> out;
  dlg->GetParams(out);
  EXPECT_EQ(out[1].low, 30);  // untouched until "All" is changed
  EXPECT_EQ(out[2].high, 60);
  // Reset on "All" sets every channel to the full 0 .. 255 and sends one more preview on channel
  // 3.
  pldtest::Press(dlg, pld::ID_THRES_RESET);
  dlg->GetParams(out);
  for (const Thres& t : out) {
    EXPECT_EQ(t.low, 0);
    EXPECT_EQ(t.high, 255);
  }
  EXPECT_EQ(Channels(), (std::vector<int>{3, 3}));
}

TEST_F(ThresholdDialog, DifferingHistogramsPreviewEveryChannelOnEachSwitch) {
  Hist(0, 255);
  Hist(0, 255);
  Hist(0, 4080);
  // The third histogram differs, so the choice lists each channel and opening previews all three.
  Dialog* dlg = Open({Thres(1, 2), Thres(3, 4), Thres(5, 6)});
  EXPECT_EQ(static_cast<wxChoice*>(dlg->FindWindow(pld::ID_THRES_CHANNEL))->GetCount(), 3u);
  EXPECT_EQ(Channels(), (std::vector<int>{0, 1, 2}));
  Choose(dlg, pld::ID_THRES_CHANNEL, 2);
  // Switching channel previews all three again.
  EXPECT_EQ(Channels(), (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(dlg->GetHistGraph()->GetHistogram(), hists[2]);
  // The max field takes its limit, 4080, from the chosen channel's histogram.
  EXPECT_EQ(dlg->GetMinMaxCtrl()->GetMaxField()->GetMax(), 4080);
  // Only the shown channel changes.
  host->Clear();
  Drag(dlg->GetMinMaxCtrl(), pld::Triangles::kMax, 100);
  ASSERT_EQ(Channels(), (std::vector<int>{2}));
  std::vector<Thres> out;
  dlg->GetParams(out);
  EXPECT_EQ(out[0].high, 2);
  // Position 100 at 15 values each gives 1500, while channel 0 keeps its high of 2.
  EXPECT_EQ(out[2].high, 1500);
}

TEST_F(ThresholdDialog, OkWithAValueOutsideTheRangeKeepsTheDialogOpen) {
  Hist(0, 255);
  Dialog* dlg = Open({Thres(10, 20)});
  dlg->Show();
  // -1 lies below the lower limit 0, and ChangeValue sends no event that could adjust it before
  // OK.
  dlg->GetMinMaxCtrl()->GetMinField()->ChangeValue("-1");
  SeenMessage seen;
  wxTEST_DIALOG(pldtest::Press(dlg, wxID_OK), ExpectMessage(&seen));
  EXPECT_EQ(seen.caption, "Validation conflict");
  EXPECT_TRUE(dlg->IsShown());
}

// ---- the gray module's threshold command ----

using GrayDialog = pld::ThresholdingDialog<unsigned char>;

// Maps a single pixel through the module and returns its red component as the gray output.
int Gray(const pld::pld_Mapper<unsigned char>& m, unsigned char v) {
  pld::Buffer2d<qub::RGB_generic<unsigned char>> out(1, 1);
  m.Map(&v, out);
  return out.pixels[0].red;
}

class GrayThresholdCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new pldtest::ModuleFrame;
    pld::HistogramSet<unsigned char> set;
    set.Init(0, 255, 256);
    // A flat 256-bin histogram over 0 .. 255 for the module.
    for (int v = 0; v < 256; ++v) set.Get()[size_t(v)] = 10;
    module = new pld::pld_GrayMappingModule<unsigned char>(frame, set);
    frame->AddModule(module);
    frame->Show();
    // Menu commands are relative to the module's first menu id; base + kMapThreshold opens the
    // threshold dialog.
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

TEST_F(GrayThresholdCommand, OkStoresTheIntervalAndMakesItTheStretch) {
  bool seen = false;
  // While the dialog is modal, drags change the module's mapping as a preview but do not store the
  // thresholds.
  pldtest::WhenModal<GrayDialog>([&](GrayDialog* dlg) {
    seen = true;
    EXPECT_EQ(dlg->GetParent(), frame);
    EXPECT_EQ(dlg->GetTitle(), "Adjust Thresholds");
    Drag(dlg->GetMinMaxCtrl(), pld::Triangles::kMin, 100);
    Drag(dlg->GetMinMaxCtrl(), pld::Triangles::kMax, 150);
    EXPECT_EQ(Gray(*module, 99), 0);  // previewed
    EXPECT_EQ(Gray(*module, 120), 255);
    EXPECT_EQ(module->GetThresholds().low, 0);
    pldtest::Press(dlg, wxID_OK);
  });
  frame->Command(base + pld::kMapThreshold);
  ASSERT_TRUE(seen);
  EXPECT_EQ(frame->previewEvents, 3);
  EXPECT_EQ(module->GetStretchMode(), 5);
  EXPECT_EQ(module->GetThresholds().low, 100);
  EXPECT_EQ(module->GetThresholds().high, 150);
  // After OK, 151 maps to 0 and 150 to 255: the upper end of the stored interval is inclusive.
  EXPECT_EQ(Gray(*module, 151), 0);
  EXPECT_EQ(Gray(*module, 150), 255);
}

TEST_F(GrayThresholdCommand, CancelRestoresTheTableOfTheCheckedStretch) {
  struct Case {
    const char* what;
    bool thresholdChecked;
    int gray50, gray150;
  };
  // With the threshold checked the stored interval comes back, not a table of the levels.
  const Case cases[] = {{"no stretch", false, 50, 150}, {"threshold", true, 0, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from stored thresholds 100 .. 200 and no stretch. The threshold case then
    // confirms the dialog once, so threshold becomes the checked stretch.
    module->ApplyThresholds(pld::ThresParams<unsigned char>(100, 200));
    frame->Command(base + 2);  // no stretch
    if (c.thresholdChecked)
      wxTEST_DIALOG(frame->Command(base + pld::kMapThreshold),
                    ExpectDialog<GrayDialog>([](GrayDialog* dlg) { return pldtest::PressOkUnderHook(dlg); }));
    const int mode = module->GetStretchMode();
    // Cancel after a drag must restore the mode, the stored low of 100, and the mapping of the
    // stretch checked before. With no stretch, 50 maps to 50; with threshold, 50 maps to 0 and 150
    // to 255.
    wxTEST_DIALOG(frame->Command(base + pld::kMapThreshold), ExpectDialog<GrayDialog>([](GrayDialog* dlg) {
                    Drag(dlg->GetMinMaxCtrl(), pld::Triangles::kMin, 10);
                    return wxID_CANCEL;
                  }));
    EXPECT_EQ(module->GetStretchMode(), mode);
    EXPECT_EQ(module->GetThresholds().low, 100);
    EXPECT_EQ(Gray(*module, 50), c.gray50);
    EXPECT_EQ(Gray(*module, 150), c.gray150);
  }
}

}  // namespace
