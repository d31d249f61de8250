/*
 * Checks the three labeled autofocus projections. Each collapses a label volume along one axis
 * into a plane that holds, for each ray, the largest label that takes part. A label takes part
 * when no mask is given, or when the mask has a true entry at that label's index. With boundaries
 * set, only pixels on the outline of each projected region are kept. Fixed volumes pin down exact
 * planes, Reference recomputes both rules by brute force on random volumes, and a last test checks
 * output size, offset and resolution for two label-image types.
 */
#include <qub/autofocus.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using qub::Image3d;
using qub::LabeledImage3d;
using Labels = LabeledImage3d<unsigned short, unsigned char>;
using V3f = qub::Vector3d<float>;
using V3s = qub::Vector3d<size_t>;
using Plane = std::vector<unsigned short>;

// Axis values index kAxisName, so the enum and the names must stay in the same order.
enum Axis { kXY, kXZ, kYZ };
const char* const kAxisName[] = {"XY", "XZ", "YZ"};

template <class O>
void Project(Axis axis, const LabeledImage3d<unsigned short, O>& src, Image3d<unsigned short>& out,
             const std::vector<bool>* mask, bool boundaries) {
  switch (axis) {
    case kXY:
      qub::Get_Labeled_AF_XY(src, out, mask, boundaries);
      break;
    case kXZ:
      qub::Get_Labeled_AF_XZ(src, out, mask, boundaries);
      break;
    case kYZ:
      qub::Get_Labeled_AF_YZ(src, out, mask, boundaries);
      break;
  }
}

// Writes values by linear index, x fastest, then y, then z, which is the row layout kVolume and
// the other literals follow; the caller gives one value per voxel of size.
Labels MakeLabels(V3s size, const Plane& values) {
  Labels img;
  img.MakeRoom(size);
  for (size_t i = 0; i < values.size(); ++i) img.SetVoxel(i, values[i]);
  return img;
}

// Copies the whole output in storage order, so one EXPECT_EQ compares an entire plane.
Plane Voxels(const Image3d<unsigned short>& img) { return Plane(img.begin(), img.end()); }

// z = 0 and z = 1 of a 5 x 4 x 2 volume: label 3 in front of the larger label 5 along z.
const Plane kVolume = {
    0, 0, 0, 0, 0,  //
    0, 3, 3, 0, 0,  //
    0, 3, 3, 0, 7,  //
    0, 0, 0, 0, 7,  //
    0, 0, 0, 0, 0,  //
    0, 0, 5, 5, 0,  //
    0, 0, 5, 5, 0,  //
    0, 0, 0, 0, 0,
};

TEST(LabeledAutofocus, LargestLabelWinsOnEveryAxis) {
  const Labels src = MakeLabels({5, 4, 2}, kVolume);
  // The expected size keeps the two in-plane extents and sets the projected axis to 1.
  const struct {
    Axis axis;
    V3s size;
    Plane expected;
  } kCases[] = {
      {kXY, {5, 4, 1}, {0, 0, 0, 0, 0, 0, 3, 5, 5, 0, 0, 3, 5, 5, 7, 0, 0, 0, 0, 7}},
      {kXZ, {5, 1, 2}, {0, 3, 3, 0, 7, 0, 0, 5, 5, 0}},
      {kYZ, {1, 4, 2}, {0, 3, 7, 7, 0, 5, 5, 0}},
  };
  // XY pixel (2, 1) meets 3 at z = 0 and 5 at z = 1, so 5 wins. For YZ, the ray along x at y = 2,
  // z = 0 meets 3 and then 7, giving 7.
  for (const auto& c : kCases) {
    SCOPED_TRACE(kAxisName[c.axis]);
    Image3d<unsigned short> out;
    Project(c.axis, src, out, nullptr, false);
    EXPECT_EQ(out.GetSize(), c.size);
    EXPECT_EQ(Voxels(out), c.expected);
  }
}

TEST(LabeledAutofocus, MaskExcludesLabels) {
  const Labels src = MakeLabels({5, 4, 2}, kVolume);
  // 5 is left out; 7 lies beyond the mask's end and is left out too.
  const std::vector<bool> mask = {false, false, false, true, false, false};
  Image3d<unsigned short> out;
  // The ray at (2, 1) holds 3 and 5. With 5 masked out it yields 3, and the column of 7 at x = 4
  // drops to 0.
  qub::Get_Labeled_AF_XY(src, out, &mask, false);
  EXPECT_EQ(Voxels(out), (Plane{0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LabeledAutofocus, BoundariesAreTheOutlineOfTheProjectedLabels) {
  // One slice: a 3 x 3 block of 2 (its centre is interior), 4 in the plane's corner, a column of 6 along
  // the plane's right edge (all on the border), and a 9 touching the block inside the plane.
  const Labels src = MakeLabels({6, 5, 1}, {
                                               4, 0, 0, 0, 0, 6,  //
                                               0, 2, 2, 2, 0, 6,  //
                                               0, 2, 2, 2, 9, 6,  //
                                               0, 2, 2, 2, 0, 6,  //
                                               0, 0, 0, 0, 0, 6,
                                           });
  Image3d<unsigned short> out;
  // The block centre (2, 2) has four neighbours equal to 2 and becomes 0. The 9 differs from the 2
  // on its left and stays. The 6 column and the corner 4 stay because a position outside the plane
  // counts as different.
  qub::Get_Labeled_AF_XY(src, out, nullptr, true);
  EXPECT_EQ(Voxels(out), (Plane{
                             4, 0, 0, 0, 0, 6,  //
                             0, 2, 2, 2, 0, 6,  //
                             0, 2, 0, 2, 9, 6,  //
                             0, 2, 2, 2, 0, 6,  //
                             0, 0, 0, 0, 0, 6,
                         }));
  EXPECT_EQ(out.GetSize(), V3s(6, 5, 1));
}

// Reference: per ray the largest label that takes part, then the outline rule pixel by pixel.
Plane Reference(Axis axis, const Labels& s, const std::vector<bool>* mask, bool boundaries) {
  const V3s n = s.GetSize();
  // w and h are the plane's extents and depth is the ray length. XY uses (x, y) along z, XZ uses
  // (x, z) along y, and YZ uses (y, z) along x, matching the sizes tested above.
  const size_t w = axis == kYZ ? n.y : n.x, h = axis == kXY ? n.y : n.z,
               depth = axis == kXY   ? n.z
                       : axis == kXZ ? n.y
                                     : n.x;
  Plane c(w * h, 0);
  for (size_t j = 0; j < h; ++j)
    for (size_t i = 0; i < w; ++i)
      for (size_t k = 0; k < depth; ++k) {
        const unsigned short l = axis == kXY   ? s.GetVoxel(i, j, k)
                                 : axis == kXZ ? s.GetVoxel(i, k, j)
                                               : s.GetVoxel(k, i, j);
        // A label beyond the mask's end never takes part. Label 0 may fail this test too, which
        // changes nothing because c starts at 0.
        const bool takesPart = !mask || (l < mask->size() && (*mask)[l]);
        // A strict comparison from 0 keeps the largest label that takes part and leaves 0 where
        // none does.
        if (takesPart && l > c[j * w + i]) c[j * w + i] = l;
      }
  if (!boundaries) return c;
  Plane b(w * h, 0);
  // A position outside the plane reads as -1, which no label equals, so a region touching the
  // plane's edge keeps its edge pixels.
  auto at = [&](long i, long j) { return i < 0 || j < 0 || i >= long(w) || j >= long(h) ? -1 : int(c[j * w + i]); };
  for (long j = 0; j < long(h); ++j)
    for (long i = 0; i < long(w); ++i) {
      const int v = at(i, j);
      // Background is never an outline; a non-zero pixel stays when any of its four edge
      // neighbours holds a different value.
      if (v != 0 && (at(i - 1, j) != v || at(i + 1, j) != v || at(i, j - 1) != v || at(i, j + 1) != v))
        b[j * w + i] = (unsigned short)v;
    }
  return b;
}

TEST(LabeledAutofocus, MatchesReferenceOnRandomVolumes) {
  std::mt19937 rng(17);
  for (int c = 0; c < 40; ++c) {
    // Each extent runs from 1 to 9, so flat and single-voxel volumes are drawn too.
    const V3s n(rng() % 9 + 1, rng() % 9 + 1, rng() % 9 + 1);
    Labels src;
    src.MakeRoom(n);
    // Blocks of equal labels, so that outlines have interiors to remove.
    for (size_t z = 0; z < n.z; ++z)
      for (size_t y = 0; y < n.y; ++y)
        for (size_t x = 0; x < n.x; ++x)
          src.SetVoxel(x, y, z,
                       (unsigned short)((x / 3 + y / 2 + z) % 4 == 0 ? 0 : (x / 3 + 2 * (y / 2) + rng() % 2) % 6));
    // With five entries, label 5 lies beyond the mask and never takes part when masked; every
    // other entry is true with a chance of two in three.
    std::vector<bool> mask(5);
    for (size_t l = 0; l < mask.size(); ++l) mask[l] = rng() % 3 != 0;
    // Each volume runs 12 times: three axes, unmasked and masked, with and without boundaries.
    const std::vector<bool>* masks[] = {nullptr, &mask};
    for (Axis axis : {kXY, kXZ, kYZ})
      for (const std::vector<bool>* m : masks)
        for (bool boundaries : {false, true}) {
          SCOPED_TRACE(std::string(kAxisName[axis]) + " case " + std::to_string(c) + (m ? " masked" : "") +
                       (boundaries ? " boundaries" : ""));
          Image3d<unsigned short> out;
          Project(axis, src, out, m, boundaries);
          EXPECT_EQ(Voxels(out), Reference(axis, src, m, boundaries));
        }
  }
}

// Voxels are never set here, so only geometry is compared. The output keeps the source's offset
// and resolution, except that the offset along the projected axis becomes 0; for example, XZ turns
// (1, 2, 3) into (1, 0, 3).
TEST(LabeledAutofocus, GeometryOfEveryInstance) {
  const V3f offset(1, 2, 3);
  const qub::Resolution res(V3f(0.5f, 0.25f, 2.f));
  LabeledImage3d<unsigned short, bool> binary(&offset, &res);
  binary.MakeRoom(4, 3, 2);
  LabeledImage3d<unsigned short, unsigned short> gray(&offset, &res);
  gray.MakeRoom(4, 3, 2);
  const struct {
    Axis axis;
    V3s size;
    V3f offset;
  } kCases[] = {{kXY, {4, 3, 1}, {1, 2, 0}}, {kXZ, {4, 1, 2}, {1, 0, 3}}, {kYZ, {1, 3, 2}, {0, 2, 3}}};
  for (const auto& c : kCases) {
    for (bool boundaries : {false, true}) {
      SCOPED_TRACE(kAxisName[c.axis]);
      Image3d<unsigned short> a, b;
      Project(c.axis, binary, a, nullptr, boundaries);
      Project(c.axis, gray, b, nullptr, boundaries);
      for (const auto* out : {&a, &b}) {
        EXPECT_EQ(out->GetSize(), c.size);
        EXPECT_EQ(out->GetOffset(), c.offset);
        EXPECT_EQ(out->GetResolution().GetRes(), res.GetRes());
      }
    }
  }
}

}  // namespace
