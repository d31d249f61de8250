#include "labeled_canvas_fixture.h"

#include "gui_test.h"
#include "info_frame_checks.h"
#include "viewer/drwin3d.h"
#include "wdr/info_wdr.h"

#include <wx/notebook.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace pldtest {
namespace {

using pld::pld_ProjectionType;
constexpr pld_ProjectionType kViews[3] = {pld::pld_PROJECTION_XY, pld::pld_PROJECTION_XZ, pld::pld_PROJECTION_YZ};

wxString Text(wxWindow* frame, int id) {
  wxWindow* w = frame ? frame->FindWindow(id) : nullptr;
  return w ? w->GetLabel() : wxString("<missing>");
}

wxColour At(const wxImage& img, int x, int y) {
  return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

// The overlay stays off: the label under the pointer is read all the same.
class LabeledReadout : public LabeledCanvasTest {
 protected:
  void SetUp() override {
    Open();
    canvas->InfoFrame_Show(true);
    info = canvas->InfoFrame_Get();
    ASSERT_TRUE(PumpUntil([&] { return info->IsShown(); }));
    for (pld_ProjectionType v : kViews) DrawView(v);
  }
  bool MovePointer(wxWindow* win, const wxPoint& client) {
    const wxPoint screen = win->ClientToScreen(client);
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    return PumpUntil([&] { return wxGetMousePosition() == screen; });
  }
  wxString LabelAt(pld_ProjectionType view, const wxPoint& client) {
    if (!MovePointer(canvas->GetDrWin(view), client)) return "<pointer did not move>";
    canvas->InfoFrame_UpdatePixelInfo();
    return Text(info, pld::ID_INFO_OVERLAY_VALUE);
  }

  wxFrame* info = nullptr;
};

TEST_F(LabeledReadout, LabelUnderThePointerIsTheLabelOfTheVoxelShownThere) {
  for (int combo = 0; combo < 8; ++combo) {
    for (int a = 0; a < 3; ++a) SetReversed(a, (combo >> a) & 1);
    for (pld_ProjectionType view : kViews) {
      const wxImage shown = DrawView(view, true);
      const int W = shown.GetWidth(), H = shown.GetHeight();
      std::vector<wxPoint> points = {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}};
      // The corner voxel of label 5 nearest the origin: a boundary pixel in every view that cuts it.
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          if (At(shown, x, y) == wxColour(3, 4, At(shown, x, y).Blue()) && LabelOfCode(At(shown, x, y)) == 5)
            points.push_back({x, y});
      for (const wxPoint& p : points) {
        SCOPED_TRACE(
            wxString::Format("view %d, reversed %d, point (%d, %d)", int(view), combo, p.x, p.y).ToStdString());
        ASSERT_TRUE(MovePointer(canvas->GetDrWin(view), p));
        canvas->InfoFrame_UpdatePixelInfo();
        const wxColour code = At(shown, p.x, p.y);
        // The readout's colour row shows the same voxel whose label is read.
        EXPECT_EQ(Text(info, pld::ID_INFO_MAPPED_COLOUR),
                  wxString::Format("%3d %3d %3d", code.Red(), code.Green(), code.Blue()));
        EXPECT_EQ(Text(info, pld::ID_INFO_OVERLAY_VALUE), wxString::Format("%d", LabelOfCode(code)));
      }
    }
  }
  // The overlay row included: the page shows all its rows, each whole.
  const wxWindow* page = dynamic_cast<wxNotebook*>(info->FindWindow(pld::ID_INFO_NOTEBOOK))->GetPage(0);
  EXPECT_LE(page->GetBestSize().y, page->GetSize().y);
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_TRUE(PageShowsEachTextWhole(info));
}

TEST_F(LabeledReadout, NothingIsReadWhereTheLastDrawPreparedNoLabels) {
  // Over no window: every row shows its placeholder.
  ASSERT_TRUE(MovePointer(frame, wxPoint(-20, -20)));
  canvas->InfoFrame_UpdatePixelInfo();
  EXPECT_EQ(Text(info, pld::ID_INFO_OVERLAY_VALUE), "---");
  EXPECT_EQ(Text(info, pld::ID_INFO_POSITION_PIX), "----");  // four dashes on the labeled page
  for (int id : {pld::ID_INFO_POSITION_UM, pld::ID_INFO_ORIGINAL_VALUE, pld::ID_INFO_MAPPED_COLOUR})
    EXPECT_EQ(Text(info, id), "---") << id;

  // A time point without labels draws through the plain path and never prepares the buffers.
  SetTime(1);
  for (pld_ProjectionType v : kViews) DrawView(v);
  EXPECT_EQ(LabelAt(pld::pld_PROJECTION_XY, wxPoint(3, 4)), "---");
  EXPECT_NE(Text(info, pld::ID_INFO_ORIGINAL_VALUE), "---");

  // Back at labels, then the window grows and is read before it is drawn again.
  SetTime(0);
  for (pld_ProjectionType v : kViews) DrawView(v);
  EXPECT_EQ(LabelAt(pld::pld_PROJECTION_XY, wxPoint(3, 4)), "5");
  // With X reversed, a window that grew shows the image's right end at its new right edge:
  // client column 45 lies over the image but before the first column drawn.
  SetReversed(0, true);
  DrawView(pld::pld_PROJECTION_XY);
  pld::pld_DrWin3d* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
  const wxSize drawn = xy->GetClientSize();
  ASSERT_LT(45, drawn.x + 40);
  ASSERT_GE(45, drawn.x);
  ASSERT_TRUE(MovePointer(xy, wxPoint(45, 4)));
  xy->SetClientSize(drawn + wxSize(40, 30));  // not drawn again before the readout
  canvas->InfoFrame_UpdatePixelInfo();        // under ASan: no read outside the buffers
  EXPECT_EQ(Text(info, pld::ID_INFO_OVERLAY_VALUE), "---");
}

}  // namespace
}  // namespace pldtest
