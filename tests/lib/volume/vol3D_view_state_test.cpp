/*
 * Tests the volume view's state and its pure helpers without a GL context: reset defaults, key
 * steps with clamping, the trackball mapping, drag handling, view directions, the projection and
 * slice grid, and where label surfaces sit relative to the volume texture. Drags follow a fixed
 * order. LeftDown or RightDown starts one, Motion updates it, and only PrepareFrame folds a
 * pending rotation into a matrix. planeMode decides whether drags act on the model and camera or
 * on the clip plane.
 */
#include "volume/vol3D_view_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/isosurface_builder.h"

namespace {

using pld::vol3D_ViewState;
using Key = vol3D_ViewState::Key;

// In a column-major 4x4, the diagonal elements 0, 5, 10 and 15 are exactly those with i % 5 == 0.
void ExpectIdentity(const float m[16]) {
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], i % 5 == 0 ? 1.f : 0.f) << "element " << i;
}

TEST(VolumeViewState, DefaultsAndReset) {
  // Each field is first pushed away from its default, so every expectation below shows that
  // ResetView restores it.
  vol3D_ViewState v;
  v.numSlices = 3;
  v.eyeZ = 2;
  v.clipPlane[3] = 0.2;
  v.planeMode = true;
  v.showBox = false;
  v.background[1] = 1;
  v.modelMatrix[1] = 0.5f;
  v.pendingRotation = 2;
  v.leftDragging = true;
  v.ResetView();
  EXPECT_EQ(v.numSlices, 100);
  EXPECT_EQ(v.intensity, 0.5f);
  EXPECT_EQ(v.threshold, 0.5f);
  EXPECT_EQ(v.eyeZ, -5.f);
  EXPECT_EQ(v.clipPlane[3], 1.0);
  EXPECT_FALSE(v.planeMode || v.leftDragging || v.rightDragging);
  EXPECT_TRUE(v.showBox && v.showPlane);
  EXPECT_EQ(v.background[1], 0.f);
  EXPECT_EQ(v.pendingRotation, 0);
  ExpectIdentity(v.modelMatrix);
  ExpectIdentity(v.planeMatrix);
}

TEST(VolumeViewState, KeysClampSlicesIntensityAndThreshold) {
  vol3D_ViewState v;
  // Ten presses of 10 take the default 100 slices to 0, and the eleventh shows the clamp at 0
  // while OnKey still reports the key as handled.
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(v.OnKey(Key::Minus));
  EXPECT_EQ(v.numSlices, 0);
  v.OnKey(Key::Plus);
  EXPECT_EQ(v.numSlices, 10);
  // Intensity climbs from 0.5 to 1 in 16 presses, so Up steps by 1/32. Threshold needs 16 Left
  // presses to reach 0, and the 17th checks the clamp.
  for (int i = 0; i < 16; ++i) v.OnKey(Key::Up);
  EXPECT_EQ(v.intensity, 1.0f);
  v.OnKey(Key::Up);
  EXPECT_EQ(v.intensity, 1.0f);
  for (int i = 0; i < 17; ++i) v.OnKey(Key::Left);
  EXPECT_EQ(v.threshold, 0.0f);
  v.OnKey(Key::Right);
  EXPECT_EQ(v.threshold, 1.0f / 32);
  // From 1, 32 Down presses already reach 0. The remaining 8 check the clamp.
  for (int i = 0; i < 40; ++i) v.OnKey(Key::Down);
  EXPECT_EQ(v.intensity, 0.0f);
  v.OnKey(Key::Space);
  EXPECT_TRUE(v.planeMode);
  EXPECT_FALSE(v.OnKey(Key::Other));
  EXPECT_FALSE(v.OnKey(Key::Escape));  // the window's business
}

TEST(VolumeViewState, TrackballVectors) {
  float t[3];
  // The viewport centre maps to the pole of the unit sphere. The top-left corner maps onto the
  // rim, with x growing to the right and y growing upwards against the pixel rows.
  pld::vol3D_TrackballVector(200, 200, 400, 400, t);
  EXPECT_FLOAT_EQ(t[0], 0);
  EXPECT_FLOAT_EQ(t[1], 0);
  EXPECT_FLOAT_EQ(t[2], 1);
  pld::vol3D_TrackballVector(0, 0, 400, 400, t);
  EXPECT_NEAR(t[0], -0.70710678, 1e-6);
  EXPECT_NEAR(t[1], 0.70710678, 1e-6);
  EXPECT_NEAR(t[2], 0, 1e-6);
  pld::vol3D_TrackballVector(5, 5, 0, 0, t);  // no viewport yet: no division by zero
  EXPECT_EQ(t[2], 1.f);
}

TEST(VolumeViewState, LeftDragRotatesTheModelAboutTheScreenAxis) {
  vol3D_ViewState v;
  v.viewportWidth = v.viewportHeight = 400;
  // pendingRotation 1 marks a model rotation. In plane mode the same press gives 2, as checked
  // further down.
  v.LeftDown(200, 200);
  EXPECT_EQ(v.pendingRotation, 1);
  // A purely horizontal drag must give an axis along y alone. Its length of 0.57735 shows that the
  // stored axis need not be a unit vector.
  EXPECT_TRUE(v.Motion(300, 200));
  EXPECT_NEAR(v.modelAngle, 54.52, 0.01);
  EXPECT_NEAR(v.modelAxis[0], 0, 1e-6);
  EXPECT_NEAR(v.modelAxis[1], 0.57735, 1e-5);
  EXPECT_NEAR(v.modelAxis[2], 0, 1e-6);
  v.PrepareFrame();
  // About +y: the model's x axis turns towards -z.
  EXPECT_NEAR(v.modelMatrix[0], std::cos(54.52 * M_PI / 180), 1e-4);
  EXPECT_NEAR(v.modelMatrix[2], -std::sin(54.52 * M_PI / 180), 1e-4);
  // LeftUp clears both the pending rotation and the angle, so a later PrepareFrame must leave the
  // model matrix exactly as it was.
  v.LeftUp();
  EXPECT_EQ(v.pendingRotation, 0);
  EXPECT_EQ(v.modelAngle, 0.f);
  float before[16];
  std::copy(v.modelMatrix, v.modelMatrix + 16, before);
  v.PrepareFrame();
  EXPECT_TRUE(std::equal(before, before + 16, v.modelMatrix));

  vol3D_ViewState click;
  click.viewportWidth = click.viewportHeight = 400;
  // A click without motion leaves a rotation of 0 degrees pending. Applying it twice must still
  // give the identity and not corrupt the matrix.
  click.LeftDown(120, 80);  // a click without motion: a rotation of 0 degrees
  click.PrepareFrame();
  click.PrepareFrame();
  ExpectIdentity(click.modelMatrix);
}

TEST(VolumeViewState, PlaneModeRotatesAndMovesOnlyThePlane) {
  vol3D_ViewState v;
  v.viewportWidth = v.viewportHeight = 400;
  v.OnKey(Key::Space);
  // Here 100 pixels of right drag on a 400-pixel viewport move the plane distance from 1 to 0. Out
  // of plane mode, the same 100 pixels move eyeZ from -5 to -4.
  v.RightDown(100);
  v.Motion(0, 200);  // 100 pixels down
  EXPECT_NEAR(v.clipPlane[3], 0.0, 1e-6);
  EXPECT_EQ(v.eyeZ, -5.f);
  v.RightUp();
  v.OnKey(Key::Space);
  v.RightDown(0);
  v.Motion(0, 100);
  EXPECT_FLOAT_EQ(v.eyeZ, -4.f);
  v.Motion(0, 100);
  // Leaving the window ends the drag, so a button release the window never sees cannot leave it
  // stuck.
  v.Leave();
  EXPECT_FALSE(v.rightDragging);

  vol3D_ViewState p;
  p.viewportWidth = p.viewportHeight = 400;
  p.planeMode = true;
  // In plane mode a left drag turns only planeMatrix. clipPlane's normal is then the negated first
  // column of that matrix.
  p.LeftDown(200, 200);
  EXPECT_EQ(p.pendingRotation, 2);
  p.Motion(300, 200);
  const auto f = p.PrepareFrame();
  ExpectIdentity(p.modelMatrix);
  EXPECT_LT(p.planeMatrix[0], 0.9f);  // the normal turned
  EXPECT_DOUBLE_EQ(p.clipPlane[0], -double(p.planeMatrix[0]));
  // Corners lie in the plane n.p = d.
  for (const auto& c : f.corners)
    EXPECT_NEAR(c[0] * p.planeMatrix[0] + c[1] * p.planeMatrix[1] + c[2] * p.planeMatrix[2], p.clipPlane[3], 1e-5);
}

TEST(VolumeViewState, ViewDirectionsAndFrameMatrices) {
  struct Case {
    float dir[3], up[3];
  } cases[] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}}, {{0, 0, -1}, {0, 1, 0}}};
  for (const auto& c : cases) {
    vol3D_ViewState v;
    v.clipPlane[3] = 0.3;
    // SetViewDirection keeps the plane's distance but resets its orientation to identity.
    v.SetViewDirection(-5, c.dir, c.up);
    EXPECT_EQ(v.eyeZ, -5.f);
    EXPECT_EQ(v.clipPlane[3], 0.3);
    ExpectIdentity(v.planeMatrix);
    const auto f = v.PrepareFrame();
    // The view direction goes away from the camera (-z in eye space), up goes up.
    float eyeDir[3] = {}, eyeUp[3] = {};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        // modelview is column-major, so element 4k+r is row r, column k. This sum applies the
        // upper 3x3 block to dir and up.
        eyeDir[r] += f.modelview[4 * k + r] * c.dir[k];
        eyeUp[r] += f.modelview[4 * k + r] * c.up[k];
      }
    EXPECT_NEAR(eyeDir[2], -1, 1e-6);
    EXPECT_NEAR(eyeUp[1], 1, 1e-6);
    // The camera distance eyeZ becomes the z translation of the modelview.
    EXPECT_EQ(f.modelview[14], -5.f);
    // The inverse takes the rotation back.
    float prod[16];
    pld::vol3D_MultiplyMatrix(f.inverse, v.modelMatrix, prod);
    ExpectIdentity(prod);
  }
}

TEST(VolumeViewState, ProjectionAndSliceGrid) {
  double p[16];
  // p[11] of -1 marks a perspective matrix, and p[0] is p[5] divided by the width/height ratio.
  pld::vol3D_ProjectionMatrix(800, 600, p);
  EXPECT_NEAR(p[5], 2.7474774, 1e-6);
  EXPECT_DOUBLE_EQ(p[0], p[5] / (800.0 / 600.0));
  EXPECT_DOUBLE_EQ(p[10], -1.0040080160320641);
  EXPECT_DOUBLE_EQ(p[14], -0.20040080160320642);
  EXPECT_EQ(p[11], -1.0);
  // A zero-sized viewport must still give finite values rather than dividing by a zero height.
  pld::vol3D_ProjectionMatrix(0, 0, p);
  EXPECT_TRUE(std::isfinite(p[0]));
  float g[64][3];
  // The grid holds 8 x 8 points, giving the 7 x 7 quads the slice culling counts, and point 27
  // lies near the middle.
  pld::vol3D_SliceGrid(g);
  EXPECT_NEAR(g[0][0], -1.1547f, 1e-4);
  EXPECT_NEAR(g[0][2], 0.4226f, 1e-4);
  EXPECT_NEAR(g[63][1], 1.1547f, 1e-4);
  EXPECT_NEAR(g[27][2], 0.0204f, 1e-3);  // near the centre
}

// A label surface must lie on the volume drawn from the same frame: every mesh vertex of an
// asymmetric object in an anisotropic frame maps, through the volume's texture transform, to the
// point halfway between a texel of the object and a neighbouring texel without it.
TEST(VolumeViewState, LabelSurfacesSitOnTheirVolume) {
  const size_t nx = 9, ny = 6, nz = 5;
  const qub::Vector3d<float> res(1.f, 1.5f, 0.5f);
  std::vector<unsigned short> labels(nx * ny * nz, 0);
  auto at = [&](size_t x, size_t y, size_t z) -> unsigned short& { return labels[(z * ny + y) * nx + x]; };
  // The L and its post make the object asymmetric along every axis. In a frame with three
  // different resolutions, any swapped, flipped or misscaled axis would then move vertices off the
  // volume's boundary.
  for (size_t x = 1; x < 6; ++x) at(x, 1, 1) = 1;  // an L: a bar along x ...
  for (size_t y = 1; y < 5; ++y) at(1, y, 1) = 1;  // ... and one along y (memory rows)
  at(1, 1, 2) = at(1, 1, 3) = 1;                   // ... and a post along z
  // Texels per the volume hand-over: voxel (x, y, z) at texel (x + 1, ny - y, z + 1).
  const size_t X = nx + 2, Y = ny + 2, Z = nz + 2;
  std::vector<unsigned char> texel(X * Y * Z, 0);
  for (size_t z = 0; z < nz; ++z)
    for (size_t y = 0; y < ny; ++y)
      for (size_t x = 0; x < nx; ++x)
        if (at(x, y, z)) texel[((z + 1) * Y + (ny - y)) * X + (x + 1)] = 1;

  const auto place = pld::vol3D_PlaceSurfaces({nx, ny, nz}, res);
  const auto aspect = pld::vol3D_VolumeAspect({nx, ny, nz}, res);
  pld::vol3D_IsosurfaceBuilder b;
  b.Build(labels.data(), {{1, 0}}, nx, ny, nz, place.voxel[0], place.voxel[1], place.voxel[2]);
  const auto& m = b.GetMeshes()[0];
  ASSERT_GT(m.vertexCount, 0u);
  const size_t dims[3] = {X, Y, Z};
  for (size_t i = 0; i < m.vertexCount; ++i) {
    const qub::Vector3d<float> p(m.vertices[3 * i] + place.translation.x, m.vertices[3 * i + 1] + place.translation.y,
                                 m.vertices[3 * i + 2] + place.translation.z);
    const auto t = pld::vol3D_TextureCoordinate(aspect, p);
    const float tc[3] = {t.x, t.y, t.z};
    long lo[3], hi[3];
    int halves = 0;
    for (int a = 0; a < 3; ++a) {
      // At a texel centre, u is a whole number. A surface vertex between two texels must be
      // half-integer on exactly one axis and whole on the other two.
      const float u = tc[a] * float(dims[a]) - 0.5f;  // in texel-centre units
      const float r = std::round(u * 2) / 2;
      ASSERT_NEAR(u, r, 1e-3) << "vertex " << i << " axis " << a;
      lo[a] = long(std::floor(r));
      hi[a] = long(std::ceil(r));
      halves += lo[a] != hi[a];
    }
    ASSERT_EQ(halves, 1) << "vertex " << i << " lies halfway between two texel centres";
    const auto inside = [&](const long c[3]) { return texel[(size_t(c[2]) * Y + size_t(c[1])) * X + size_t(c[0])]; };
    // The two texels that the vertex lies between must differ, one inside the object and one
    // outside it.
    EXPECT_NE(inside(lo), inside(hi)) << "vertex " << i << " separates the object from its outside";
  }
}

TEST(VolumeViewState, PlacementOfTheSpecimenSizes) {
  const auto p = pld::vol3D_PlaceSurfaces({64, 64, 32}, {2, 2, 0.5f});
  // The first voxel centre sits half a voxel inside the -0.5 face in x and the -1 face in z.
  EXPECT_EQ(p.voxel[0], 0.015625f);
  EXPECT_EQ(p.voxel[2], 0.0625f);
  EXPECT_FLOAT_EQ(p.translation.x, -0.5f + 0.015625f / 2);
  EXPECT_FLOAT_EQ(p.translation.z, -1.f + 0.0625f / 2);
  // A zero dimension gives a voxel size of 0, and a zero resolution gives an aspect of 0 on that
  // axis, rather than a division by zero.
  const auto none = pld::vol3D_PlaceSurfaces({0, 4, 4}, {1, 1, 1});
  EXPECT_EQ(none.voxel[0], 0.f);
  EXPECT_EQ(pld::vol3D_VolumeAspect({4, 4, 4}, {0, 1, 1}).x, 0.f);
}

}  // namespace
