/*
 * Tests pld_WindowGeometry, which views one shared pld_ViewGeometry through a window's horizontal,
 * vertical and depth image axes. Each test copies SampleGeometry and wraps it with View for XY, XZ
 * or YZ. It then calls scrolling, depth stepping, pixel conversion, SetCut or CenterOn on the
 * wrapper and reads the result back from the underlying geometry. The tests rely on the wrapper
 * writing through to the geometry it was built over. They also check that every member other than
 * the one that should move stays as it was.
 */
#include "base/window_geometry.h"

#include "view_geometry_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using pld::pld_ViewGeometry;
using pld::pld_WindowGeometry;
using V = qub::Vector3d<float>;

using pldtest::SampleGeometry;

// Compares the boxes, the cut and the steps member by member. Neither reversed nor scale is
// compared, so callers keep those equal on both sides by copying the geometry.
void ExpectSame(const pld_ViewGeometry& a, const pld_ViewGeometry& b) {
  EXPECT_EQ(a.imageBox.offset, b.imageBox.offset);
  EXPECT_EQ(a.imageBox.size, b.imageBox.size);
  EXPECT_EQ(a.visibleBox.offset, b.visibleBox.offset);
  EXPECT_EQ(a.visibleBox.size, b.visibleBox.size);
  EXPECT_EQ(a.cut, b.cut);
  EXPECT_EQ(a.scrollStep, b.scrollStep);
  EXPECT_EQ(a.depthStep, b.depthStep);
}

enum Window { XY, XZ, YZ };
// Image axes are numbered x=0, y=1, z=2. XZ shows x across and z down, with y as depth. YZ shows z
// across and y down, with x as depth.
const int kAxes[3][3] = {{0, 1, 2}, {0, 2, 1}, {2, 1, 0}};  // horizontal, vertical, depth

// The geometry is taken by non-const reference, and every call made on the returned window changes
// the caller's g.
pld_WindowGeometry View(pld_ViewGeometry& g, Window w) { return {g, kAxes[w][0], kAxes[w][1], kAxes[w][2]}; }

enum Key { Left, Right, Up, Down, PageUp, PageDown };

TEST(WindowGeometry, KeyStepsStayInsideTheImageAlongTheWindowsAxes) {
  // start and expected: the component that the key moves, in micrometres of its image axis.
  const struct {
    const char* what;
    Window window;
    Key key;
    float start, expected;
    bool moved;
  } cases[] = {
      {"XY left", XY, Left, 60, 50, true},
      {"XY left stops at the image's start", XY, Left, 15, 10, true},
      {"XY left at the image's start", XY, Left, 10, 10, false},
      {"XY right", XY, Right, 60, 70, true},
      {"XY right stops where the view meets the image's end", XY, Right, 155, 160, true},
      {"XY right there", XY, Right, 160, 160, false},
      {"XY up", XY, Up, 70, 62, true},
      {"XY down at the end of y", XY, Down, 140, 140, false},
      {"XY page up", XY, PageUp, 50, 48, true},
      {"XY page up stops at the first voxel's centre", XY, PageUp, 32, 31, true},
      {"XY page up there", XY, PageUp, 31, 31, false},
      {"XY page down stops at the last voxel's centre", XY, PageDown, 68.5f, 69, true},
      {"XZ right scrolls x", XZ, Right, 60, 70, true},
      {"XZ up scrolls z", XZ, Up, 40, 38, true},
      {"XZ down stops at the end of z", XZ, Down, 59, 60, true},
      {"XZ page up steps y", XZ, PageUp, 90, 89.5f, true},
      {"XZ page down stops at the last y centre", XZ, PageDown, 179.6f, 179.75f, true},
      {"YZ left scrolls z", YZ, Left, 31, 30, true},
      {"YZ right at the end of z", YZ, Right, 60, 60, false},
      {"YZ down scrolls y", YZ, Down, 70, 78, true},
      {"YZ page up stops at the first x centre", YZ, PageUp, 10.7f, 10.5f, true},
      {"YZ page down steps x", YZ, PageDown, 100, 101, true},
      {"YZ page down at the last x centre", YZ, PageDown, 209.5f, 209.5f, false},
  };
  // Mirrored axes show the picture the other way round; the keys move the same image components.
  for (const bool reversed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (reversed ? ", axes reversed" : ""));
      pld_ViewGeometry g = SampleGeometry();
      // Every image axis is mirrored or none is, so each row is also checked with the picture
      // drawn the other way round.
      for (bool& r : g.reversed) r = reversed;
      const int* axes = kAxes[c.window];
      // Returns a reference, so the same lambda sets the start value and reads the result. Page
      // keys change the cut on the window's depth axis. Left and Right change the visible offset
      // on its horizontal axis, and Up and Down change it on the vertical axis. For example, "XZ
      // page up" touches cut y (kAxes[XZ][2] = 1), which goes from 90 to 89.5.
      const auto field = [&](pld_ViewGeometry& geometry) -> float& {
        if (c.key == PageUp || c.key == PageDown) return pld::Axis(geometry.cut, axes[2]);
        return pld::Axis(geometry.visibleBox.offset, axes[c.key == Left || c.key == Right ? 0 : 1]);
      };
      field(g) = c.start;
      // The copy is taken after the start is set, so it differs from the result only in the
      // component the key moves.
      pld_ViewGeometry expected = g;
      field(expected) = c.expected;

      pld_WindowGeometry view = View(g, c.window);
      bool moved = false;
      switch (c.key) {
        case Left:
          moved = view.Scroll(pld::pld_HORIZONTAL, -1);
          break;
        case Right:
          moved = view.Scroll(pld::pld_HORIZONTAL, 1);
          break;
        case Up:
          moved = view.Scroll(pld::pld_VERTICAL, -1);
          break;
        case Down:
          moved = view.Scroll(pld::pld_VERTICAL, 1);
          break;
        case PageUp:
          moved = view.StepDepth(-1);
          break;
        case PageDown:
          moved = view.StepDepth(1);
          break;
      }
      EXPECT_EQ(moved, c.moved);
      EXPECT_FLOAT_EQ(field(g), c.expected);
      // Overwrites the moved component so that ExpectSame checks only that nothing else changed.
      field(g) = c.expected;  // the rest must be untouched
      ExpectSame(g, expected);
    }
  }
}

TEST(WindowGeometry, PixelsAndMicrometresFollowTheWindowsAxesAndMirroring) {
  const struct {
    const char* what;
    Window window;
    pld::pld_WindowAxis axis;
    bool reversed;
    int pos, len;
    float micrometres;  // of pixel pos
    int cutPixel;       // where the cut point is drawn
  } cases[] = {
      {"XY horizontal is x", XY, pld::pld_HORIZONTAL, false, 0, 100, 60, 80},
      {"XY horizontal mirrored", XY, pld::pld_HORIZONTAL, true, 99, 100, 60, 19},
      {"XZ vertical is z", XZ, pld::pld_VERTICAL, false, 4, 40, 41, 40},
      {"XZ vertical mirrored", XZ, pld::pld_VERTICAL, true, 4, 40, 48.75f, -1},
      {"YZ horizontal is z", YZ, pld::pld_HORIZONTAL, false, 8, 40, 42, 40},
      {"YZ vertical is y", YZ, pld::pld_VERTICAL, false, 30, 120, 80, 60},
      {"YZ vertical mirrored", YZ, pld::pld_VERTICAL, true, 30, 120, 99.6666667f, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pld_ViewGeometry g = SampleGeometry();
    // Maps the window axis to an image axis, e.g. XZ vertical is kAxes[1][1] = 2, which is z. Only
    // that one axis is mirrored.
    const int axis = kAxes[c.window][c.axis];
    g.reversed[axis] = c.reversed;
    const pld_WindowGeometry view = View(g, c.window);
    EXPECT_EQ(view.ImageAxis(c.axis), axis);
    EXPECT_FLOAT_EQ(view.Scale(c.axis), pld::Axis(g.scale, axis));
    EXPECT_FLOAT_EQ(view.WindowToImage(c.axis, c.pos, c.len), c.micrometres);
    // A cutPixel of -1 is the value checked when the cut lies outside the drawn length. In the
    // mirrored XY row the cut is drawn at 19 = 99 − 80, because pixel 99 takes the place of pixel
    // 0.
    EXPECT_EQ(view.CutToWindow(c.axis, c.len), c.cutPixel);
    // The pixel drawn for a point inside the view reads back as that point, to within a pixel.
    if (c.cutPixel >= 0) {
      // The tolerance 1 / Scale is one pixel expressed in micrometres.
      EXPECT_NEAR(view.WindowToImage(c.axis, c.cutPixel, c.len), pld::Axis(g.cut, axis), 1 / view.Scale(c.axis));
    }
  }
  pld_ViewGeometry g = SampleGeometry();
  EXPECT_EQ(View(g, YZ).ZoomedLength(pld::pld_HORIZONTAL), 160);  // 40 um of z at 4 pixels
  // The vertical length is checked against the same geometry, with y as YZ's vertical axis.
  EXPECT_EQ(View(g, YZ).ZoomedLength(pld::pld_VERTICAL), 480);
}

// A fresh window is built over g for each call. SetCut runs first, and CenterOn then moves the
// visible offset without resizing the visible box.
TEST(WindowGeometry, CutAndCentringAreKeptInsideTheImage) {
  const struct {
    const char* what;
    Window window;
    float h, v;
    V cut, visibleOffset;
  } cases[] = {
      {"XY inside", XY, 12, 100, {12, 100, 50}, {10, 80, 40}},
      {"XZ beyond both ends", XZ, -5, 500, {10, 90, 70}, {10, 70, 60}},
      {"YZ z and y", YZ, 1000, 21, {100, 21, 70}, {60, 20, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pld_ViewGeometry g = SampleGeometry();
    View(g, c.window).SetCut(c.h, c.v);
    // Out-of-range window positions are clamped into the image. In the XZ row, h = -5 gives x = 10
    // and v = 500 gives z = 70.
    EXPECT_EQ(g.cut, c.cut);
    View(g, c.window).CenterOn(c.h, c.v);
    EXPECT_EQ(g.visibleBox.offset, c.visibleOffset);
    EXPECT_EQ(g.visibleBox.size, SampleGeometry().visibleBox.size);
  }
}

}  // namespace
