#include "labeled_canvas_fixture.h"

#include "base/palette.h"
#include "gui_test.h"
#include "overlaying/overlaying_events.h"
#include "viewer/drwin3d.h"

#include <wx/dcmemory.h>

namespace pldtest {
namespace {

using pld::pld_ProjectionType;
constexpr pld_ProjectionType kViews[3] = {pld::pld_PROJECTION_XY, pld::pld_PROJECTION_XZ, pld::pld_PROJECTION_YZ};
const char* const kViewNames[3] = {"XY", "XZ", "YZ"};

wxColour At(const wxImage& img, int x, int y) {
  return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

wxColour LabelColour(unsigned short label) {
  pld::Palette colours;
  pld::pld_CreatePalette(3, colours);
  const Rgb8 c = colours[label % colours.size()];
  return wxColour(c.red, c.green, c.blue);
}

::testing::AssertionResult SamePicture(const wxImage& a, const wxImage& b) {
  if (a.GetSize() != b.GetSize()) return ::testing::AssertionFailure() << "sizes differ";
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (At(a, x, y) != At(b, x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
  return ::testing::AssertionSuccess();
}

class LabeledCanvasPictures : public LabeledCanvasTest {
 protected:
  void SetUp() override { Open(); }

  // Every pixel of the labeled picture against the plain picture of the same view: label pixels
  // take their label's colour where expected says so, all others show the image unchanged.
  // boundaryOnly: only pixels on the picture's edge or beside another label are coloured.
  ::testing::AssertionResult LabelsOnTheirVoxels(pld_ProjectionType view, bool boundaryOnly) {
    const wxImage plainPicture = DrawView(view, true);
    const wxImage labeled = DrawView(view);
    if (plainPicture.GetSize() != labeled.GetSize()) return ::testing::AssertionFailure() << "sizes differ";
    const int W = labeled.GetWidth(), H = labeled.GetHeight();
    auto label = [&](int x, int y) { return LabelOfCode(At(plainPicture, x, y)); };
    int coloured = 0, bad = 0;
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const unsigned short l = label(x, y);
        bool colour = l != 0;
        if (colour && boundaryOnly) {
          const bool edge = x == 0 || y == 0 || x == W - 1 || y == H - 1;
          colour = edge || label(x - 1, y) != l || label(x + 1, y) != l || label(x, y - 1) != l || label(x, y + 1) != l;
        }
        const wxColour want = colour ? LabelColour(l) : At(plainPicture, x, y);
        coloured += colour;
        if (At(labeled, x, y) != want && bad++ < 3) result << "pixel (" << x << ", " << y << ") label " << l << "; ";
      }
    if (bad) return result << bad << " pixels wrong";
    if (coloured == 0) return ::testing::AssertionFailure() << "no label in the picture";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(LabeledCanvasPictures, LabelsTurnWithTheImageInEveryViewAndReversal) {
  SetOverlay(true, 0.f);
  for (int combo = 0; combo < 8; ++combo) {
    for (int a = 0; a < 3; ++a) SetReversed(a, (combo >> a) & 1);
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(wxString::Format("%s, reversed mask %d", kViewNames[v], combo).ToStdString());
      EXPECT_TRUE(LabelsOnTheirVoxels(kViews[v], false));
    }
  }
}

TEST_F(LabeledCanvasPictures, BoundaryModeColoursOnlyTheEdgesOfEachLabel) {
  SetOverlay(true, 1.f);
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(kViewNames[v]);
    EXPECT_TRUE(LabelsOnTheirVoxels(kViews[v], true));
  }
  // Zoomed in, the windows grow and both buffers of each view follow.
  canvas->ZoomIn();
  plain->ZoomIn();
  EXPECT_TRUE(PumpUntilIdle());
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(kViewNames[v]);
    EXPECT_TRUE(LabelsOnTheirVoxels(kViews[v], true));
    const pld::Buffer2d<Rgb8>& rgb = canvas->ViewBuffer(v);
    for (bool projection : {false, true}) {
      const auto* buffer = overlayer->GetLabelOverlay().GetBuffer(canvas->GetBufferId(v, projection));
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(buffer->GetWidth() * buffer->GetHeight(), size_t(rgb.width) * size_t(rgb.height));
      EXPECT_EQ(buffer->GetWidth(), size_t(rgb.width));
    }
  }
}

TEST_F(LabeledCanvasPictures, OverlayOffOrATimePointWithoutLabelsLooksLikeThePlainViewer) {
  for (int t : {0, 1}) {
    SetTime(t);
    SetOverlay(t == 1);  // at time point 1 the overlay is on but has nothing to lay
    const pld::pld_OverlayCounters before = canvas->GetOverlayCounters();
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(wxString::Format("t %d, %s", t, kViewNames[v]).ToStdString());
      EXPECT_TRUE(SamePicture(DrawView(kViews[v]), DrawView(kViews[v], true)));
    }
    if (t == 0) continue;
    // Without labels no overlay buffer is touched, and the overlay stays to be laid later.
    const pld::pld_OverlayCounters after = canvas->GetOverlayCounters();
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(after.sliceRenders[v], before.sliceRenders[v]);
      EXPECT_EQ(after.blends[v], before.blends[v]);
      EXPECT_TRUE(canvas->OverlayDirty(v));
    }
  }
}

TEST_F(LabeledCanvasPictures, OverlayChangeRemapsAndBlendsWithoutTakingSlicesAgain) {
  SetOverlay(true, 0.f);
  for (pld_ProjectionType v : kViews) DrawView(v);
  const pld::pld_DrawCounters draw0 = canvas->GetDrawCounters();
  const pld::pld_OverlayCounters over0 = canvas->GetOverlayCounters();

  SetOverlay(true, 0.5f);
  for (int v = 0; v < 3; ++v) {
    DrawView(kViews[v]);
    DrawView(kViews[v]);  // nothing changed since: the cached picture
  }
  const pld::pld_DrawCounters& draw = canvas->GetDrawCounters();
  const pld::pld_OverlayCounters& over = canvas->GetOverlayCounters();
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(kViewNames[v]);
    EXPECT_EQ(draw.sliceFills[v], draw0.sliceFills[v]);
    EXPECT_EQ(over.sliceRenders[v], over0.sliceRenders[v]);
    EXPECT_EQ(draw.maps[v], draw0.maps[v] + 1);
    EXPECT_EQ(over.blends[v], over0.blends[v] + 1);
  }
  // One icon notice per rebuilt XY picture, none for XZ and YZ.
  EXPECT_EQ(draw.iconNotices, draw0.iconNotices + 1);

  // A reload takes every slice and renders its buffer again.
  pld::pld_OverlayingEvent reload(false, true);
  canvas->OverlayingChanged(reload);
  for (pld_ProjectionType v : kViews) DrawView(v);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(canvas->GetDrawCounters().sliceFills[v], draw0.sliceFills[v] + 1);
    EXPECT_EQ(canvas->GetOverlayCounters().sliceRenders[v], over0.sliceRenders[v] + 1);
  }
}

TEST_F(LabeledCanvasPictures, ProjectionWindowsBlendTheirProjectionBuffers) {
  SetOverlay(true, 0.f);
  canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_ALL);
  plain->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_ALL);
  const pld::pld_OverlayCounters before = canvas->GetOverlayCounters();
  for (int v = 0; v < 3; ++v) {
    const wxImage picture = DrawView(kViews[v]);
    // The projection of the coded image shows the last voxel along the depth axis; a label
    // anywhere on the ray colours the pixel.
    int coloured = 0;
    for (int y = 0; y < picture.GetHeight(); ++y)
      for (int x = 0; x < picture.GetWidth(); ++x)
        coloured += At(picture, x, y) == LabelColour(5) || At(picture, x, y) == LabelColour(9);
    EXPECT_GT(coloured, 0) << kViewNames[v];
    EXPECT_EQ(canvas->GetOverlayCounters().projRenders[v], before.projRenders[v] + 1);
    EXPECT_EQ(canvas->GetOverlayCounters().sliceRenders[v], before.sliceRenders[v]);
  }
  // A reload renders the projection buffers again from the projections already taken: the
  // labels cannot have changed.
  const size_t taken = overlayer->GetLabelOverlay().GetProjectionCount();
  EXPECT_EQ(taken, 3u);
  pld::pld_OverlayingEvent reload(false, true);
  canvas->OverlayingChanged(reload);
  for (int v = 0; v < 3; ++v) {
    DrawView(kViews[v]);
    EXPECT_EQ(canvas->GetOverlayCounters().projRenders[v], before.projRenders[v] + 2);
  }
  EXPECT_EQ(overlayer->GetLabelOverlay().GetProjectionCount(), taken);
}

TEST_F(LabeledCanvasPictures, FailedPaintIsLoggedOnceAndKeepsTheLastPicture) {
  SetOverlay(true, 0.f);
  const wxImage good = DrawView(pld::pld_PROJECTION_XY);
  LogCapture log;
  overlayer->failRender = true;
  canvas->OnCutChange(pld::pld_PROJECTION_ALL);  // the next draw takes the slice again
  const wxImage kept = DrawView(pld::pld_PROJECTION_XY);
  canvas->OnCutChange(pld::pld_PROJECTION_ALL);
  DrawView(pld::pld_PROJECTION_XY);
  EXPECT_TRUE(SamePicture(kept, good));
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].first, wxLOG_Error);
  EXPECT_TRUE(log.records[0].second.Contains("render failed")) << log.records[0].second;
  EXPECT_EQ(canvas->GetOverlayCounters().paintErrors, 2u);

  overlayer->failRender = false;
  canvas->OnCutChange(pld::pld_PROJECTION_ALL);
  EXPECT_TRUE(SamePicture(DrawView(pld::pld_PROJECTION_XY), good));
  EXPECT_EQ(log.records.size(), 1u);
}

// A saver's picture of the whole XY slice carries the labels as the window shows them at zoom
// 0, whatever the views' zoom; the window paints its zoomed view again afterwards.
TEST_F(LabeledCanvasPictures, WholePictureCarriesTheLabelsAtAnyZoom) {
  SetOverlay(true, 0.f);
  const wxImage normal = canvas->PaintWholePicture(pld::pld_PROJECTION_XY);
  ASSERT_EQ(normal.GetSize(), wxSize(20, 16));
  const wxImage plainWhole = plain->PaintWholePicture(pld::pld_PROJECTION_XY);
  int labelled = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) {
      // Pixels the cut pointer covers hold no voxel's code.
      const wxColour code = At(plainWhole, x, y);
      if (code.Red() > 20 || code.Green() > 16 || code.Blue() > 10) continue;
      const unsigned short l = LabelOfCode(code);
      if (l) {
        EXPECT_EQ(At(normal, x, y), LabelColour(l)) << x << ", " << y;
      }
      labelled += l != 0;
    }
  EXPECT_GT(labelled, 0);
  for (int i = 0; i < 3; ++i) canvas->ZoomIn();
  EXPECT_TRUE(SamePicture(canvas->PaintWholePicture(pld::pld_PROJECTION_XY), normal));
  const wxImage zoomed = DrawView(pld::pld_PROJECTION_XY);
  EXPECT_EQ(zoomed.GetSize(), canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetClientSize());
}

}  // namespace
}  // namespace pldtest
