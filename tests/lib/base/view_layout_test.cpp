#include "base/view_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using pld::CanvasLayout;
using pld::WindowRect;
using V = qub::Vector3d<float>;

void ExpectRect(const WindowRect& r, int x, int y, int w, int h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.w, w);
  EXPECT_EQ(r.h, h);
}

struct LayoutCase {
  const char* what;
  int clientW, clientH, border;
  bool shown[3];
  V imageSize, scale;
  int wXY, hXY, wYZ, hXZ;
  WindowRect xy, xz, yz;
};

TEST(CanvasLayout, SplitsTheClientAreaAmongTheShownWindows) {
  const LayoutCase cases[] = {
      // 790 x 590 pixels of room; the image fits: every window takes its own extent.
      {"800x600, 512x512x50 at scale 1",
       800,
       600,
       4,
       {true, true, true},
       {512, 512, 50},
       {1, 1, 1},
       512,
       512,
       50,
       50,
       {1, 1, 516, 516},
       {1, 517, 516, 54},
       {517, 1, 54, 516}},
      // Too wide: the thin YZ keeps its 50 pixels and XY takes the rest.
      {"400x300 client",
       400,
       300,
       4,
       {true, true, true},
       {512, 512, 50},
       {1, 1, 1},
       340,
       240,
       50,
       50,
       {1, 1, 344, 244},
       {1, 245, 344, 54},
       {345, 1, 54, 244}},
      // Both need more than half: halves; the shared depth is the smaller of the two.
      {"large cube",
       800,
       600,
       4,
       {true, true, true},
       {1000, 1000, 1000},
       {1, 1, 1},
       395,
       295,
       295,
       295,
       {1, 1, 399, 299},
       {1, 300, 399, 299},
       {400, 1, 299, 299}},
      // Narrower than half the room: XY keeps its width, YZ takes the rest.
      {"narrow image",
       800,
       600,
       4,
       {true, false, true},
       {100, 512, 1000},
       {1, 1, 1},
       100,
       512,
       690,
       594,
       {1, 1, 104, 516},
       {1, 517, 104, 598},
       {105, 1, 694, 516}},
      // Scale multiplies the extent (a 0.5-micrometre voxel grid at 2 px/um).
      {"scale 2",
       800,
       600,
       4,
       {true, true, true},
       {100, 100, 10},
       {2, 2, 2},
       200,
       200,
       20,
       20,
       {1, 1, 204, 204},
       {1, 205, 204, 24},
       {205, 1, 24, 204}},
      // Only YZ: no split, no extra border, placed at (1, 1).
      {"only YZ",
       800,
       600,
       4,
       {false, false, true},
       {512, 512, 50},
       {1, 1, 1},
       512,
       512,
       50,
       50,
       {1, 1, 516, 516},
       {1, 517, 516, 54},
       {1, 1, 54, 516}},
      // XY hidden: XZ is still placed below the room XY would take, YZ to its right.
      {"XY hidden",
       800,
       600,
       4,
       {false, true, true},
       {512, 512, 50},
       {1, 1, 1},
       512,
       512,
       50,
       50,
       {1, 1, 516, 516},
       {1, 517, 516, 54},
       {517, 1, 54, 516}},
      // Thinner than a pixel, and no room at all: one pixel of content at least.
      {"sub-pixel image",
       800,
       600,
       4,
       {true, true, true},
       {0.5f, 0.5f, 0.5f},
       {1, 1, 1},
       1,
       1,
       1,
       1,
       {1, 1, 5, 5},
       {1, 6, 5, 5},
       {6, 1, 5, 5}},
      {"3x3 client",
       3,
       3,
       4,
       {true, true, true},
       {512, 512, 50},
       {1, 1, 1},
       1,
       1,
       1,
       1,
       {1, 1, 5, 5},
       {1, 6, 5, 5},
       {6, 1, 5, 5}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CanvasLayout l = pld::ComputeCanvasLayout(c.clientW, c.clientH, c.border, c.shown, c.imageSize, c.scale);
    EXPECT_EQ(l.wXY, c.wXY);
    EXPECT_EQ(l.hXY, c.hXY);
    EXPECT_EQ(l.wYZ, c.wYZ);
    EXPECT_EQ(l.hXZ, c.hXZ);
    ExpectRect(l.xy, c.xy.x, c.xy.y, c.xy.w, c.xy.h);
    ExpectRect(l.xz, c.xz.x, c.xz.y, c.xz.w, c.xz.h);
    ExpectRect(l.yz, c.yz.x, c.yz.y, c.yz.w, c.yz.h);
  }
}

TEST(CanvasLayout, DepthFollowsTheShownDepthWindows) {
  // 790 x 590 of room: XZ gets 295 of the height (halves), YZ 300 of the width.
  const V image{512, 400, 300};
  const bool all[3] = {true, true, true};
  const bool noYZ[3] = {true, true, false};
  const bool noXZ[3] = {true, false, true};
  const CanvasLayout l = pld::ComputeCanvasLayout(800, 600, 4, all, image, {1, 1, 1});
  EXPECT_EQ(l.depth, 295);
  EXPECT_EQ(l.wYZ, 295);
  EXPECT_EQ(l.hXZ, 295);
  EXPECT_EQ(pld::ComputeCanvasLayout(800, 600, 4, noYZ, image, {1, 1, 1}).depth, 295);
  EXPECT_EQ(pld::ComputeCanvasLayout(800, 600, 4, noXZ, image, {1, 1, 1}).depth, 300);
}

TEST(CanvasLayout, HugeZoomDoesNotOverflow) {
  const bool all[3] = {true, true, true};
  const CanvasLayout l = pld::ComputeCanvasLayout(800, 600, 4, all, {1e6f, 1e6f, 1e6f}, {1e6f, 1e6f, 1e6f});
  EXPECT_EQ(l.wXY, 395);
  EXPECT_EQ(l.hXY, 295);
}

// A base scale fits when the farthest window position and the micrometres it spans stay
// finite floats; denormals, the float's own limits and everything beyond do not.
TEST(ViewGeometry, ScalesTheViewsCanDraw) {
  using pld::ScaleFit;
  const float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float scale;
    ScaleFit fit;
  } cases[] = {
      {10.f, ScaleFit::Fits},
      {1e-30f, ScaleFit::Fits},
      {1e31f, ScaleFit::Fits},
      {1e-40f, ScaleFit::TooSmall},  // denormal
      {std::numeric_limits<float>::denorm_min(), ScaleFit::TooSmall},
      {std::numeric_limits<float>::min(), ScaleFit::TooSmall},
      {1e-32f, ScaleFit::TooSmall},
      {0.f, ScaleFit::TooSmall},
      {-1.f, ScaleFit::TooSmall},
      {std::nanf(""), ScaleFit::TooSmall},
      {1e32f, ScaleFit::TooLarge},
      {3e38f, ScaleFit::TooLarge},
      {kInf, ScaleFit::TooLarge},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pld::FitScale(c.scale), c.fit) << c.scale;
    if (c.fit != ScaleFit::Fits) continue;
    const int far = 1 << 24;
    EXPECT_TRUE(std::isfinite(pld::PixelsToVisible(far, c.scale, 0.f))) << c.scale;
    EXPECT_TRUE(std::isfinite(static_cast<float>(far) * c.scale)) << c.scale;
  }

  const struct {
    V scale;
    bool apart;
    int blamed, other;
  } pairs[] = {
      {{10.f, 10.f, 5.f}, false, 0, 0},
      {{1e20f, 1e-17f, 1.f}, false, 0, 0},  // ratios 1e37 and 1e-37 are normal floats
      {{1e-30f, 1e10f, 10.f}, true, 0, 1},  // 1e40 overflows: X is the odd one
      {{1.f, 1e30f, 1e-31f}, true, 2, 1},   // the first pair that fails, the value further from 1
      {{1e25f, 1.f, 1e-14f}, true, 0, 2},
  };
  for (const auto& p : pairs) {
    int blamed = -1, other = -1;
    EXPECT_EQ(pld::ScalesTooFarApart(p.scale, blamed, other), p.apart) << p.scale.x << " " << p.scale.y;
    if (!p.apart) continue;
    EXPECT_EQ(blamed, p.blamed);
    EXPECT_EQ(other, p.other);
  }
}

TEST(ViewGeometry, ZoomFactor) {
  const struct {
    int zoom;
    float factor;
  } cases[] = {{-2, 1.0f / 3.0f}, {-1, 0.5f}, {0, 1.0f}, {1, 2.0f}, {3, 4.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(pld::ZoomFactor(c.zoom), c.factor) << c.zoom;
}

TEST(ViewGeometry, VisibleBoxKeepsItsCentreInsideTheImageBox) {
  const struct {
    const char* what;
    float oldOffset, oldSize, newSize, expected;
  } cases[] = {
      {"centre kept", 10, 20, 10, 15},
      {"pushed back from the end", 80, 20, 30, 70},
      {"larger than the image: low end wins", 0, 100, 120, 0},
      {"grows at the start", 0, 10, 30, 0},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(pld::KeepVisibleInside(c.oldOffset, c.oldSize, c.newSize, 0, 100), c.expected) << c.what;
  EXPECT_FLOAT_EQ(pld::CenterVisible(50, 20, 0, 100), 40);
  EXPECT_FLOAT_EQ(pld::CenterVisible(5, 20, 0, 100), 0);
  EXPECT_FLOAT_EQ(pld::CenterVisible(95, 20, 0, 100), 80);
  EXPECT_FLOAT_EQ(pld::CenterVisible(-3, 20, -10, 100), -10);
}

TEST(ViewGeometry, WindowAndImageConversionsMirrorTogether) {
  // 100 pixels at 2 px/um from 10 um.
  EXPECT_FLOAT_EQ(pld::WindowToImage(0, 100, false, 2, 10), 10);
  EXPECT_FLOAT_EQ(pld::WindowToImage(99, 100, false, 2, 10), 59.5f);
  EXPECT_FLOAT_EQ(pld::WindowToImage(0, 100, true, 2, 10), 59.5f);
  EXPECT_FLOAT_EQ(pld::WindowToImage(99, 100, true, 2, 10), 10);
  EXPECT_EQ(pld::ImageToWindow(10, 10, 2, 100, false), 0);
  EXPECT_EQ(pld::ImageToWindow(10, 10, 2, 100, true), 99);
  // The pixel the mouse is on maps back to itself, reversed or not.
  for (bool reversed : {false, true})
    for (int px : {0, 1, 37, 99})
      EXPECT_EQ(pld::ImageToWindow(pld::WindowToImage(px, 100, reversed, 2, 10), 10, 2, 100, reversed), px)
          << px << (reversed ? " reversed" : "");
  // A scale that cannot divide yields the visible offset rather than infinity.
  EXPECT_FLOAT_EQ(pld::WindowToImage(5, 100, false, 0, 10), 10);
}

TEST(ViewGeometry, StepsStopAtTheirLimit) {
  float v = 5;
  EXPECT_TRUE(pld::StepDown(v, 2, 4));
  EXPECT_FLOAT_EQ(v, 4);
  EXPECT_FALSE(pld::StepDown(v, 2, 4));
  EXPECT_TRUE(pld::StepUp(v, 2, 5));
  EXPECT_FLOAT_EQ(v, 5);
  EXPECT_FALSE(pld::StepUp(v, 2, 5));
}

TEST(ScaleBar, DecimalsAndText) {
  const struct {
    float length;
    int decimals;
    const char* text;
  } cases[] = {
      {1.0f, 0, "1 \xC2\xB5m: "},   {0.5f, 1, "0.5 \xC2\xB5m: "},     {2.25f, 2, "2.25 \xC2\xB5m: "},
      {0.1f, 1, "0.1 \xC2\xB5m: "}, {10.0f, 0, "10 \xC2\xB5m: "},     {0.001f, 3, "0.001 \xC2\xB5m: "},
      {1e-7f, 0, "0 \xC2\xB5m: "},  {5000.0f, 0, "5000 \xC2\xB5m: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pld::ScaleBarDecimals(c.length), c.decimals) << c.length;
    EXPECT_EQ(pld::ScaleBarText(c.length), c.text) << c.length;
  }
  // Without a known resolution the bar is measured in voxels.
  EXPECT_EQ(pld::ScaleBarText(20.0f, true), "20 voxels: ");
  EXPECT_EQ(pld::ScaleBarText(2.5f, true), "2.5 voxels: ");
  EXPECT_EQ(pld::ScaleBarText(1.0f, true), "1 voxel: ");
  EXPECT_EQ(pld::ScaleBarDecimals(std::nanf("")), 0);
  EXPECT_EQ(pld::ScaleBarDecimals(1e30f), 0);
}

TEST(FloatText, ShownDigitsWithoutTheFloatsOwnRounding) {
  const auto below = [](float v, int units) {
    for (int i = 0; i < units; ++i) v = std::nextafter(v, 0.f);
    return v;
  };
  const struct {
    float value;
    int decimals;
    const char* text;
  } cases[] = {
      {below(13000.f, 1), 3, "13000.000"},  // "%.3f": 12999.999
      {below(31500.f, 1), 3, "31500.000"},  // "%.3f": 31499.998
      {below(31500.f, 2), 3, "31500.000"},
      {below(31500.f, 3), 3, "31499.994"},  // three units off: a value of its own
      {12999.996f, 3, "12999.996"},
      {below(31499.5f, 1), 3, "31499.500"},  // the same for fewer decimals than shown
      {-below(13000.f, 1), 3, "-13000.000"},
      {1234.5677f, 3, "1234.568"},  // the format's own rounding otherwise
      {2.5f, 3, "2.500"},
      {0.1f, 3, "0.100"},
      {0.0005f, 3, "0.001"},
      {-0.0001f, 3, "0.000"},  // no sign on a zero
      {below(2.f, 1), 0, "2"},
      {std::nanf(""), 3, "nan"},
      {INFINITY, 3, "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(pld::FloatText(c.value, c.decimals), c.text) << c.text;
}

// Whether a point, or a rectangle given by its top-left and size, lies in the box.
bool InBox(const pld::LabelBox& b, const pld::Point2& p, int w = 1, int h = 1) {
  return p.x >= b.x && p.y >= b.y && p.x + w <= b.x + b.w && p.y + h <= b.y + b.h;
}
bool InBox(const pld::LabelBox& b, const pld::LabelBox& inner) {
  return InBox(b, {inner.x, inner.y}, inner.w, inner.h);
}

TEST(ScaleBar, AnchorsTheTextAndTheLegsToTheCorner) {
  // 200 x 100 window, text 40 x 12, pen 2 (half 1), legs 30 and 20, offset (10, 10).
  const struct {
    int corner;
    pld::Point2 text, origin, hEnd, vEnd;
  } cases[] = {
      {0, {10, 10}, {51, 10}, {81, 10}, {51, 30}},
      {1, {119, 10}, {190, 10}, {160, 10}, {190, 30}},
      {2, {10, 78}, {51, 90}, {81, 90}, {51, 70}},
      {3, {119, 78}, {190, 90}, {160, 90}, {190, 70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corner);
    const pld::ScaleBarGeometry g = pld::ComputeScaleBar(c.corner, 200, 100, 40, 12, 2, 30, 20, 10, 10);
    ASSERT_TRUE(g.draw);
    EXPECT_EQ(g.text.x, c.text.x);
    EXPECT_EQ(g.text.y, c.text.y);
    EXPECT_EQ(g.origin.x, c.origin.x);
    EXPECT_EQ(g.origin.y, c.origin.y);
    EXPECT_EQ(g.hEnd.x, c.hEnd.x);
    EXPECT_EQ(g.hEnd.y, c.hEnd.y);
    EXPECT_EQ(g.vEnd.x, c.vEnd.x);
    EXPECT_EQ(g.vEnd.y, c.vEnd.y);
    // The room it takes holds the text and the pen's ink of the legs, which reaches a pixel
    // before each (pen 2), and no more.
    EXPECT_TRUE(InBox(g.box, g.text, 40, 12));
    EXPECT_TRUE(InBox(g.box, pld::LineInk(g.origin, g.hEnd, 2)));
    EXPECT_TRUE(InBox(g.box, pld::LineInk(g.origin, g.vEnd, 2)));
    EXPECT_EQ(g.box.w, 40 + 1 + 30 + 1);
    EXPECT_EQ(g.box.h, 1 + 20 + 1);
  }
  EXPECT_FALSE(pld::ComputeScaleBar(4, 200, 100, 40, 12, 2, 30, 20, 10, 10).draw);
  // A text taller than the vertical leg sets the height of the block.
  EXPECT_EQ(pld::ComputeScaleBar(2, 200, 100, 40, 12, 2, 30, 5, 10, 10).origin.y, 90);
  EXPECT_EQ(pld::ComputeScaleBar(0, 200, 100, 40, 12, 2, 30, 5, 10, 10).vEnd.y, 15);
}

TEST(TimeBar, MarkerRunsFromStartToEndOverTheTimePoints) {
  const struct {
    int t, length, count, offset;
  } cases[] = {{0, 50, 5, 0}, {4, 50, 5, 50}, {1, 50, 5, 13}, {3, 50, 5, 38},
               {1, 5, 3, 3},  {1, 50, 2, 50}, {0, 50, 1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(pld::TimeBarMarkerOffset(c.t, c.length, c.count), c.offset)
        << c.t << " of " << c.count << " on " << c.length;
}

TEST(TimeBar, AnchorsByCorner) {
  // 200 x 100 window, text 40 x 12, pen 2, length 50, offset (10, 10): the block is 20 high.
  pld::TimeBarGeometry g = pld::ComputeTimeBar(3, 200, 100, 40, 12, 2, 50, 10, 10, 1, 2);
  EXPECT_EQ(g.text.x, 99);
  EXPECT_EQ(g.text.y, 78);
  EXPECT_EQ(g.start.x, 140);
  EXPECT_EQ(g.start.y, 90);
  EXPECT_EQ(g.end.x, 190);
  EXPECT_EQ(g.marker.x, 190);
  EXPECT_EQ(g.markerTop.x, 190);
  EXPECT_EQ(g.markerTop.y, 70);
  // The room holds the text and the pen's ink of bar and marker: a pixel before and above them.
  EXPECT_TRUE(InBox(g.box, g.text, 40, 12));
  EXPECT_TRUE(InBox(g.box, pld::LineInk(g.start, g.end, 2)));
  EXPECT_TRUE(InBox(g.box, pld::LineInk(g.marker, g.markerTop, 2)));
  EXPECT_EQ(g.box.x, 99);
  EXPECT_EQ(g.box.y, 69);
  EXPECT_EQ(g.box.w, 40 + 1 + 50 + 1);
  EXPECT_EQ(g.box.h, 1 + 20 + 1);
  // A wider pen reaches past the bar's end as well.
  EXPECT_EQ(pld::ComputeTimeBar(3, 200, 100, 40, 12, 3, 50, 10, 10, 1, 2).box.w, 40 + 1 + 50 + 2);
  g = pld::ComputeTimeBar(0, 200, 100, 40, 12, 2, 50, 10, 10, 0, 2);
  EXPECT_EQ(g.start.y, 30);
  EXPECT_EQ(g.marker.x, 51);
  // An unknown corner still draws, at the top-left without offset.
  g = pld::ComputeTimeBar(9, 200, 100, 40, 12, 2, 50, 10, 10, 0, 2);
  EXPECT_EQ(g.text.x, 0);
  EXPECT_EQ(g.start.x, 41);
  EXPECT_EQ(g.start.y, 20);
}

TEST(ScaleBar, UprightStacksTheTurnedTextAndTheLAtTheCorner) {
  // 40 x 200 window, text 48 x 17 before turning, pen 2 (its ink a pixel before each line), legs
  // 6 and 8, offset (10, 10): a block of 17 x (48 + 1 + 8 + 1) = 17 x 58, the L's ink inside it.
  const struct {
    int corner;
    pld::Point2 text, origin, hEnd, vEnd;
  } cases[] = {
      {0, {10, 68}, {11, 11}, {17, 11}, {11, 19}},
      {1, {13, 68}, {29, 11}, {23, 11}, {29, 19}},
      {2, {10, 180}, {11, 189}, {17, 189}, {11, 181}},
      {3, {13, 180}, {29, 189}, {23, 189}, {29, 181}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corner);
    const pld::ScaleBarGeometry g = pld::ComputeUprightScaleBar(c.corner, 40, 200, 48, 17, 2, 6, 8, 10, 10);
    ASSERT_TRUE(g.draw);
    EXPECT_TRUE(g.upright);
    EXPECT_EQ(g.box.w, 17);
    EXPECT_EQ(g.box.h, 58);
    for (const auto& [got, want] :
         {std::pair{g.text, c.text}, {g.origin, c.origin}, {g.hEnd, c.hEnd}, {g.vEnd, c.vEnd}}) {
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
    }
    // The turned text (th wide, reading upwards over tw from its foot) and the legs lie in the
    // room, clear of each other.
    EXPECT_TRUE(InBox(g.box, {g.text.x, g.text.y - 48}, 17, 48));
    const pld::LabelBox h = pld::LineInk(g.origin, g.hEnd, 2), v = pld::LineInk(g.origin, g.vEnd, 2);
    EXPECT_TRUE(InBox(g.box, h));
    EXPECT_TRUE(InBox(g.box, v));
    EXPECT_TRUE(v.y + v.h <= g.text.y - 48 || v.y >= g.text.y);
  }
  // Long legs widen it; an unknown corner draws nothing.
  EXPECT_EQ(pld::ComputeUprightScaleBar(2, 40, 200, 48, 17, 2, 30, 8, 10, 10).box.w, 32);
  EXPECT_FALSE(pld::ComputeUprightScaleBar(5, 40, 200, 48, 17, 2, 6, 8, 10, 10).draw);
}

TEST(LabelPlacer, EachLabelWholeInsideTheWindowAndClearOfEarlierOnes) {
  using B = pld::LabelBox;
  const B out{-1, -1, -1, -1};
  const struct {
    const char* what;
    int W, H;
    std::vector<std::pair<B, int>> labels;  // place and corner, in placing order
    std::vector<B> rooms;                   // where each is drawn; `out` when left out
  } cases[] = {
      {"at their places", 200, 100, {{{5, 5, 20, 15}, 0}, {{10, 70, 60, 20}, 2}}, {{5, 5, 20, 15}, {10, 70, 60, 20}}},
      {"touching edges", 100, 40, {{{0, 0, 50, 20}, 0}, {{51, 20, 49, 20}, 3}}, {{0, 0, 50, 20}, {51, 20, 49, 20}}},
      // Labels keep a pixel between them, corners included.
      {"a pixel apart", 100, 40, {{{0, 0, 50, 20}, 0}, {{50, 0, 20, 20}, 0}}, {{0, 0, 50, 20}, {51, 0, 20, 20}}},
      {"a corner apart", 101, 41, {{{0, 0, 50, 20}, 0}, {{50, 20, 50, 20}, 3}}, {{0, 0, 50, 20}, {50, 21, 50, 20}}},
      {"pulled in from the right", 100, 40, {{{60, 0, 41, 10}, 1}}, {{59, 0, 41, 10}}},
      {"pulled in from the bottom", 100, 40, {{{0, 31, 10, 10}, 2}}, {{0, 30, 10, 10}}},
      {"pulled in from the left and the top", 100, 40, {{{-3, -2, 10, 10}, 0}}, {{0, 0, 10, 10}}},
      {"far beyond the window", 100, 40, {{{INT_MAX - 5, INT_MIN + 5, 10, 10}, 3}}, {{90, 0, 10, 10}}},
      {"wider than the window", 100, 40, {{{0, 0, 101, 10}, 0}}, {out}},
      {"higher than the window", 100, 40, {{{0, 0, 10, 41}, 0}}, {out}},
      // A label slides past the one in its way by the shortest move.
      {"up past one", 200, 100, {{{20, 70, 99, 21}, 3}, {{10, 73, 51, 18}, 2}}, {{20, 70, 99, 21}, {10, 51, 51, 18}}},
      {"down past one", 200, 60, {{{10, 13, 51, 18}, 2}, {{5, 5, 20, 17}, 0}}, {{10, 13, 51, 18}, {5, 32, 20, 17}}},
      {"up past two",
       200,
       100,
       {{{0, 80, 150, 20}, 2}, {{0, 59, 150, 20}, 2}, {{10, 85, 20, 10}, 2}},
       {{0, 80, 150, 20}, {0, 59, 150, 20}, {10, 48, 20, 10}}},
      {"right past one", 256, 40, {{{10, 13, 68, 18}, 2}, {{5, 5, 20, 17}, 0}}, {{10, 13, 68, 18}, {79, 5, 20, 17}}},
      {"left past one",
       200,
       40,
       {{{140, 13, 51, 18}, 3}, {{175, 5, 20, 17}, 1}},
       {{140, 13, 51, 18}, {119, 5, 20, 17}}},
      // A time bar pulled in across a small view, the scale bar over it, the name beside that.
      {"three in a small view",
       104,
       57,
       {{{-4, 26, 99, 22}, 3}, {{10, 30, 51, 18}, 2}, {{5, 5, 20, 17}, 0}},
       {{0, 26, 99, 22}, {10, 7, 51, 18}, {62, 5, 20, 17}}},
      // Of equal moves, the one in its column away from its corner's edge.
      {"a tie from a top corner",
       100,
       100,
       {{{40, 40, 20, 20}, 0}, {{40, 40, 20, 20}, 0}},
       {{40, 40, 20, 20}, {40, 61, 20, 20}}},
      {"a tie from a bottom corner",
       100,
       100,
       {{{40, 40, 20, 20}, 3}, {{40, 40, 20, 20}, 3}},
       {{40, 40, 20, 20}, {40, 19, 20, 20}}},
      {"no room left", 70, 40, {{{10, 13, 51, 18}, 2}, {{5, 5, 20, 17}, 0}}, {{10, 13, 51, 18}, out}},
      {"the whole window taken", 100, 40, {{{0, 0, 100, 40}, 0}, {{0, 0, 1, 1}, 0}}, {{0, 0, 100, 40}, out}},
      {"one left out takes no room", 100, 40, {{{0, 0, 120, 10}, 0}, {{0, 0, 10, 10}, 0}}, {out, {0, 0, 10, 10}}},
      {"empty", 100, 40, {{{5, 5, 0, 10}, 0}}, {out}},
      {"no window", 0, 0, {{{0, 0, 1, 1}, 0}}, {out}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pld::LabelPlacer placer(c.W, c.H);
    for (size_t i = 0; i < c.labels.size(); ++i) {
      B room = c.labels[i].first;
      const bool placed = placer.Place(room, c.labels[i].second);
      const B& want = c.rooms[i];
      ASSERT_EQ(placed, want.w >= 0) << i;
      if (!placed) continue;
      EXPECT_EQ(room.x, want.x) << i;
      EXPECT_EQ(room.y, want.y) << i;
      EXPECT_EQ(room.w, want.w) << i;
      EXPECT_EQ(room.h, want.h) << i;
    }
  }
}

TEST(LabelGeometry, ShiftMovesEveryPoint) {
  pld::ScaleBarGeometry s = pld::ComputeScaleBar(2, 200, 100, 40, 12, 2, 30, 20, 10, 10);
  const pld::ScaleBarGeometry s0 = s;
  s.Shift(-3, 7);
  for (const auto& [a, b] : {std::pair{s.text, s0.text},
                             {s.origin, s0.origin},
                             {s.hEnd, s0.hEnd},
                             {s.vEnd, s0.vEnd},
                             {pld::Point2{s.box.x, s.box.y}, pld::Point2{s0.box.x, s0.box.y}}}) {
    EXPECT_EQ(a.x, b.x - 3);
    EXPECT_EQ(a.y, b.y + 7);
  }
  pld::TimeBarGeometry t = pld::ComputeTimeBar(3, 200, 100, 40, 12, 2, 50, 10, 10, 1, 2);
  const pld::TimeBarGeometry t0 = t;
  t.Shift(4, -5);
  for (const auto& [a, b] : {std::pair{t.text, t0.text},
                             {t.start, t0.start},
                             {t.end, t0.end},
                             {t.marker, t0.marker},
                             {t.markerTop, t0.markerTop},
                             {pld::Point2{t.box.x, t.box.y}, pld::Point2{t0.box.x, t0.box.y}}}) {
    EXPECT_EQ(a.x, b.x + 4);
    EXPECT_EQ(a.y, b.y - 5);
  }
}

TEST(DecorationGeometry, ExtremeStylesStayInIntRange) {
  // Lengths and offsets a mistyped preferences record may carry; the sanitizers watch.
  const pld::ScaleBarGeometry s =
      pld::ComputeScaleBar(3, 200, 100, 40, 12, INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MAX);
  EXPECT_TRUE(s.draw);
  const pld::TimeBarGeometry t = pld::ComputeTimeBar(1, 200, 100, 40, 12, INT_MAX, INT_MAX, INT_MIN, INT_MAX, 3, 4);
  EXPECT_GT(t.end.x, t.start.x);
  EXPECT_EQ(pld::AnnotationPosition(3, 200, 100, 20, 12, INT_MIN, INT_MAX).y, 100 - 12 - (1 << 24));
  EXPECT_LT(pld::ImageToWindow(1e30f, 0, 1, 100, true), 0);
  EXPECT_GT(pld::ImageToWindow(-1e30f, 0, 1, 100, true), 0);
}

TEST(Annotation, PositionByCorner) {
  const struct {
    int corner;
    pld::Point2 p;
  } cases[] = {{0, {5, 6}}, {1, {175, 6}}, {2, {5, 82}}, {3, {175, 82}}, {7, {0, 0}}};
  for (const auto& c : cases) {
    const pld::Point2 p = pld::AnnotationPosition(c.corner, 200, 100, 20, 12, 5, 6);
    EXPECT_EQ(p.x, c.p.x) << c.corner;
    EXPECT_EQ(p.y, c.p.y) << c.corner;
  }
}

}  // namespace
