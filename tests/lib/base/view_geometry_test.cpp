/*
 * Checks pld_ViewGeometry's own changes on the sample geometry: resizing the visible box, point
 * and cut tests against the image and visible boxes, zoom applied to the base scale, and toggling
 * an axis's reversal.
 */
#include "base/view_geometry.h"

#include "view_geometry_fixture.h"

#include <gtest/gtest.h>

namespace {

using pld::pld_ViewGeometry;
using V = qub::Vector3d<float>;

using pldtest::SampleGeometry;

TEST(ViewGeometryChanges, ResizedVisibleBoxKeepsItsCentreInsideTheImage) {
  const struct {
    const char* what;
    V size, offset;
  } cases[] = {
      {"smaller about the same centre", {30, 20, 6}, {70, 80, 42}},
      {"larger, pushed back from the start", {150, 150, 30}, {10, 20, 30}},
      {"larger than the image: the start wins", {300, 200, 50}, {10, 20, 30}},
  };
  // For the first case the old box from (60, 70, 40) of size (50, 40, 10) centres on (85, 90, 45);
  // half the new size back from there gives (70, 80, 42).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pld_ViewGeometry g = SampleGeometry();
    g.ResizeVisible(c.size);
    EXPECT_EQ(g.visibleBox.size, c.size);
    EXPECT_EQ(g.visibleBox.offset, c.offset);
    EXPECT_EQ(g.scrollStep, c.size * 0.2f);
  }
  pld_ViewGeometry g = SampleGeometry();
  g.visibleBox.offset = {190, 150, 60};  // at the far end
  g.ResizeVisible({40, 40, 20});
  // The kept centre would put the box at (195, 150, 55); its end would then pass the image end
  // (210, 180, 70), so it is pulled back to end there.
  EXPECT_EQ(g.visibleBox.offset, V(170, 140, 50));
}

TEST(ViewGeometryChanges, InsideTheImageIsOpenVisibleIsClosed) {
  const pld_ViewGeometry g = SampleGeometry();
  EXPECT_TRUE(g.InsideImage({10.5f, 179.5f, 50}));
  EXPECT_FALSE(g.InsideImage({10, 90, 50}));   // on the start
  EXPECT_FALSE(g.InsideImage({100, 90, 70}));  // on the end of z
  EXPECT_FALSE(g.InsideImage({100, -90, 50}));
  EXPECT_EQ(g.ImageCentre(), V(110, 100, 50));
  EXPECT_TRUE(g.CutVisible());
  for (const V& cut : {V(60, 70, 40), V(110, 110, 50)}) {  // both corners of the visible box
    pld_ViewGeometry at = g;
    at.cut = cut;
    EXPECT_TRUE(at.CutVisible());
  }
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    pld_ViewGeometry out = g;
    pld::Axis(out.cut, axis) += 100;
    EXPECT_FALSE(out.CutVisible());
  }
}

TEST(ViewGeometryChanges, ZoomAndReversal) {
  pld_ViewGeometry g;
  g.baseScale = {2, 3, 6};
  g.zoom = -2;
  g.ApplyZoom();
  // Zoom -2 divides the base scale by 3 and zoom 3 multiplies it by 4.
  EXPECT_EQ(g.scale, V(2.f / 3, 1, 2));
  g.zoom = 3;
  g.ApplyZoom();
  EXPECT_EQ(g.scale, V(8, 12, 24));

  EXPECT_TRUE(g.ToggleReversed(1));
  EXPECT_FALSE(g.reversed[0] || g.reversed[2]);
  EXPECT_FALSE(g.ToggleReversed(1));
  EXPECT_FALSE(g.ToggleReversed(3));
  EXPECT_FALSE(g.ToggleReversed(-1));
  EXPECT_FALSE(g.reversed[0] || g.reversed[1] || g.reversed[2]);
}

}  // namespace
