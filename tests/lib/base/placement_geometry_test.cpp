#include "base/placement_geometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using pld::RectBeside;
using pld::ScreenRect;
using pld::SharedArea;

long long Cover(const ScreenRect& r, const std::vector<ScreenRect>& keep) {
  long long c = 0;
  for (const ScreenRect& k : keep) c += SharedArea(r, k);
  return c;
}

bool Inside(const ScreenRect& r, const ScreenRect& area) {
  return r.x >= area.x && r.y >= area.y && r.Right() <= area.Right() && r.Bottom() <= area.Bottom();
}

// A 1366 x 768 screen whose work area leaves a 24-pixel panel at the top.
const ScreenRect kSmall{0, 24, 1366, 744};

TEST(PlacementGeometry, SharedAreaOfTouchingOverlappingAndApartRectangles) {
  const ScreenRect a{10, 10, 100, 50};
  EXPECT_EQ(SharedArea(a, a), 5000);
  EXPECT_EQ(SharedArea(a, {110, 10, 20, 20}), 0);  // touching at the right edge
  EXPECT_EQ(SharedArea(a, {100, 50, 40, 40}), 10 * 10);
  EXPECT_EQ(SharedArea(a, {300, 300, 5, 5}), 0);
}

// A dialog of 300 x 470 beside the viewer whose preview it drives, on the small screen.
TEST(PlacementGeometry, DialogGoesBesideItsViewerInsideTheWorkArea) {
  const struct {
    const char* what;
    ScreenRect viewer;
    ScreenRect placed;
  } cases[] = {
      {"room on the right: there, top edges aligned", {100, 60, 600, 500}, {700, 60, 300, 470}},
      {"viewer low on the screen: moved up only as far as needed", {100, 400, 600, 368}, {700, 298, 300, 470}},
      {"viewer at the right edge: on its left", {700, 60, 666, 500}, {400, 60, 300, 470}},
      {"viewer as wide as the screen, room below", {0, 24, 1366, 250}, {1066, 274, 300, 470}},
      {"viewer as wide as the screen, room above", {0, 518, 1366, 250}, {1066, 48, 300, 470}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenRect r = RectBeside(300, 470, {c.viewer}, kSmall, c.viewer.Right(), c.viewer.y);
    EXPECT_EQ(r, c.placed) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    EXPECT_TRUE(Inside(r, kSmall));
    EXPECT_EQ(Cover(r, {c.viewer}), 0);
  }
}

TEST(PlacementGeometry, WithoutRoomItCoversTheLeastThatTheScreenAllows) {
  // The viewer fills the screen but a 100-pixel column on the right and a 60-pixel band below:
  // the dialog covers 200 columns of it, from the top (as near to the wished spot as possible).
  const ScreenRect viewer{0, 24, 1266, 684};
  const ScreenRect r = RectBeside(300, 470, {viewer}, kSmall, viewer.Right(), viewer.y);
  EXPECT_EQ(r, (ScreenRect{1066, 298, 300, 470}));
  EXPECT_EQ(Cover(r, {viewer}), 200LL * (708 - 298));
  // Larger than the work area: shrunk to it.
  EXPECT_EQ(RectBeside(2000, 900, {viewer}, kSmall, 0, 0), kSmall);
}

// The info frame (320 x 190) wants the bottom-right corner of the XY view, which covers no view
// when it fits; the three views of a viewer tall enough to reach the bottom of the small screen.
TEST(PlacementGeometry, InfoFrameKeepsTheCornerWhereItFitsElseCoversNoView) {
  const auto views = [](int x, int y, int w, int h, int d) {
    return std::vector<ScreenRect>{{x, y, w, h}, {x, y + h, w, d}, {x + w, y, d, h}};  // XY, XZ, YZ
  };
  const struct {
    const char* what;
    std::vector<ScreenRect> views;
    ScreenRect placed;
  } cases[] = {
      {"room at the corner", views(50, 80, 400, 300, 60), {450, 380, 320, 190}},
      {"corner below the screen: beside the YZ view", views(50, 80, 600, 560, 100), {750, 578, 320, 190}},
      {"no room right of the views: left of them", views(380, 60, 800, 540, 150), {60, 578, 320, 190}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenRect& xy = c.views[0];
    const ScreenRect r = RectBeside(320, 190, c.views, kSmall, xy.Right(), xy.Bottom());
    EXPECT_EQ(r, c.placed) << r.x << "," << r.y;
    EXPECT_TRUE(Inside(r, kSmall));
    EXPECT_EQ(Cover(r, c.views), 0);
  }
}

// On a small area every place is tried: nothing covers less than what RectBeside picks, and of
// equal cover nothing lies nearer to the wished corner.
TEST(PlacementGeometry, NoPlaceCoversLessThanTheOneChosen) {
  const ScreenRect area{3, 5, 70, 50};
  const struct {
    int w, h;
    std::vector<ScreenRect> keep;
    int px, py;
  } cases[] = {
      {20, 15, {{10, 10, 50, 30}}, 60, 10},
      {30, 30, {{3, 5, 60, 45}}, 63, 5},
      {25, 20, {{20, 5, 30, 20}, {20, 25, 30, 10}, {50, 5, 8, 20}}, 50, 25},
      {40, 45, {{10, 10, 20, 20}, {45, 30, 25, 20}}, 30, 30},
      {70, 10, {{3, 20, 70, 20}}, 0, 0},
  };
  for (const auto& c : cases) {
    const ScreenRect r = RectBeside(c.w, c.h, c.keep, area, c.px, c.py);
    ASSERT_TRUE(Inside(r, area));
    long long least = LLONG_MAX, nearest = LLONG_MAX;
    for (int x = area.x; x + c.w <= area.Right(); ++x) {
      for (int y = area.y; y + c.h <= area.Bottom(); ++y) {
        const long long cover = Cover({x, y, c.w, c.h}, c.keep);
        const long long d = 1LL * (x - c.px) * (x - c.px) + 1LL * (y - c.py) * (y - c.py);
        if (cover < least || (cover == least && d < nearest)) {
          least = cover;
          nearest = d;
        }
      }
    }
    EXPECT_EQ(Cover(r, c.keep), least) << c.w << "x" << c.h;
    EXPECT_EQ(1LL * (r.x - c.px) * (r.x - c.px) + 1LL * (r.y - c.py) * (r.y - c.py), nearest) << c.w << "x" << c.h;
  }
}

}  // namespace
