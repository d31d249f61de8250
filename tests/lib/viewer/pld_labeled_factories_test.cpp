/*
 * Tests the factory that builds a labeled 3D viewer frame for each pair of voxel and label type.
 * It checks that every exported instance has an address, and that a built frame starts hidden with
 * the Mapping and Overlaying menus. The test also requires the overlaying module to sit on top of
 * the frame's handlers with menu ids above the mapping ones, and the drawn XY view to colour the
 * labeled voxels. A constant image must make the factory throw and leave no frame behind.
 */
#include "viewer/pld_labeled_factories.h"

#include "base/palette.h"
#include "gui_test.h"
#include "overlaying/basic_overlaying_module.h"
#include "overlaying/overlaying_events.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_labeledcanvas3d.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>
#include <wx/dcmemory.h>
#include <wx/log.h>
#include <wx/menu.h>

#include <complex>
#include <memory>
#include <tuple>

namespace pldtest {
namespace {

using F = pld::pld_BrontelFrame;

// Every instance is exported: each of the 21 links.
TEST(LabeledFactories, EveryCombinationIsAvailable) {
  using Factory = void*;
  // The macro adds one entry for each (T, L, O) triple that PLD_FOR_EACH_LABELED_TYPE lists, so
  // the array's size is the number of instances.
  const Factory factories[] = {
#define PLD_FACTORY_ADDRESS(T, L, O) reinterpret_cast<Factory>(&pld::pld_CreateLabeledImage3dFrame<T, L, O>),
      PLD_FOR_EACH_LABELED_TYPE(PLD_FACTORY_ADDRESS)
#undef PLD_FACTORY_ADDRESS
  };
  EXPECT_EQ(std::size(factories), 21u);
  for (Factory f : factories) EXPECT_NE(f, nullptr);
}

// A voxel value that differs with i for every voxel type.
template <class T>
T Value(int i) {
  return static_cast<T>(i);
}
template <>
qub::RGB_generic<unsigned char> Value(int i) {
  // Channels are cast to unsigned char and wrap modulo 256, so i = 100 gives (100, 200, 44).
  return {static_cast<unsigned char>(i), static_cast<unsigned char>(2 * i), static_cast<unsigned char>(3 * i)};
}
template <>
qub::RGB_generic<unsigned short> Value(int i) {
  // With i at most 120 here, 300 * i stays at or below 36000 and fits an unsigned short.
  return {static_cast<unsigned short>(300 * i), static_cast<unsigned short>(7 * i), static_cast<unsigned short>(i)};
}
template <>
std::complex<float> Value(int i) {
  return {float(i), float(-2 * i)};
}

// Drops every record, so no log message of the viewer opens a dialog or reaches the output during
// the tests.
class QuietLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

template <class Types>
class LabeledFactory : public ::testing::Test {
 protected:
  // Keeps the target it replaces so that TearDown can put it back.
  void SetUp() override { previous = wxLog::SetActiveTarget(&log); }
  void TearDown() override {
    // The windows are destroyed before the old target returns, so anything they log on the way out
    // still goes to the quiet log.
    DestroyAllTopLevels();
    wxLog::SetActiveTarget(previous);
  }
  QuietLog log;
  wxLog* previous = nullptr;
};

using Combinations =
    ::testing::Types<std::tuple<unsigned char, unsigned char>, std::tuple<unsigned char, unsigned short>,
                     std::tuple<unsigned char, bool>, std::tuple<unsigned short, unsigned char>,
                     std::tuple<unsigned short, unsigned short>, std::tuple<unsigned short, bool>,
                     std::tuple<int, unsigned char>, std::tuple<float, unsigned short>, std::tuple<float, bool>,
                     std::tuple<qub::RGB_generic<unsigned char>, unsigned char>,
                     std::tuple<qub::RGB_generic<unsigned short>, bool>, std::tuple<std::complex<float>, unsigned char>,
                     std::tuple<std::complex<float>, unsigned short>, std::tuple<std::complex<float>, bool>>;
TYPED_TEST_SUITE(LabeledFactory, Combinations);

// A 12 x 10 x 3 ramp with label 4 over x 2..5, y 3..6 in every slice; also at a resolution the
// views cannot draw, which they show one pixel per voxel, labels and all.
TYPED_TEST(LabeledFactory, ViewerCarriesBothMenusAndDrawsTheLabels) {
  using T = std::tuple_element_t<0, TypeParam>;
  using O = std::tuple_element_t<1, TypeParam>;
  // The second pass uses a resolution the views cannot draw; the same checks must hold because
  // they then show one pixel per voxel.
  for (float perMicron : {1.f, 1e-44f}) {
    SCOPED_TRACE(perMicron);
    const qub::Vector3d<float> offset(0, 0, 0);
    const qub::Resolution res(qub::Vector3d<float>(perMicron, perMicron, perMicron), true);
    auto* image = new hyx::Image4d<T>(&offset, &res);
    image->MakeRoom(12, 10, 3, 1);
    auto* labels = new hyx::LabeledImage4d<unsigned short, O>(false, &offset, &res);
    labels->MakeRoom(12, 10, 3, 1);
    for (size_t z = 0; z < 3; ++z)
      for (size_t y = 0; y < 10; ++y)
        for (size_t x = 0; x < 12; ++x) {
          // Codes run from 1 at (0, 0) to 120 at (11, 9), so every voxel of a slice differs, and
          // each slice repeats them.
          image->SetVoxel(x, y, z, 0, Value<T>(int(x + 12 * y + 1)));
          labels->SetVoxel(x, y, z, 0, x >= 2 && x <= 5 && y >= 3 && y <= 6 ? 4 : 0);
        }
    labels->GetImage(0)->GetComponents()[4];
    image->UpdateMinMaxValues();  // as reading does; the mapper factory takes the extremes from it

    // The frame has to come back hidden; it is shown only after the overlay is switched on.
    F* frame = pld::pld_CreateLabeledImage3dFrame(image, labels, true, true, nullptr, wxID_ANY, "labeled");
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->IsShown());
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 4u);
    EXPECT_EQ(bar->GetMenuLabel(2), "&Mapping");
    EXPECT_EQ(bar->GetMenuLabel(3), "&Overlaying");

    // The overlaying module is the top of the handler stack; its ids follow the mapping block.
    auto* module = dynamic_cast<pld::pld_BasicOverlayingModule<unsigned short, O>*>(frame->GetEventHandler());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetOwnerFrame(), frame);
    // The module's first menu id must lie above the highest id in the Mapping menu, e.g. mapping
    // ids up to 5030 require 5031 or more.
    int mappingHighest = 0;
    for (const wxMenuItem* item : bar->GetMenu(2)->GetMenuItems())
      mappingHighest = std::max(mappingHighest, item->GetId());
    EXPECT_GT(module->GetMenuId(0), mappingHighest);

    auto* canvas = dynamic_cast<pld::pld_LabeledImageBrontelCanvas<T, unsigned short, O>*>(frame->GetCanvas());
    ASSERT_NE(canvas, nullptr);
    // Turning the overlay on alone does not reach the canvas; the event sent through the frame
    // does.
    module->SetOverlaying(true);
    pld::pld_OverlayingEvent changed;
    frame->ProcessWindowEvent(changed);  // the frame hands it to the canvas
    frame->Show();
    ASSERT_TRUE(PumpUntilOnScreen(frame));

    const wxSize s = canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetClientSize();
    ASSERT_GE(s.x, 12);
    ASSERT_GE(s.y, 10);
    wxBitmap bmp(s.x, s.y, 24);
    {
      wxMemoryDC dc(bmp);
      dc.SetBackground(*wxBLACK_BRUSH);
      dc.Clear();
      canvas->Draw(dc, pld::pld_PROJECTION_XY);
    }
    const wxImage picture = bmp.ConvertToImage();
    pld::Palette colours;
    pld::pld_CreatePalette(3, colours);
    // The palette is built with 3 as the canvas builds it, so entry 4 is the colour label 4 should
    // show.
    const wxColour four(colours[4].red, colours[4].green, colours[4].blue);
    auto at = [&](int x, int y) {
      return wxColour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y));
    };
    // Pixel (x, y) is taken to show voxel (x, y): (3, 4) and (5, 6) lie inside the label's x 2..5,
    // y 3..6, while (8, 4) and (3, 8) fall outside in x and y.
    EXPECT_EQ(at(3, 4), four);
    EXPECT_EQ(at(5, 6), four);
    EXPECT_NE(at(8, 4), four);
    EXPECT_NE(at(3, 8), four);
  }
}

TEST(LabeledFactoryFailure, ConstantImageThrowsAndLeavesNothingBehind) {
  // The sanitizer build finds the images, the modules or the frame if they stay allocated.
  QuietLog log;
  wxLog* previous = wxLog::SetActiveTarget(&log);
  const qub::Vector3d<float> offset(0, 0, 0);
  const qub::Resolution res(qub::Vector3d<float>(1, 1, 1), true);
  auto* image = new hyx::Image4d<float>(&offset, &res);
  image->MakeRoom(5, 4, 3, 1);
  image->GetVoxelData(0) = 2.5f;
  // The factory reads the extremes the image records, and for a constant image they are equal.
  image->UpdateMinMaxValues();
  auto* labels = new hyx::LabeledImage4d<unsigned short, unsigned char>(false, &offset, &res);
  labels->MakeRoom(5, 4, 3, 1);
  // The count of top-level windows before the call is what the loop below waits to see again.
  const size_t windows = wxTopLevelWindows.size();
  EXPECT_THROW(pld::pld_CreateLabeledImage3dFrame(image, labels, true, true, nullptr, wxID_ANY, "constant"),
               qub::InternalException);
  for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<F*>(w), nullptr);
  // wx may put off deleting a top-level window until idle time, so the count is pumped for rather
  // than checked at once.
  EXPECT_TRUE(PumpUntil([&] { return wxTopLevelWindows.size() == windows; }));
  wxLog::SetActiveTarget(previous);
}

}  // namespace
}  // namespace pldtest
