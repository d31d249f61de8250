#include "canvas_fixture.h"

#include "gui_test.h"

#include <wx/dcmemory.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace pldtest {
namespace {

using pld::pld_ProjectionType;
using V = qub::Vector3d<float>;

constexpr int kXY = pld::pld_PROJECTION_XY;
constexpr int kXZ = pld::pld_PROJECTION_XZ;
constexpr int kYZ = pld::pld_PROJECTION_YZ;
constexpr int kAll = pld::pld_PROJECTION_ALL;

const wxColour kGreen(0, 255, 0);
const wxColour kWhite(255, 255, 255);
const wxColour kYellow(255, 255, 0);
const wxColour kCyan(0, 255, 255);

wxColour At(const wxImage& img, int x, int y) {
  return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

// True when the pixel, or one of its neighbours within r, has colour c.
bool Near(const wxImage& img, int x, int y, const wxColour& c, int r = 1) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < img.GetWidth() && py < img.GetHeight() && At(img, px, py) == c) return true;
    }
  return false;
}

// Dotted and curved lines are smoothed: their pixels are only close to the pen's colour.
bool Yellowish(const wxImage& img, int x, int y) {
  return img.GetRed(x, y) >= 128 && img.GetGreen(x, y) >= 128 && img.GetBlue(x, y) < 128;
}

bool NearYellowish(const wxImage& img, int x, int y, int r) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < img.GetWidth() && py < img.GetHeight() && Yellowish(img, px, py)) return true;
    }
  return false;
}

int CountColour(const wxImage& img, const wxRect& r, const wxColour& c) {
  int n = 0;
  for (int y = r.y; y < r.GetBottom() + 1; ++y)
    for (int x = r.x; x < r.GetRight() + 1; ++x)
      if (x >= 0 && y >= 0 && x < img.GetWidth() && y < img.GetHeight() && At(img, x, y) == c) ++n;
  return n;
}

wxSize TextExtent(const wxString& text, const wxFont& font) {
  wxBitmap bmp(10, 10);
  wxMemoryDC dc(bmp);
  if (font.IsOk()) dc.SetFont(font);
  return dc.GetTextExtent(text);
}

TEST(ProjectionWindowAxes, PermutationsAndMasks) {
  // A canvas is needed only to own the windows.
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "axes");
  TestCanvas* canvas = new TestCanvas(frame);
  const V v(1, 2, 3);
  const struct {
    pld_ProjectionType type;
    V permuted;
    int depth, vertical, horizontal;
  } cases[] = {
      {pld::pld_PROJECTION_XY, {1, 2, 3}, 6, 5, 3},
      {pld::pld_PROJECTION_XZ, {1, 3, 2}, 5, 6, 3},
      {pld::pld_PROJECTION_YZ, {3, 2, 1}, 3, 5, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    pld::pld_DrWin3d* w = canvas->GetDrWin(c.type);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetProjectionType(), c.type);
    EXPECT_EQ(w->PermuteAxes(v), c.permuted);
    EXPECT_EQ(w->PermuteAxes(w->PermuteAxes(v)), v);
    EXPECT_EQ(w->GetDepthAxisProjections(), c.depth);
    EXPECT_EQ(w->GetVerticalAxisProjections(), c.vertical);
    EXPECT_EQ(w->GetHorizontalAxisProjections(), c.horizontal);
  }
  EXPECT_EQ(canvas->GetDrWin(pld_ProjectionType(3)), nullptr);
  EXPECT_FALSE(pld::pld_CreateCrossCursor(true).IsOk());
  EXPECT_TRUE(pld::pld_CreateCrossCursor(false).IsOk());
  frame->Destroy();
  EXPECT_TRUE(PumpUntilIdle());
}

// A 200 x 160 x 40 image with 5 time points at 1 voxel per micrometre, from (10, 20, 30).
class ProjectionWindow : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    canvas->SetImage({10, 20, 30}, {200, 160, 40}, {1, 1, 1}, 5);
    ShowAndPaint();
    canvas->ResetCounts();
  }
  const pld::pld_ViewGeometry& G() const { return canvas->GetGeometry(); }
  // Presses the key until the visible box no longer moves, at most n times.
  void PressUntilStill(wxWindow* win, int key, int n) {
    for (int i = 0; i < n; ++i) {
      const V before = G().visibleBox.offset;
      PressKey(win, key);
      if (G().visibleBox.offset == before) return;
    }
  }
};

TEST_F(ProjectionWindow, WindowToImageFollowsReversal) {
  EXPECT_EQ(XY()->GetZoomedImageSize(), wxSize(200, 160));
  EXPECT_EQ(YZ()->GetZoomedImageSize(), wxSize(40, 160));
  EXPECT_FLOAT_EQ(XY()->WindowToImageX(0), 10);
  EXPECT_FLOAT_EQ(XY()->WindowToImageY(5), 25);
  EXPECT_FLOAT_EQ(YZ()->WindowToImageX(3), 33);  // YZ's horizontal axis is z
  canvas->ToggleAxisReverse(0);
  EXPECT_FLOAT_EQ(XY()->WindowToImageX(0), 10 + 199);
  EXPECT_FLOAT_EQ(XZ()->WindowToImageX(0), 10 + 199);
  EXPECT_FLOAT_EQ(YZ()->WindowToImageX(3), 33);  // x is YZ's depth
  canvas->ToggleAxisReverse(2);
  EXPECT_FLOAT_EQ(YZ()->WindowToImageX(3), 30 + 36);
  EXPECT_FLOAT_EQ(XZ()->WindowToImageY(0), 30 + 39);
}

TEST_F(ProjectionWindow, ArrowsScrollTheVisibleBoxWithinTheImage) {
  for (int i = 0; i < 3; ++i) canvas->ZoomIn();  // 800 x 640 pixels: more than the windows hold
  canvas->ResetCounts();
  const float step = G().scrollStep.x;
  const float start = G().visibleBox.offset.x;
  ASSERT_GT(start, 10.f);
  PressKey(XY(), WXK_LEFT);
  EXPECT_FLOAT_EQ(G().visibleBox.offset.x, std::max(start - step, 10.f));
  EXPECT_EQ(canvas->visMasks, std::vector<int>{kXY | kXZ});
  PressUntilStill(XY(), WXK_LEFT, 10);
  EXPECT_FLOAT_EQ(G().visibleBox.offset.x, 10.f);
  canvas->ResetCounts();
  PressKey(XY(), WXK_LEFT);  // at the edge: no change, no notification
  EXPECT_TRUE(canvas->visMasks.empty());

  PressUntilStill(XY(), WXK_RIGHT, 20);
  EXPECT_FLOAT_EQ(G().visibleBox.offset.x, 210.f - G().visibleBox.size.x);
  PressUntilStill(XY(), WXK_DOWN, 20);
  EXPECT_FLOAT_EQ(G().visibleBox.offset.y, 180.f - G().visibleBox.size.y);
  canvas->ResetCounts();
  PressKey(XY(), WXK_UP);
  EXPECT_EQ(canvas->visMasks, std::vector<int>{kXY | kYZ});
}

// YZ's horizontal axis is z and its vertical axis y; x, its depth, never scrolls from there.
TEST_F(ProjectionWindow, YZArrowsScrollZAndY) {
  for (int i = 0; i < 12 && G().visibleBox.size.z >= 20.f; ++i) canvas->ZoomIn();
  const V box = G().visibleBox.size;
  ASSERT_LT(box.z, 40.f) << "the view must be able to scroll along z";
  ASSERT_LT(box.y, 160.f);
  ASSERT_LT(box.x, 200.f);
  // Away from every edge, so that a step along any axis would show.
  canvas->Geom().visibleBox.offset = V(10 + (200 - box.x) / 2, 20 + (160 - box.y) / 2, 30 + (40 - box.z) / 2);
  const V start = G().visibleBox.offset;
  const V step = G().scrollStep;
  ASSERT_GT(step.z, 0.f);
  ASSERT_LT(start.z + step.z, 70.f - box.z);
  ASSERT_LT(start.y + step.y, 180.f - box.y);
  canvas->ResetCounts();

  PressKey(YZ(), WXK_RIGHT);
  EXPECT_EQ(G().visibleBox.offset, V(start.x, start.y, start.z + step.z));
  EXPECT_EQ(canvas->visMasks, std::vector<int>{kXZ | kYZ});
  PressKey(YZ(), WXK_LEFT);
  EXPECT_FLOAT_EQ(G().visibleBox.offset.z, start.z);
  EXPECT_EQ(G().visibleBox.offset.x, start.x);
  EXPECT_EQ(G().visibleBox.offset.y, start.y);
  canvas->ResetCounts();
  PressKey(YZ(), WXK_DOWN);
  EXPECT_EQ(G().visibleBox.offset, V(start.x, start.y + step.y, start.z));
  EXPECT_EQ(canvas->visMasks, std::vector<int>{kXY | kYZ});

  PressUntilStill(YZ(), WXK_RIGHT, 100);
  EXPECT_FLOAT_EQ(G().visibleBox.offset.z, 70.f - box.z);
  EXPECT_FLOAT_EQ(G().visibleBox.offset.x, start.x);
}

TEST_F(ProjectionWindow, PageKeysStepTheDepthWithinVoxelCentres) {
  pld::pld_ViewGeometry& g = canvas->Geom();
  g.cut.z = 30.5f;  // centre of the first z voxel
  PressKey(XY(), WXK_PAGEUP);
  EXPECT_FLOAT_EQ(g.cut.z, 30.5f);
  EXPECT_TRUE(canvas->cutMasks.empty());
  PressKey(XY(), WXK_PAGEDOWN);
  EXPECT_FLOAT_EQ(g.cut.z, 31.5f);
  EXPECT_EQ(canvas->cutMasks, std::vector<int>{kXY});
  g.cut.z = 69.5f;  // the last
  canvas->ResetCounts();
  PressKey(XY(), WXK_PAGEDOWN);
  EXPECT_FLOAT_EQ(g.cut.z, 69.5f);
  EXPECT_TRUE(canvas->cutMasks.empty());
  // XZ's depth is y, YZ's is x.
  const V before = g.cut;
  PressKey(XZ(), WXK_PAGEUP);
  EXPECT_FLOAT_EQ(g.cut.y, before.y - 1);
  PressKey(YZ(), WXK_PAGEDOWN);
  EXPECT_FLOAT_EQ(g.cut.x, before.x + 1);
  EXPECT_EQ(canvas->cutMasks, (std::vector<int>{kXZ, kYZ}));
}

TEST_F(ProjectionWindow, HomeEndAndPlusMinusStepTheTimePoint) {
  const struct {
    int key;
    int time;
    int changes;
  } steps[] = {{WXK_END, 4, 1},  {WXK_END, 4, 1}, {'-', 3, 2}, {WXK_NUMPAD_SUBTRACT, 2, 3}, {WXK_HOME, 0, 4},
               {WXK_HOME, 0, 4}, {'-', 0, 4},     {'=', 1, 5}, {WXK_NUMPAD_ADD, 2, 6}};
  for (const auto& s : steps) {
    PressKey(XZ(), s.key);
    EXPECT_EQ(canvas->GetTime(), s.time) << s.key;
    EXPECT_EQ(canvas->timeChanges, s.changes) << s.key;
  }
}

TEST_F(ProjectionWindow, SpacePicksTheMirroredPixelUnderThePointer) {
  canvas->ToggleAxisReverse(0);
  ASSERT_TRUE(MovePointer(XY(), wxPoint(100, 60)));
  canvas->ResetCounts();
  PressKey(XY(), WXK_SPACE);
  // Mirrored: client x 100 of 200 is image column 99 from the far end.
  EXPECT_FLOAT_EQ(G().cut.x, 10 + 99);
  EXPECT_FLOAT_EQ(G().cut.y, 20 + 60);
  EXPECT_EQ(canvas->cutMasks, std::vector<int>{kXZ | kYZ});
  // The cut pointer's vertical tick lands on the pixel that was picked.
  Repaint();
  const wxImage shot = XY()->GetViewImage();
  EXPECT_EQ(At(shot, 100, 3), kGreen);

  // With the pointer outside the window (beside the corner of the L), Space and 'c' do nothing.
  ASSERT_TRUE(MovePointer(canvas, wxPoint(300, 250)));
  canvas->ResetCounts();
  PressKey(XY(), WXK_SPACE);
  PressKey(XY(), 'C');
  EXPECT_TRUE(canvas->cutMasks.empty());
  EXPECT_TRUE(canvas->visMasks.empty());
}

TEST_F(ProjectionWindow, CentringKeys) {
  for (int i = 0; i < 3; ++i) canvas->ZoomIn();
  ASSERT_TRUE(MovePointer(XY(), wxPoint(10, 10)));
  canvas->ResetCounts();
  const float x = XY()->WindowToImageX(10);
  PressKey(XY(), 'C');
  // Centred on the point under the pointer, but never past the image's edge.
  EXPECT_FLOAT_EQ(G().visibleBox.offset.x, std::max(10.f, x - G().visibleBox.size.x / 2));
  EXPECT_EQ(canvas->visMasks, std::vector<int>{kAll});

  canvas->ResetCounts();
  PressKey(XY(), 'c', wxMOD_ALT);  // centre on the cut point
  EXPECT_FLOAT_EQ(G().visibleBox.offset.x + G().visibleBox.size.x / 2, G().cut.x);
  EXPECT_EQ(canvas->visMasks, std::vector<int>{kAll});

  // Control+c and keys without a meaning here go on to the menus.
  for (int code : {int('C'), int('Q'), int(WXK_F2)}) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetControlDown(code == 'C');
    XY()->GetEventHandler()->ProcessEvent(e);
    EXPECT_TRUE(e.GetSkipped()) << code;
  }
  EXPECT_EQ(canvas->visMasks.size(), 1u);
}

TEST_F(ProjectionWindow, RealKeyPressesReachTheFocusedWindow) {
  XY()->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == XY(); }));
  const float z = G().cut.z;
  wxUIActionSimulator sim;
  sim.Char(WXK_PAGEDOWN);
  EXPECT_TRUE(PumpUntil([&] { return G().cut.z > z; }));
  sim.Char(WXK_END);
  EXPECT_TRUE(PumpUntil([&] { return canvas->GetTime() == 4; }));
}

TEST_F(ProjectionWindow, MouseEventsReachTheCanvasWithTheirWindow) {
  ASSERT_TRUE(MovePointer(XZ(), wxPoint(20, 10)));
  EXPECT_TRUE(PumpUntil([&] { return canvas->lastMouseWindow == XZ(); }));
  EXPECT_GT(canvas->pixelInfoUpdates, 0);
  ASSERT_TRUE(MovePointer(YZ(), wxPoint(5, 30)));
  EXPECT_TRUE(PumpUntil([&] { return canvas->lastMouseWindow == YZ(); }));
}

// Real clicks of each button and wheel turns: the clicked window takes the focus and the canvas
// hears of every event with its window, while nothing in the view moves.
TEST_F(ProjectionWindow, ClicksAndWheelFocusTheWindowAndMoveNothing) {
  for (int i = 0; i < 3; ++i) canvas->ZoomIn();  // room to scroll on every axis
  canvas->Geom().time = 2;
  const pld::pld_ViewGeometry before = G();
  int wheels = 0;
  pld::pld_DrWin3d* wheeled = nullptr;
  for (pld::pld_DrWin3d* w : {XY(), XZ(), YZ()})
    w->Bind(wxEVT_MOUSEWHEEL, [&, w](wxMouseEvent& e) {
      ++wheels;
      wheeled = w;
      e.Skip();
    });
  canvas->ResetCounts();
  wxUIActionSimulator sim;
  for (pld::pld_DrWin3d* w : {XZ(), YZ(), XY()}) {
    SCOPED_TRACE(w->GetProjectionType());
    ASSERT_TRUE(MovePointer(w, wxPoint(30, 20)));
    for (int button : {wxMOUSE_BTN_LEFT, wxMOUSE_BTN_MIDDLE, wxMOUSE_BTN_RIGHT}) sim.MouseClick(button);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == w; }));
    const int seen = wheels;
    ASSERT_TRUE(TurnWheel(true));
    ASSERT_TRUE(TurnWheel(false));
    EXPECT_TRUE(PumpUntil([&] { return wheels == seen + 2; }));
    EXPECT_EQ(wheeled, w);
    EXPECT_EQ(canvas->lastMouseWindow, w);
  }
  EXPECT_GE(canvas->mouse3d, 3 * 6 + 3 * 2);  // button downs and ups, wheel turns, and motion
  EXPECT_EQ(G().cut, before.cut);
  EXPECT_EQ(G().visibleBox.offset, before.visibleBox.offset);
  EXPECT_EQ(G().visibleBox.size, before.visibleBox.size);
  EXPECT_EQ(G().zoom, before.zoom);
  EXPECT_EQ(canvas->GetTime(), 2);
  EXPECT_TRUE(canvas->cutMasks.empty());
  EXPECT_TRUE(canvas->visMasks.empty());
  EXPECT_EQ(canvas->timeChanges, 0);
}

// Decorations, read back from the windows' back buffers.
class Decorations : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    // 200 x 160 x 50 voxels at 1, 1 and 2 voxels per micrometre: z has its own scale.
    canvas->SetImage({0, 0, 0}, {200, 160, 50}, {1, 1, 2}, 5);
    ShowAndPaint();
  }
  const wxColour& Fill(int i) const { return TestCanvas::kFill[i]; }
};

TEST_F(Decorations, CutPointerStyles) {
  // Cut at the centre of voxel (100, 80): window pixel (int)(100.5 + 0.5) = 101, and 81.
  const int x = 101, y = 81;
  const wxImage ticks = XY()->GetViewImage();
  const int w = ticks.GetWidth(), h = ticks.GetHeight();
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 160);
  EXPECT_EQ(At(ticks, x, 2), kGreen);
  EXPECT_EQ(At(ticks, x, h - 3), kGreen);
  EXPECT_EQ(At(ticks, 2, y), kGreen);
  EXPECT_EQ(At(ticks, w - 3, y), kGreen);
  EXPECT_EQ(At(ticks, x, 40), Fill(0));  // ticks only
  EXPECT_EQ(At(ticks, 50, y), Fill(0));
  EXPECT_EQ(At(ticks, x + 2, 2), Fill(0));

  canvas->SetPointerStyle({5, kYellow});
  Repaint();
  wxImage cross = XY()->GetViewImage();
  EXPECT_EQ(At(cross, x, 40), kYellow);
  EXPECT_EQ(At(cross, 50, y), kYellow);
  EXPECT_EQ(At(cross, 50, y + 2), Fill(0));

  canvas->SetPointerStyle({3, kYellow});  // dotted: some pixels of the line, not all
  Repaint();
  const wxImage dotted = XY()->GetViewImage();
  int dots = 0;
  for (int i = 0; i < w; ++i) dots += NearYellowish(dotted, i, y, 0) ? 1 : 0;
  EXPECT_GT(dots, w / 5);
  EXPECT_LT(dots, w - 10);

  canvas->SetPointerStyle({2, kYellow});  // circle of radius 10 around (x + 1, y + 1)
  Repaint();
  const wxImage circle = XY()->GetViewImage();
  EXPECT_TRUE(NearYellowish(circle, x + 1, y + 1 - 10, 1));
  EXPECT_TRUE(NearYellowish(circle, x + 1 + 10, y + 1, 1));
  EXPECT_TRUE(NearYellowish(circle, x + 1 - 7, y + 1 + 7, 1));
  EXPECT_FALSE(NearYellowish(circle, x + 1 - 5, y + 1 + 5, 1));
  EXPECT_EQ(At(circle, x + 1, y + 1), Fill(0));
  EXPECT_EQ(At(circle, x, 2), kYellow);

  canvas->SetPointerStyle({0, kYellow});
  Repaint();
  EXPECT_EQ(CountColour(XY()->GetViewImage(), wxRect(0, 0, w, h), kYellow), 0);

  // In YZ the cut's z (25.x um at 2 px/um) is the horizontal pixel; reversing z mirrors it.
  canvas->SetPointerStyle({5, kYellow});
  Repaint();
  const int zx = (int)((canvas->GetGeometry().cut.z - canvas->GetGeometry().visibleBox.offset.z) * 2 + 0.5f);
  EXPECT_EQ(At(YZ()->GetViewImage(), zx, 10), kYellow);
  canvas->ToggleAxisReverse(2);
  Repaint();
  const wxImage mirrored = YZ()->GetViewImage();
  EXPECT_EQ(At(mirrored, mirrored.GetWidth() - 1 - zx, 10), kYellow);
}

TEST_F(Decorations, NamesOnlyWhileTheInfoFlagIsSet) {
  const wxFont& font = canvas->GetProjectionAnnotationStyle().font;
  const wxSize t = TextExtent("XY", font);
  const wxRect topLeft(5, 5, t.x, t.y);
  EXPECT_EQ(CountColour(XY()->GetViewImage(), topLeft, kWhite), 0);

  canvas->ToggleInfoFlag();
  Repaint();
  wxImage shot = XY()->GetViewImage();
  EXPECT_GT(CountColour(shot, topLeft, kWhite), 5);
  EXPECT_EQ(CountColour(shot, wxRect(0, 0, 5, 40), kWhite), 0);  // left of the offset
  EXPECT_GT(CountColour(XZ()->GetViewImage(), wxRect(5, 5, TextExtent("XZ", font).x, t.y), kWhite), 5);

  // Corner 3 of XY; an empty name for XZ.
  pld::pld_CanvasSettings s;
  canvas->GetSettings(s);
  s.annotationStyle.corners[0] = 3;
  s.annotationStyle.names[1] = "";
  s.scaleBarStyle.width = 0;
  canvas->SetSettings(s);
  Repaint();
  shot = XY()->GetViewImage();
  const int W = shot.GetWidth(), H = shot.GetHeight();
  EXPECT_EQ(CountColour(shot, topLeft, kWhite), 0);
  EXPECT_GT(CountColour(shot, wxRect(W - 5 - t.x, H - 5 - t.y, t.x, t.y), kWhite), 5);
  const wxImage xz = XZ()->GetViewImage();
  EXPECT_EQ(CountColour(xz, wxRect(0, 0, xz.GetWidth(), xz.GetHeight()), kWhite), 0);
}

TEST_F(Decorations, ScaleBarLegsFollowTheWindowsScale) {
  // 100 x 80 x 200 voxels at 1, 1 and 2 per micrometre: XY 100 x 80, XZ 100 x 200 and
  // YZ 200 x 80 pixels, z drawn at twice the scale of x and y.
  canvas->SetImage({0, 0, 0}, {100, 80, 200}, {1, 1, 2}, 5);
  pld::pld_CanvasSettings s;
  canvas->GetSettings(s);
  s.info = true;
  s.scaleBarStyle = pld::pld_ScaleBarStyle(30.0f, 2, kYellow, 2, wxPoint(10, 10));
  s.annotationStyle.names[0] = s.annotationStyle.names[1] = s.annotationStyle.names[2] = "";
  s.timeBarStyle.width = 0;
  canvas->SetSettings(s);
  Repaint();
  // Without a name drawn the text keeps the device context's own font.
  const wxSize t = TextExtent(wxString::FromUTF8("30 \xC2\xB5m: "), wxNullFont);

  const struct {
    pld::pld_DrWin3d* win;
    int hLen, vLen;
  } cases[] = {{XY(), 30, 30}, {XZ(), 30, 60}, {YZ(), 60, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.win->GetProjectionType());
    const wxImage shot = c.win->GetViewImage();
    const int H = shot.GetHeight();
    // Bottom-left: the L's corner at (10 + tw + 1, H - 10), legs to the right and upwards.
    const int x0 = 10 + t.x + 1, y = H - 10;
    ASSERT_LT(x0 + c.hLen + 4, shot.GetWidth());
    ASSERT_GE(y - c.vLen - 4, 0);
    EXPECT_TRUE(Near(shot, x0 + c.hLen / 2, y, kYellow));
    EXPECT_TRUE(Near(shot, x0 + c.hLen - 2, y, kYellow));
    EXPECT_FALSE(Near(shot, x0 + c.hLen + 4, y, kYellow, 0));
    EXPECT_TRUE(Near(shot, x0, y - c.vLen + 2, kYellow));
    EXPECT_FALSE(Near(shot, x0, y - c.vLen - 4, kYellow, 0));
    // The text sits left of the bar, bottom-aligned with it.
    EXPECT_GT(CountColour(shot, wxRect(10, y - t.y, t.x, t.y), kWhite), 5);
    EXPECT_EQ(CountColour(shot, wxRect(0, 0, shot.GetWidth(), y - c.vLen - 4), kYellow), 0);
  }

  // Zoom level -1 halves the legs on screen.
  canvas->ZoomOut();
  Repaint();
  const wxImage zoomed = YZ()->GetViewImage();
  const int y = zoomed.GetHeight() - 10, x0 = 10 + t.x + 1;
  EXPECT_TRUE(Near(zoomed, x0 + 28, y, kYellow));
  EXPECT_FALSE(Near(zoomed, x0 + 34, y, kYellow, 0));

  // A resolution the file did not give: the bar stays, says voxels and is measured in voxels of
  // each axis (a z voxel is half a micrometre, one pixel at this scale).
  canvas->NormalZoom();
  canvas->resolutionDefined = false;
  s.scaleBarStyle.length = 10.0f;
  canvas->SetSettings(s);
  Repaint();
  const wxSize tv = TextExtent("10 voxels: ", wxNullFont);
  for (pld::pld_DrWin3d* win : {XY(), XZ(), YZ()}) {
    SCOPED_TRACE(win->GetProjectionType());
    const wxImage shot = win->GetViewImage();
    const int yb = shot.GetHeight() - 10, xv = 10 + tv.x + 1;
    ASSERT_LT(xv + 14, shot.GetWidth());
    EXPECT_TRUE(Near(shot, xv + 8, yb, kYellow));
    EXPECT_FALSE(Near(shot, xv + 14, yb, kYellow, 0));
    EXPECT_TRUE(Near(shot, xv, yb - 8, kYellow));
    EXPECT_FALSE(Near(shot, xv, yb - 14, kYellow, 0));
    EXPECT_GT(CountColour(shot, wxRect(10, yb - tv.y, tv.x, tv.y), kWhite), 5);
  }
  canvas->resolutionDefined = true;
  s.scaleBarStyle.length = 30.0f;

  // Width 0 hides text and bar.
  s.scaleBarStyle.width = 0;
  canvas->SetSettings(s);
  Repaint();
  const wxImage hidden = XY()->GetViewImage();
  EXPECT_EQ(CountColour(hidden, wxRect(0, 0, hidden.GetWidth(), hidden.GetHeight()), kYellow), 0);
  EXPECT_EQ(CountColour(hidden, wxRect(0, 0, hidden.GetWidth(), hidden.GetHeight()), kWhite), 0);
}

// A label's room holds its lines where the toolkit's pen inks them, to the last smoothed pixel:
// every pen width, drawn either way along, and a line of no length.
TEST(LabelInk, LinesInkWhereTheirRoomSays) {
  const struct {
    pld::Point2 a, b;
  } lines[] = {{{20, 30}, {60, 30}}, {{60, 30}, {20, 30}}, {{30, 60}, {30, 20}}, {{30, 30}, {30, 30}}};
  for (int pen = 1; pen <= 5; ++pen)
    for (const auto& l : lines) {
      SCOPED_TRACE(testing::Message() << "pen " << pen << " from " << l.a.x << ", " << l.a.y);
      wxBitmap bmp(90, 90);
      {
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetPen(wxPen(*wxWHITE, pen, wxPENSTYLE_SOLID));
        dc.DrawLine(l.a.x, l.a.y, l.b.x, l.b.y);
      }
      const wxImage img = bmp.ConvertToImage();
      wxRect inked;
      for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
          if (At(img, x, y) != *wxBLACK) inked.Union(wxRect(x, y, 1, 1));
      const pld::LabelBox room = pld::LineInk(l.a, l.b, pen);
      EXPECT_EQ(wxRect(room.x, room.y, room.w, room.h), inked);
    }
}

// The labels of views at common sizes: the measurements keep their places or move aside, the
// name gives way to them, and whatever is drawn is drawn whole and a pixel clear of the rest
// (its text and lines show all their ink), never cut at the window's edge or touching another
// label.
TEST_F(Decorations, LabelsOfCommonViewSizes) {
  pld::pld_CanvasSettings s;
  canvas->GetSettings(s);
  s.info = true;
  s.pointerStyle.type = 0;           // nothing but the labels on the fill
  s.scaleBarStyle.colour = kYellow;  // texts stay white: legs yellow, time bar cyan
  s.timeBarStyle.colour = kCyan;
  canvas->SetSettings(s);
  const wxFont& font = s.annotationStyle.font;
  // Without a resolution the bar is measured in voxels, under a longer text.
  const wxString micronText = wxString::FromUTF8("1 \xC2\xB5m: "), voxelText = "1 voxel: ";
  // The names are alike in size ("XY", "XZ", "YZ").
  const wxSize name = TextExtent("XZ", font), bar = TextExtent(micronText, font);
  const int timeInk = WhiteTextPixels("Time: ", font);
  // Legs of 1 um at a pixel per um; the time bar's line and its marker at the first time point.
  const int legInk = LegPixels(1, 1, s.scaleBarStyle.width),
            timeLineInk = LegPixels(s.timeBarStyle.length, 20, s.timeBarStyle.width);
  // Whether a 17- or 20-pixel view has room for the name and for the upright scale bar (20 and
  // 17 wide with the fonts here).
  const bool nameIn17 = name.x <= 17 && name.y <= 17, uprightIn17 = bar.y <= 17;
  const bool nameIn20 = name.x <= 20 && name.y <= 20, uprightIn20 = bar.y <= 20;

  enum Bar { kOut, kLying, kUpright };
  const struct {
    const char* what;
    qub::Vector3d<std::size_t> image;
    int count;
    int view;
    wxSize client;
    bool time;
    Bar bar;
    bool name;
    bool voxels = false;
  } cases[] = {
      // A 256 x 256 x 40 stack as it opens: XZ's name beside the scale bar.
      {"XY 256 x 256", {256, 256, 40}, 1, kXY, {256, 256}, false, kLying, true},
      {"XZ 40 high", {256, 256, 40}, 1, kXZ, {256, 40}, false, kLying, true},
      {"YZ 40 wide", {256, 256, 40}, 1, kYZ, {40, 256}, false, kUpright, true},
      // The scale bar moves up above the time bar, clear of its marker at the first time point.
      {"XY 128 wide with time points, at t = 0", {128, 128, 40}, 5, kXY, {128, 128}, true, kLying, true},
      {"XY 128 at t = 0, the bar in voxels", {128, 128, 40}, 5, kXY, {128, 128}, true, kLying, true, true},
      {"XY 256 wide with time points", {256, 256, 40}, 5, kXY, {256, 256}, true, kLying, true},
      // The scale bar above the time bar, the name beside the scale bar.
      {"XY 104 x 57 with time points", {104, 57, 40}, 5, kXY, {104, 57}, true, kLying, true},
      // Low XZ views: the name slides past the scale bar.
      {"XZ 35 high", {256, 256, 35}, 1, kXZ, {256, 35}, false, kLying, true},
      {"XZ 20 high", {256, 256, 20}, 1, kXZ, {256, 20}, false, kLying, true},
      // The upright scale bar pulled in to the edge keeps the pen's outer column.
      {"YZ 17 wide", {256, 256, 17}, 1, kYZ, {17, 256}, false, uprightIn17 ? kUpright : kOut, nameIn17},
      {"YZ 20 wide", {256, 256, 20}, 1, kYZ, {20, 256}, false, uprightIn20 ? kUpright : kOut, nameIn20},
      {"XY 20 x 20 with time points", {20, 20, 20}, 5, kXY, {20, 20}, false, kOut, nameIn20},
      {"XZ 20 x 20", {20, 20, 20}, 5, kXZ, {20, 20}, false, kOut, nameIn20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    canvas->resolutionDefined = !c.voxels;
    canvas->SetImage({0, 0, 0}, c.image, {1, 1, 1}, c.count);
    Repaint();
    ASSERT_EQ(canvas->GetTime(), 0);
    const pld::pld_DrWin3d* win = canvas->GetDrWin(pld::pld_ProjectionType(c.view));
    const wxImage shot = win->GetViewImage();
    ASSERT_EQ(shot.GetSize(), c.client);
    const wxRect all(0, 0, shot.GetWidth(), shot.GetHeight());
    EXPECT_EQ(CountColour(shot, all, kCyan), c.time ? timeLineInk : 0);
    EXPECT_EQ(CountColour(shot, all, kYellow), c.bar != kOut ? legInk : 0);
    const int nameInk = WhiteTextPixels(s.annotationStyle.names[c.view == kXY ? 0 : c.view == kXZ ? 1 : 2], font);
    const wxString& barText = c.voxels ? voxelText : micronText;
    const int ink = (c.time ? timeInk : 0) +
                    (c.bar == kLying     ? WhiteTextPixels(barText, font)
                     : c.bar == kUpright ? WhiteTextPixels(barText, font, true)
                                         : 0) +
                    (c.name ? nameInk : 0);
    EXPECT_EQ(CountColour(shot, all, kWhite), ink);

    // Each label's room lies in the view, a pixel clear of the others, and holds all its ink.
    const std::vector<pld::LabelBox>& rooms = win->GetLabelRooms();
    EXPECT_EQ(rooms.size(), std::size_t(c.time) + (c.bar != kOut) + c.name);
    const wxRect view(0, 0, shot.GetWidth(), shot.GetHeight());
    auto rect = [](const pld::LabelBox& b) { return wxRect(b.x, b.y, b.w, b.h); };
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      EXPECT_TRUE(view.Contains(rect(rooms[i]))) << i;
      for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(rect(rooms[i]).Inflate(1).Intersects(rect(rooms[j]))) << i << j;
    }
    const wxColour& fill = Fill(c.view == kXY ? 0 : c.view == kXZ ? 1 : 2);
    int strayInk = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
      for (int x = 0; x < shot.GetWidth(); ++x) {
        // A glyph's smoothing may leave a trace past its extent; ink is what stands out.
        const wxColour p = At(shot, x, y);
        const bool inked = std::abs(p.Red() - fill.Red()) > 16 || std::abs(p.Green() - fill.Green()) > 16 ||
                           std::abs(p.Blue() - fill.Blue()) > 16;
        if (inked &&
            std::none_of(rooms.begin(), rooms.end(), [&](const pld::LabelBox& b) { return rect(b).Contains(x, y); }))
          ++strayInk;
      }
    EXPECT_EQ(strayInk, 0);
  }
}

TEST_F(Decorations, TimeBarMarkerMovesWithTheTimePoint) {
  pld::pld_CanvasSettings s;
  canvas->GetSettings(s);
  s.timeBarStyle.colour = kCyan;
  canvas->SetSettings(s);
  Repaint();
  // Bottom-right, offset (10, 10), length 50: the bar ends 10 pixels from the right edge,
  // whatever the text's width, so its start is 60 pixels from it.
  wxImage shot = XY()->GetViewImage();
  const int W = shot.GetWidth(), H = shot.GetHeight();
  EXPECT_TRUE(Near(shot, W - 35, H - 10, kCyan));  // the bar
  EXPECT_TRUE(Near(shot, W - 60, H - 20, kCyan));  // the marker at the first time point
  EXPECT_FALSE(Near(shot, W - 10, H - 20, kCyan));
  EXPECT_EQ(CountColour(XZ()->GetViewImage(), wxRect(0, 0, 200, 100), kCyan), 0);  // XY only

  PressKey(XY(), WXK_END);
  Repaint();
  shot = XY()->GetViewImage();
  EXPECT_TRUE(Near(shot, W - 10, H - 20, kCyan));
  EXPECT_FALSE(Near(shot, W - 60, H - 20, kCyan));

  s.timeBarStyle.width = 0;
  canvas->SetSettings(s);
  Repaint();
  EXPECT_EQ(CountColour(XY()->GetViewImage(), wxRect(0, 0, W, H), kCyan), 0);
}

TEST_F(Decorations, ScreenShowsWhatTheBackBufferHolds) {
  const wxImage screen = Screenshot(XY());
  const wxImage buffer = XY()->GetViewImage();
  ASSERT_EQ(screen.GetSize(), buffer.GetSize());
  EXPECT_EQ(At(screen, 40, 40), Fill(0));
  EXPECT_EQ(At(screen, 101, 2), kGreen);
}

}  // namespace
}  // namespace pldtest
