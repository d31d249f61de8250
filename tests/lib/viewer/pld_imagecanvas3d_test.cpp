#include "typed_canvas_fixture.h"

#include "../../qub/core/io/io_test_util.h"
#include <gmock/gmock.h>
#include "gui_test.h"
#include "mapping/mapping_events.h"
#include "model/report.h"

#include <qub/exceptions.h>
#include <wx/dcmemory.h>
#include <wx/iconbndl.h>

#include <complex>
#include <limits>

namespace pldtest {
namespace {

using pld::pld_ProjectionType;
using V = qub::Vector3d<float>;
using I3 = qub::Vector3d<int>;

constexpr pld_ProjectionType kXY = pld::pld_PROJECTION_XY;
constexpr pld_ProjectionType kXZ = pld::pld_PROJECTION_XZ;
constexpr pld_ProjectionType kYZ = pld::pld_PROJECTION_YZ;
constexpr pld_ProjectionType kViews[3] = {kXY, kXZ, kYZ};

// 160 x 140 x 60 voxels, anisotropic and offset, in a canvas too small for it at zoom 0 on x
// and y and at zoom 2 on every axis.
class TypedCanvasPictures : public TypedCanvasTest {
 protected:
  void SetUp() override {
    Open(MakeCodedImage({160, 140, 60}, 1, kOffset, kRes), wxSize(200, 170));
    SetCutToVoxel(kCut);
  }
  void SetCutToVoxel(const I3& v) {
    canvas->Geom().cut = {kOffset.x + (v.x + 0.5f) / kRes.x, kOffset.y + (v.y + 0.5f) / kRes.y,
                          kOffset.z + (v.z + 0.5f) / kRes.z};
    canvas->OnCutChange(pld::pld_PROJECTION_ALL);
  }
  void SetZoom(int zoom) {
    canvas->NormalZoom();
    while (canvas->GetZoom() < zoom) canvas->ZoomIn();
    while (canvas->GetZoom() > zoom) canvas->ZoomOut();
  }
  // The depth voxel a view shows: the cut's, or for a projection of the increasing code the
  // last one.
  int DepthVoxel(pld_ProjectionType view, bool autofocus) const {
    const int d = AxesOf(view).d;
    const int n[3] = {160, 140, 60}, cut[3] = {kCut.x, kCut.y, kCut.z};
    return autofocus ? n[d] - 1 : cut[d];
  }

  static constexpr V kOffset{5.f, -3.f, 2.f};
  static constexpr V kRes{1.f, 0.5f, 2.f};
  static constexpr I3 kCut{13, 17, 11};
};

constexpr V TypedCanvasPictures::kOffset;
constexpr V TypedCanvasPictures::kRes;
constexpr I3 TypedCanvasPictures::kCut;

TEST_F(TypedCanvasPictures, EveryViewShowsItsVoxelsForEveryZoomPanReversalAndContent) {
  for (int content : {0, 1}) {
    canvas->ChangeContent(pld::pld_ProjectionContent(content), pld::pld_PROJECTION_ALL);
    for (int zoom : {-1, 0, 2}) {
      SetZoom(zoom);
      const I3 max = MaxPan();
      for (bool panned : {false, true}) {
        const I3 pan = panned ? I3{std::min(max.x, 7), std::min(max.y, 5), std::min(max.z, 3)} : I3{0, 0, 0};
        if (panned && zoom == 2) {
          ASSERT_TRUE(pan.x > 0 && pan.y > 0 && pan.z > 0);
        }
        PanToVoxels(pan);
        for (int combo = 0; combo < 8; ++combo) {
          SCOPED_TRACE(testing::Message()
                       << "content " << content << ", zoom " << zoom << (panned ? ", panned" : "") << ", reversed x"
                       << (combo & 1) << " y" << (combo >> 1 & 1) << " z" << (combo >> 2 & 1));
          // First the mirrored bitmaps of the last pictures, then pictures rebuilt from scratch.
          for (int a = 0; a < 3; ++a)
            if (canvas->IsAxisReversed(a) != bool(combo >> a & 1)) canvas->ToggleAxisReverse(a);
          for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "mirrored in place" : "rebuilt");
            if (pass == 1) canvas->OnVis3dChange(pld::pld_PROJECTION_ALL);
            for (pld_ProjectionType view : kViews) {
              SCOPED_TRACE(view);
              EXPECT_TRUE(ShowsVoxels(DrawView(view), view, pan, DepthVoxel(view, content == 1)));
            }
          }
        }
      }
    }
  }
}

TEST_F(TypedCanvasPictures, YzPictureRunsAlongZToTheRightAndYDownwards) {
  PanToVoxels({0, 0, 0});
  wxImage yz = DrawView(kYZ);
  ASSERT_GE(yz.GetWidth(), 60);  // z fits at zoom 0: one pixel per voxel
  auto at = [&](int c, int r) { return wxColour(yz.GetRed(c, r), yz.GetGreen(c, r), yz.GetBlue(c, r)); };
  EXPECT_EQ(at(0, 0), ColourOf(kCut.x, 0, 0));
  EXPECT_EQ(at(59, 0), ColourOf(kCut.x, 0, 59));
  EXPECT_EQ(at(0, 9), ColourOf(kCut.x, 9, 0));
  // Reversed z: z grows to the left, the rotated buffer as it is.
  canvas->ToggleAxisReverse(2);
  yz = DrawView(kYZ);
  const int w = yz.GetWidth();
  EXPECT_EQ(at(w - 1, 0), ColourOf(kCut.x, 0, 0));
  EXPECT_EQ(at(w - 60, 9), ColourOf(kCut.x, 9, 59));
}

TEST_F(TypedCanvasPictures, PaintedWindowsShowWhatDrawGives) {
  PanToVoxels({4, 6, 0});
  canvas->ToggleAxisReverse(1);
  for (pld_ProjectionType view : kViews) {
    SCOPED_TRACE(view);
    pld::pld_DrWin3d* win = canvas->GetDrWin(view);
    win->Refresh();
    win->Update();
    EXPECT_TRUE(PumpUntilIdle());
    EXPECT_TRUE(ShowsVoxels(Screenshot(win), view, {4, 6, 0}, DepthVoxel(view, false), 4));
  }
}

// --- What each change costs.

class TypedCanvasWork : public TypedCanvasTest {
 protected:
  void SetUp() override {
    Open(MakeCodedImage({48, 40, 24}, 3, {0, 0, 0}, {1, 1, 1}), wxSize(300, 260));
    frame->Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent&) { ++iconNotices; }, 6035);
    DrawAll();
    EXPECT_TRUE(PumpUntilIdle());
    iconNotices = 0;
  }
  void DrawAll() {
    for (pld_ProjectionType view : kViews) DrawView(view);
  }
  // Counter differences per view since the last Snapshot.
  void Snapshot() { before = canvas->GetDrawCounters(); }
  int Fills(int v) const { return int(canvas->GetDrawCounters().sliceFills[v] - before.sliceFills[v]); }
  int Maps(int v) const { return int(canvas->GetDrawCounters().maps[v] - before.maps[v]); }
  int Projections(int v) const { return int(canvas->GetDrawCounters().autofocus[v] - before.autofocus[v]); }

  pld::pld_DrawCounters before;
  int iconNotices = 0;
};

TEST_F(TypedCanvasWork, MappingChangeRemapsWithoutCopyingSlices) {
  canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, kXZ);
  DrawAll();
  Snapshot();
  const int calls = mapper.calls;
  pld::pld_MappingEvent preview(false);
  canvas->MappingChanged(preview);
  DrawAll();
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(Fills(v), 0) << v;
    EXPECT_EQ(Maps(v), 1) << v;
    EXPECT_EQ(Projections(v), 0) << v;
  }
  EXPECT_EQ(mapper.calls, calls + 3);
  // A paint that needs nothing new reads neither image nor mapper.
  DrawAll();
  EXPECT_EQ(mapper.calls, calls + 3);
}

TEST_F(TypedCanvasWork, DepthKeysRecopyOnlyTheViewWhoseSliceMoved) {
  // Page Down in XY moves the cut along z: only the XY slice changes.
  const struct {
    pld_ProjectionType window;
    int view;
  } cases[] = {{kXY, 0}, {kXZ, 1}, {kYZ, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    Snapshot();
    const V cut = canvas->GetGeometry().cut;
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_PAGEDOWN;
    canvas->GetDrWin(c.window)->GetEventHandler()->ProcessEvent(key);
    ASSERT_NE(canvas->GetGeometry().cut, cut);
    DrawAll();
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(Fills(v), v == c.view ? 1 : 0) << v;
      EXPECT_EQ(Maps(v), v == c.view ? 1 : 0) << v;
    }
  }
  // The XY picture now shows the next z.
  EXPECT_TRUE(ShowsVoxels(DrawView(kXY), kXY, {0, 0, 0}, 24 / 2 + 1));
}

TEST_F(TypedCanvasWork, AutofocusIsComputedOncePerTimePointAndView) {
  Snapshot();
  canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_ALL);
  for (int t : {0, 1, 0, 2, 1}) {
    canvas->Iterator().SetRange(t, t);
    canvas->OnTimeChange();
    DrawAll();
    // Content switches and mapping changes reuse the cached projection.
    canvas->ChangeContent(pld::pld_CONTENT_SLICE, pld::pld_PROJECTION_ALL);
    DrawAll();
    canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_ALL);
    pld::pld_MappingEvent final(true);
    canvas->MappingChanged(final);
    DrawAll();
    EXPECT_TRUE(ShowsVoxels(DrawView(kXZ), kXZ, {0, 0, 0}, 39));
  }
  for (int v = 0; v < 3; ++v) EXPECT_EQ(Projections(v), 3) << v;
}

// The cached projections were taken from the old voxels: a data change computes them again.
TEST_F(TypedCanvasWork, DataChangeRecomputesTheShownProjections) {
  canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_ALL);
  DrawAll();
  // The increasing code puts every XY maximum in the last slice (z = 23, blue 24).
  EXPECT_EQ(DrawView(kXY).GetBlue(5, 5), 24);
  Snapshot();
  qub::Image3d<int>& frame = *image->GetImage(0);
  for (std::size_t y = 0; y < 40; ++y)
    for (std::size_t x = 0; x < 48; ++x) frame.SetVoxel(x, y, 23, 0);
  canvas->OnDataChange();
  DrawAll();
  for (int v = 0; v < 3; ++v) EXPECT_EQ(Projections(v), 1) << v;
  EXPECT_EQ(DrawView(kXY).GetBlue(5, 5), 23);
  // And only once.
  DrawAll();
  for (int v = 0; v < 3; ++v) EXPECT_EQ(Projections(v), 1) << v;
}

TEST_F(TypedCanvasWork, IconNotificationOnlyWhenTheXyPictureIsRebuilt) {
  DrawView(kXY);  // nothing new
  DrawView(kXZ);
  canvas->OnCutChange(pld_ProjectionType(kXZ | kYZ));
  DrawAll();
  EXPECT_TRUE(PumpUntilIdle());
  EXPECT_EQ(iconNotices, 0);

  canvas->OnCutChange(kXY);
  DrawView(kXY);
  DrawView(kXY);
  EXPECT_TRUE(PumpUntilIdle());
  EXPECT_EQ(iconNotices, 1);

  pld::pld_MappingEvent e(true);
  canvas->MappingChanged(e);
  DrawAll();
  EXPECT_TRUE(PumpUntilIdle());
  EXPECT_EQ(iconNotices, 2);
}

TEST_F(TypedCanvasWork, HiddenViewKeepsItsSliceDirtyUntilShownAgain) {
  canvas->ShowDrWin(kXZ, false);
  Snapshot();
  canvas->OnCutChange(pld::pld_PROJECTION_ALL);
  DrawAll();
  EXPECT_EQ(Fills(1), 0);
  EXPECT_TRUE(canvas->SliceDirty(1));
  canvas->ShowDrWin(kXZ, true);
  DrawView(kXZ);
  EXPECT_EQ(Fills(1), 1);
  EXPECT_FALSE(canvas->SliceDirty(1));
}

TEST_F(TypedCanvasWork, TimeChangeShowsTheNewFrameAndRetitlesTheFrame) {
  canvas->Iterator().SetRange(2, 2);
  canvas->OnTimeChange();
  EXPECT_EQ(canvas->GetTime(), 2);
  EXPECT_EQ(frame->GetTitle(), "cell_t2.tif");
  DrawAll();
  wxString text;
  wxColour colour;
  canvas->GetColourInfo(kXY, 0, 0, text, colour);
  EXPECT_EQ(text, wxString::Format("%d", VoxelCode(0, 0, 12, 2)));
}

TEST_F(TypedCanvasWork, IconsComeFromTheXyPicture) {
  wxIconBundle icons;
  canvas->GetIcons(icons);
  ASSERT_EQ(icons.GetIconCount(), 2u);
  EXPECT_EQ(icons.GetIconByIndex(0).GetWidth(), 16);
  EXPECT_EQ(icons.GetIconByIndex(1).GetWidth(), 32);
}

// The YZ view keeps the plane at the cut between paints; it must never show voxels that an edit,
// another time point or a moved cut replaced.
TEST_F(TypedCanvasTest, YzViewFollowsEditsTimePointsAndTheCut) {
  // Rows wide enough for the plane to be kept.
  Open(MakeCodedImage({80, 40, 24}, 3, {0, 0, 0}, {1, 1, 1}), wxSize(300, 260));
  for (pld_ProjectionType view : kViews) DrawView(view);
  auto yzValue = [this](int c, int r) {
    DrawView(kYZ);
    wxString text;
    wxColour colour;
    canvas->GetColourInfo(kYZ, c, r, text, colour);
    return text;
  };
  auto code = [](int x, int y, int z, int t) { return wxString::Format("%d", VoxelCode(x, y, z, t)); };
  EXPECT_EQ(yzValue(3, 5), code(40, 5, 3, 0));
  canvas->ZoomIn();
  canvas->NormalZoom();
  EXPECT_EQ(yzValue(3, 5), code(40, 5, 3, 0));

  // Voxels edited in place, then announced.
  image->GetImage(0)->SetVoxel(40, 5, 3, 777);
  canvas->OnDataChange();
  EXPECT_EQ(yzValue(3, 5), "777");
  EXPECT_TRUE(ShowsVoxels(DrawView(kXY), kXY, {0, 0, 0}, 12));

  canvas->Iterator().SetRange(1, 1);
  canvas->OnTimeChange();
  EXPECT_EQ(yzValue(3, 5), code(40, 5, 3, 1));

  // The cut one voxel further along x.
  V cut = canvas->GetGeometry().cut;
  cut.x += 1.f;
  canvas->ChangeCut(cut);
  EXPECT_EQ(yzValue(3, 5), code(41, 5, 3, 1));
  EXPECT_TRUE(ShowsVoxels(DrawView(kYZ), kYZ, {0, 0, 0}, 41));

  // Back to the first time point: its edited voxel, not the plane of time point 1.
  canvas->Iterator().SetRange(0, 0);
  canvas->OnTimeChange();
  canvas->ZoomIn();
  canvas->NormalZoom();
  EXPECT_EQ(yzValue(4, 6), code(41, 6, 4, 0));
  image->GetImage(0)->SetVoxel(41, 6, 4, 778);
  canvas->OnDataChange();
  EXPECT_EQ(yzValue(4, 6), "778");
  EXPECT_EQ(yzValue(3, 5), code(41, 5, 3, 0));
}

// --- Construction, ownership, degenerate cases.

TEST_F(TypedCanvasTest, GeometryComesFromTheImage) {
  Open(MakeCodedImage({11, 8, 5}, 4, {1.f, 2.f, -3.f}, {2.f, 0.5f, 4.f}), wxSize(400, 300));
  const pld::pld_ViewGeometry& g = canvas->GetGeometry();
  EXPECT_EQ(g.imageBox.offset, V(1.f, 2.f, -3.f));
  EXPECT_EQ(g.imageBox.size, V(5.5f, 16.f, 1.25f));
  EXPECT_EQ(g.baseScale, V(2.f, 0.5f, 4.f));
  EXPECT_EQ(g.depthStep, V(0.5f, 2.f, 0.25f));
  // The centre of the middle voxel.
  EXPECT_EQ(g.cut, V(1.f + 5.5f * 0.5f, 2.f + 4.5f * 2.f, -3.f + 2.5f * 0.25f));
  EXPECT_EQ(canvas->GetImageCount(), 4);
  EXPECT_EQ(canvas->GetImageSize(), qub::Vector3d<std::size_t>(11, 8, 5));
  EXPECT_EQ(canvas->GetImageIterator().GetAvailableLast(), 3);
  EXPECT_EQ(canvas->GetImageIterator().GetLast(), 3);

  // After a data change the base scale is the x resolution on every axis.
  canvas->OnDataChange();
  EXPECT_EQ(canvas->GetGeometry().baseScale, V(2.f, 2.f, 2.f));
}

// Resolutions as files give them (pixels per centimetre, stored as floats): the views draw every
// one, one pixel per voxel where they cannot draw the file's or the file's cannot be used, the
// log names the file and the value, and a save writes back what was read, claiming x and y
// whatever their value.
TEST_F(TypedCanvasTest, ResolutionsFromFilesTheViewsCannotDraw) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  auto perMicron = [](double perCm) { return float(double(float(perCm)) / 1e4); };
  const float tiny = perMicron(1e-25), huge = perMicron(1e33);
  struct Case {
    const char* what;
    double x, y;                                                 // in the file
    V scale;                                                     // the views' base scale
    V saved;                                                     // what a save writes
    std::string log;                                             // the warning after "<file>: ", "" for none
    unsigned given = qub::Resolution::kX | qub::Resolution::kY;  // the axes the save claims
  };
  const std::string unknown = " cannot be used: the resolution is taken as unknown";
  const std::string drawn =
      " voxels per micrometre cannot be drawn: the views show one pixel per voxel, as for an "
      "image of unknown resolution";
  const Case cases[] = {
      {"normal", 20000, 30000, {2, 3, 2}, {2, 3, 2}, ""},
      {"1 um", 10000, 10000, {1, 1, 1}, {1, 1, 1}, ""},
      {"1e-25", 1e-25, 1e-25, {tiny, tiny, tiny}, {tiny, tiny, tiny}, ""},
      {"1e33", 1e33, 1e33, {huge, huge, huge}, {huge, huge, huge}, ""},
      {"1e-25 x, 1e33 y",
       1e-25,
       1e33,
       {1, 1, 1},
       {tiny, huge, tiny},
       "its resolution of 1e-29 x 1e+29 x 1e-29" + drawn},
      {"1e-40", 1e-40, 1e-40, {1, 1, 1}, {1, 1, 1}, "its x resolution of 1e-40 pixels per centimetre" + unknown, 0},
      {"NaN", kNaN, kNaN, {1, 1, 1}, {1, 1, 1}, "its x resolution of nan pixels per centimetre" + unknown, 0},
      {"0", 0, 0, {1, 1, 1}, {1, 1, 1}, "its x resolution of 0 pixels per centimetre" + unknown, 0},
      {"-1", -1, -1, {1, 1, 1}, {1, 1, 1}, "its x resolution of -1 pixels per centimetre" + unknown, 0},
  };
  pld::test::TempDir dir;
  const qub::Vector3d<std::size_t> n(5, 4, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<qubtest::TinyPage> pages;
    for (std::size_t z = 0; z < n.z; ++z) {
      qubtest::TinyPage p;
      p.w = std::uint32_t(n.x);
      p.h = std::uint32_t(n.y);
      p.bps = 32;
      p.sampleFormat = 2;  // signed integers
      for (std::size_t y = 0; y < n.y; ++y)
        for (std::size_t x = 0; x < n.x; ++x) {
          const std::int32_t code = VoxelCode(int(x), int(y), int(z));
          const auto* b = reinterpret_cast<const unsigned char*>(&code);
          p.data.insert(p.data.end(), b, b + 4);
        }
      p.resolutionUnit = 3;  // centimetre
      p.floatRes = true;
      p.xres = c.x;
      p.yres = c.y;
      pages.push_back(p);
    }
    const std::string file = dir.file("cells.tif");
    qubtest::WriteBytes(file, qubtest::MakeTiff(pages));

    std::vector<std::string> warnings;
    const pld::ReportSink previous = pld::SetReportSink([&](const pld::ReportRecord& r) {
      if (r.severity == pld::Severity::Warning) warnings.push_back(r.text);
    });
    auto img = std::make_unique<hyx::Image4d<int>>();
    wxArrayString names;
    names.Add(wxString::FromUTF8(file));
    img->ReadSequence(names);
    Open(std::move(img), wxSize(200, 170));
    EXPECT_EQ(canvas->GetGeometry().baseScale, c.scale);
    PanToVoxels({0, 0, 0});
    for (pld_ProjectionType view : kViews) {
      const int d = AxesOf(view).d;
      const int depth = int((d == 0 ? n.x : d == 1 ? n.y : n.z) >> 1);  // the middle voxel
      EXPECT_TRUE(ShowsVoxels(DrawView(view), view, {0, 0, 0}, depth)) << "view " << view;
    }

    const std::string saved = dir.file("saved.tif");
    canvas->Save3dData(wxString::FromUTF8(saved));
    const qub::Image3d<int> back(saved.c_str(), nullptr, false, -1, nullptr, nullptr);
    EXPECT_EQ(back.GetResolution().GetRes(), c.saved);
    EXPECT_EQ(back.GetResolution().GivenAxes(), c.given);
    EXPECT_EQ(back.GetVoxel(4, 3, 2), VoxelCode(4, 3, 2));
    pld::SetReportSink(previous);
    // One warning, from the reading or the views; none from reading the saved file back.
    if (c.log.empty())
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    else
      EXPECT_THAT(warnings, ::testing::ElementsAre(file + ": " + c.log));
    // The views keep drawing one pixel per voxel after the save.
    EXPECT_EQ(image->GetResolution().GetRes(), c.scale);
    DestroyAllTopLevels();
    frame = nullptr;
    canvas = nullptr;
  }
}

TEST_F(TypedCanvasTest, OwnFlagDecidesWhoDeletesTheImage) {
  frame = new wxFrame(nullptr, wxID_ANY, "own");
  // Not owned: the image outlives the canvas and stays whole.
  auto kept = MakeCodedImage({4, 4, 4}, 1, {0, 0, 0}, {1, 1, 1});
  delete new ProbeCanvas(frame, mapper, kept.get(), false);
  EXPECT_EQ(kept->GetVoxel(3, 3, 3, 0), VoxelCode(3, 3, 3));
  // Owned: the canvas deletes it (a sanitizer build reports a leak otherwise).
  delete new ProbeCanvas(frame, mapper, MakeCodedImage({4, 4, 4}, 1, {0, 0, 0}, {1, 1, 1}).release(), true);
}

TEST_F(TypedCanvasTest, ImageWithoutTimePointsIsRefused) {
  frame = new wxFrame(nullptr, wxID_ANY, "empty");
  hyx::Image4d<int> empty;
  EXPECT_THROW(ProbeCanvas(frame, mapper, &empty, false), qub::InternalException);
  // Nothing of the refused canvas is left among the frame's children.
  EXPECT_TRUE(frame->GetChildren().empty());
}

TEST_F(TypedCanvasTest, NullImageDrawsNothing) {
  frame = new wxFrame(nullptr, wxID_ANY, "null", wxPoint(40, 40), wxSize(300, 200));
  canvas = new ProbeCanvas(frame, mapper, nullptr, true);
  frame->Show();
  EXPECT_TRUE(PumpUntilOnScreen(frame));
  wxBitmap bmp(20, 20, 24);
  wxMemoryDC dc(bmp);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  canvas->Draw(dc, kXY);
  canvas->OnTimeChange();
  canvas->OnDataChange();
  dc.SelectObject(wxNullBitmap);
  EXPECT_EQ(mapper.calls, 0);
  EXPECT_EQ(canvas->GetImageCount(), 0);
}

TEST_F(TypedCanvasTest, TinyAndEmptyWindowsDrawSafely) {
  Open(MakeCodedImage({8, 6, 4}, 1, {0, 0, 0}, {1, 1, 1}), wxSize(300, 200));
  for (const wxSize& s : {wxSize(0, 0), wxSize(1, 1), wxSize(3, 0)}) {
    for (pld_ProjectionType view : kViews) canvas->GetDrWin(view)->SetClientSize(s);
    canvas->OnVis3dChange(pld::pld_PROJECTION_ALL);
    for (pld_ProjectionType view : kViews) {
      wxBitmap bmp(4, 4, 24);
      wxMemoryDC dc(bmp);
      canvas->Draw(dc, view);
      // The readout never reads past what was drawn.
      wxString text = "unchanged";
      wxColour colour;
      canvas->GetColourInfo(view, 2, 2, text, colour);
      const wxSize drawn = canvas->GetDrWin(view)->GetClientSize();
      if (drawn.x < 3 || drawn.y < 3) {
        EXPECT_EQ(text, "unchanged");
      }
    }
  }
  wxBitmap bmp(4, 4, 24);
  wxMemoryDC dc(bmp);
  canvas->Draw(dc, pld_ProjectionType(3));  // not a single view: readout only
}

// --- Every voxel type.

template <class T>
class FlatMapper : public pld::pld_Mapper<T> {
 public:
  void Map(const T*, pld::Buffer2d<qub::RGB_generic<unsigned char>>& out) const override {
    for (long i = 0, n = long(out.width) * out.height; i < n; ++i)
      out.pixels[i] = qub::RGB_generic<unsigned char>(10, 20, 30);
  }
};

template <class T>
class TypedCanvasInstance : public ::testing::Test {
 protected:
  void TearDown() override { DestroyAllTopLevels(); }
};

using VoxelTypes = ::testing::Types<unsigned char, unsigned short, int, float, qub::RGB_generic<unsigned char>,
                                    qub::RGB_generic<unsigned short>, std::complex<float>>;
TYPED_TEST_SUITE(TypedCanvasInstance, VoxelTypes);

template <class T>
struct Expected;
template <>
struct Expected<unsigned char> {
  static constexpr const char* name = "GRAY8";
  static constexpr const char* value = "7";
};
template <>
struct Expected<unsigned short> {
  static constexpr const char* name = "GRAY16";
  static constexpr const char* value = "7";
};
template <>
struct Expected<int> {
  static constexpr const char* name = "Unknown";
  static constexpr const char* value = "7";
};
template <>
struct Expected<float> {
  static constexpr const char* name = "float";
  static constexpr const char* value = "7";
};
template <>
struct Expected<qub::RGB_generic<unsigned char>> {
  static constexpr const char* name = "RGB";
  static constexpr const char* value = "  7   7   7";
};
template <>
struct Expected<qub::RGB_generic<unsigned short>> {
  static constexpr const char* name = "RGB16";
  static constexpr const char* value = "  7   7   7";
};
template <>
struct Expected<std::complex<float>> {
  static constexpr const char* name = "complex";
  static constexpr const char* value = "7.000000 + 7.000000i\n ";
};

template <class T>
T Seven() {
  return T(7);
}
template <>
qub::RGB_generic<unsigned char> Seven<qub::RGB_generic<unsigned char>>() {
  return {7, 7, 7};
}
template <>
qub::RGB_generic<unsigned short> Seven<qub::RGB_generic<unsigned short>>() {
  return {7, 7, 7};
}
template <>
std::complex<float> Seven<std::complex<float>>() {
  return {7.f, 7.f};
}

template <class T>
class InstanceProbe : public pld::pld_ImageBrontelCanvas<T> {
 public:
  using pld::pld_ImageBrontelCanvas<T>::pld_ImageBrontelCanvas;
  using pld::pld_ImageBrontelCanvas<T>::GetColourInfo;
  using pld::pld_ImageBrontelCanvas<T>::GetImageTypeName;
  using pld::pld_ImageBrontelCanvas<T>::GetNoColourInfo;
};

TYPED_TEST(TypedCanvasInstance, DrawsSlicesAndProjectionsAndReadsValues) {
  using T = TypeParam;
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "types", wxPoint(40, 40), wxDefaultSize);
  frame->SetClientSize(200, 150);
  auto* image = new hyx::Image4d<T>();
  image->MakeRoom(6, 5, 4, 2);
  for (int t = 0; t < 2; ++t)
    for (std::size_t i = 0; i < image->GetFrameSize(); ++i) image->SetVoxel(i, t, Seven<T>());
  FlatMapper<T> mapper;
  auto* canvas = new InstanceProbe<T>(frame, mapper, image, true, wxID_ANY, wxDefaultPosition, frame->GetClientSize());
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return canvas->GetDrWin(kXY)->GetClientSize().x > 0; }));
  const bool complex = std::is_same<T, std::complex<float>>::value;
  // Complex projections pick voxels by the shown part; a mapper that is not the complex module
  // counts as showing the real part.
  for (int content : {0, 1}) {
    canvas->ChangeContent(pld::pld_ProjectionContent(content), pld::pld_PROJECTION_ALL);
    for (pld_ProjectionType view : kViews) {
      const wxSize s = canvas->GetDrWin(view)->GetClientSize();
      wxBitmap bmp(s.x, s.y, 24);
      {
        wxMemoryDC dc(bmp);
        canvas->Draw(dc, view);
      }
      const wxImage img = bmp.ConvertToImage();
      wxString text;
      wxColour colour;
      canvas->GetColourInfo(view, 1, 1, text, colour);
      EXPECT_EQ(wxColour(img.GetRed(1, 1), img.GetGreen(1, 1), img.GetBlue(1, 1)), wxColour(10, 20, 30));
      EXPECT_EQ(text, Expected<T>::value);
      EXPECT_EQ(colour, wxColour(10, 20, 30));
    }
  }
  EXPECT_EQ(canvas->GetImageTypeName(), Expected<T>::name);
  wxString none;
  canvas->GetNoColourInfo(none);
  EXPECT_EQ(none, complex ? "---\n " : "---");
}

}  // namespace
}  // namespace pldtest
