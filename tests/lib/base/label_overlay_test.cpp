/*
 * Tests the label overlay and its free functions. MarkBoundaries flags label pixels that touch a
 * different value or the edge of the plane. BlendOverlay mixes palette colours into an RGB picture
 * by transparency, using those marks and, for projections, a second layer of boundary labels.
 * LabelOverlay cuts slices or projections of a 4D label image into one buffer per view. Calls go
 * CreateBuffer, SetDim and Render, then GetValue or Blend; after a SetDim the view shows no labels
 * until the next Render, and projections are cached by axis and time point.
 */
#include "base/label_overlay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Rgb = pld::Rgb8;
using Labels = hyx::LabeledImage4d<unsigned short, unsigned short>;
using Overlay = pld::LabelOverlay<unsigned short, unsigned short>;
using Buffer = pld::pld_OverlayBuffer<unsigned short>;

// A label sequence of one voxel per micron at offset 0.
std::unique_ptr<Labels> MakeLabels(size_t x, size_t y, size_t z, size_t t) {
  auto labels = std::make_unique<Labels>();
  labels->SetResolution(qub::Resolution(qub::Vector3d<float>(1.f, 1.f, 1.f)));
  labels->MakeRoom(x, y, z, t);
  for (size_t i = 0; i < t; ++i) labels->GetVoxelData(i) = 0;  // background
  return labels;
}

// Sets x and y from `from` up to `to` of slice 0, time point 0, to label.
void FillSquare(Labels& labels, size_t from, size_t to, unsigned short label) {
  // The square is half-open, covering from to to - 1 in both x and y.
  for (size_t y = from; y < to; ++y)
    for (size_t x = from; x < to; ++x) labels.SetVoxel(x, y, 0, 0, label);
}

// Rows of digits, one row per line: the marks of a plane as text.
std::string MarksText(const unsigned char* marks, size_t w, size_t h) {
  // Rows are joined by single spaces, so a 2 x 2 plane with only its first pixel marked reads "10
  // 00".
  std::string text;
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) text += marks[y * w + x] ? '1' : '0';
    if (y + 1 < h) text += ' ';
  }
  return text;
}

TEST(LabelOverlay, BoundaryMarks) {
  struct Case {
    const char* what;
    size_t w, h;
    std::vector<unsigned short> labels;
    const char* marks;
  };
  const unsigned short B = 40000;  // above 32767: must still compare as a label of its own
  // In the 5 x 5 case, the 3 x 3 component loses only its centre (2, 2) to the interior. With two
  // touching labels, the columns on either side of the seam are both marked.
  const Case cases[] = {
      {"one label fills the plane: outer rows and columns", 4, 4, std::vector<unsigned short>(16, 1),
       "1111 1001 1001 1111"},
      {"component in background: its outline",
       5,
       5,
       {0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 2, 2, 2, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0},
       "00000 01110 01010 01110 00000"},
      {"two touching labels: both pixels of each pair",
       6,
       4,
       {1, 1, 1, B, B, B, 1, 1, 1, B, B, B, 1, 1, 1, B, B, B, 1, 1, 1, B, B, B},
       "111111 101101 101101 111111"},
      {"labels differing only in bit 15 still differ",
       5,
       3,
       {7, 7, 7, 7, 7, 7, 7, 32775, 7, 7, 7, 7, 7, 7, 7},
       "11111 11111 11111"},
      {"single pixel", 3, 3, {0, 0, 0, 0, 5, 0, 0, 0, 0}, "000 010 000"},
      {"one-pixel plane", 1, 1, {9}, "1"},
      {"background is never marked", 1, 1, {0}, "0"},
      {"one row", 5, 1, {0, 3, 3, 0, 3}, "01101"},
      {"one column", 1, 3, {4, 0, 4}, "1 0 1"},
      {"two columns", 2, 3, {6, 6, 6, 6, 6, 0}, "11 11 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.labels.size(), c.w * c.h);
    // Marks start at 7, which MarksText prints as '1', so a pixel left unwritten fails every case
    // that expects '0' there.
    std::vector<unsigned char> marks(c.w * c.h, 7);
    pld::MarkBoundaries(c.labels.data(), c.w, c.h, marks.data());
    EXPECT_EQ(MarksText(marks.data(), c.w, c.h), c.marks);
  }
}

// A 3 x 1 slice buffer or projection buffer filled by hand.
Buffer HandMade(pld::pld_OverlayWindowType type, std::vector<unsigned short> first, std::vector<unsigned short> second,
                std::vector<unsigned char> marks) {
  // An empty second list leaves layer 1 untouched and the count at one layer, as a slice has. A
  // projection carries its boundary labels in layer 1.
  Buffer buffer(type);
  buffer.GetLayer(0).MakeRoom(first.size(), 1, 1);
  std::copy(first.begin(), first.end(), buffer.GetLayer(0).GetFirstVoxelAddr());
  if (!second.empty()) {
    buffer.GetLayer(1).MakeRoom(second.size(), 1, 1);
    std::copy(second.begin(), second.end(), buffer.GetLayer(1).GetFirstVoxelAddr());
  }
  buffer.GetMarks() = marks;
  buffer.SetLayersCount(second.empty() ? 1 : 2);
  return buffer;
}

TEST(LabelOverlay, BlendsByLayersAndTransparency) {
  // The palette is indexed by label: 1 is green and 2 is blue. Pixel 2 keeps the picture colour in
  // every case, including the projection, where boundary label 2 has no component under it.
  const Rgb palette[] = {{9, 9, 9}, {0, 255, 0}, {0, 0, 255}};
  const Rgb image(255, 0, 100);
  // Slices: pixel 0 interior of label 1, pixel 1 boundary of label 1, pixel 2 background.
  const Buffer slice = HandMade(pld::pld_OW_XY_SLICE, {1, 1, 0}, {}, {0, 1, 0});
  // Projections: pixel 0 interior of component 1, pixel 1 component 1 with boundary label 2,
  // pixel 2 a boundary label without a component.
  const Buffer projection = HandMade(pld::pld_OW_XY_PROJECTION, {1, 1, 0}, {0, 2, 2}, {});
  struct Case {
    const char* what;
    const Buffer* buffer;
    float t;
    Rgb pixels[3];
  };
  const Rgb green(0, 255, 0), blue(0, 0, 255);
  // Results are truncated to bytes: at t 0.05, 255 x 0.05 = 12.75 gives 12, 255 x 0.95 = 242.25
  // gives 242, and 100 x 0.05 gives 5. In slices the boundary pixel takes the full label colour at
  // every t. In projections the component colour at half transparency blends over the blue
  // boundary, so 0 and 255 give (0, 127, 127).
  const Case cases[] = {
      {"slice, opaque", &slice, 0.f, {green, green, image}},
      {"slice, half: 255 over 0 and 0 under 255 give 127", &slice, 0.5f, {{127, 127, 50}, green, image}},
      {"slice, 0.05: 95 percent label colour", &slice, 0.05f, {{12, 242, 5}, green, image}},
      {"slice, boundaries only", &slice, 1.f, {image, green, image}},
      {"slice, below 0 counts as 0", &slice, -0.5f, {green, green, image}},
      {"slice, above 1 counts as 1", &slice, 3.f, {image, green, image}},
      {"projection, opaque: the component covers its boundary", &projection, 0.f, {green, green, image}},
      {"projection, half: blended over the boundary colour", &projection, 0.5f, {{127, 127, 50}, {0, 127, 127}, image}},
      {"projection, boundaries only", &projection, 1.f, {image, blue, image}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh picture in the image colour, so no case sees another case's
    // blend.
    pld::Buffer2d<Rgb> picture(3, 1);
    for (int i = 0; i < 3; ++i) picture.pixels[i] = image;
    pld::BlendOverlay(*c.buffer, palette, 3, c.t, picture);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(picture.pixels[i], c.pixels[i]) << "pixel " << i;
  }
}

// The picture stays unchanged when the buffer's layer count and marks were never set, when it has
// fewer pixels than the picture, or when its mark list is empty.
TEST(LabelOverlay, LeavesPicturesItCannotCoverAlone) {
  const Rgb palette[] = {{1, 2, 3}};
  const Rgb image(50, 60, 70);
  Buffer unrendered(pld::pld_OW_XY_SLICE);
  unrendered.GetLayer(0).MakeRoom(3, 1, 1);
  unrendered.GetLayer(0).SetVoxel(0, 0, 0, 1);
  Buffer wrongSize = HandMade(pld::pld_OW_XY_SLICE, {1, 1}, {}, {1, 1});
  Buffer noMarks = HandMade(pld::pld_OW_XY_SLICE, {1, 1, 1}, {}, {});
  for (const Buffer* buffer : {&unrendered, &wrongSize, &noMarks}) {
    pld::Buffer2d<Rgb> picture(3, 1);
    for (int i = 0; i < 3; ++i) picture.pixels[i] = image;
    pld::BlendOverlay(*buffer, palette, 1, 0.f, picture);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(picture.pixels[i], image);
  }
}

// Renders an XY slice at depth z of a w x h layer whose origin lies at (ox, oy).
void RenderXY(Overlay& overlay, size_t id, size_t w, size_t h, float ox, float oy, float z, size_t t = 0) {
  // With spacing 1 on every axis, view pixel (x, y) covers voxel (x + ox, y + oy) at depth z.
  overlay.SetDim(id, {w, h, 1}, {ox, oy, z}, {1.f, 1.f, 1.f});
  overlay.Render(id, t);
}

// 40000 has bit 15 set. Slice, projection and GetValue must all return it unchanged, and blending
// must treat it as an ordinary label.
TEST(LabelOverlay, LabelsAbove32767DrawAndReadBackAsThemselves) {
  auto labels = MakeLabels(5, 5, 1, 1);
  FillSquare(*labels, 1, 4, 40000);
  Overlay overlay(labels.get(), false);
  const size_t slice = overlay.CreateBuffer(pld::pld_OW_XY_SLICE);
  const size_t projection = overlay.CreateBuffer(pld::pld_OW_XY_PROJECTION);
  RenderXY(overlay, slice, 5, 5, 0.f, 0.f, 0.f);
  RenderXY(overlay, projection, 5, 5, 0.f, 0.f, 0.f);
  EXPECT_EQ(overlay.GetValue(slice, {2, 2, 0}), 40000);
  EXPECT_EQ(overlay.GetValue(projection, {2, 2, 0}), 40000);
  EXPECT_EQ(overlay.GetValue(slice, {1, 1, 0}), 40000);

  // Palette entry 40000 mod 14 = 2; the interior stays an interior: untouched at transparency 1.
  std::vector<Rgb> palette(14, Rgb(1, 1, 1));
  palette[2] = Rgb(0, 255, 0);
  for (size_t id : {slice, projection}) {
    pld::Buffer2d<Rgb> picture(5, 5);
    overlay.Blend(id, palette.data(), palette.size(), 1.f, picture);
    // At transparency 1 an interior pixel keeps the picture, here the black of a new Buffer2d. The
    // boundary pixel (1, 1) takes palette entry 2.
    EXPECT_EQ(picture.At(2, 2), Rgb(0, 0, 0));
    EXPECT_EQ(picture.At(1, 1), Rgb(0, 255, 0));
    EXPECT_EQ(picture.At(0, 0), Rgb(0, 0, 0));
  }
}

// Each voxel holds 1 + x + 10y + 100z, so the value a probe reads shows which voxel the cut took.
// For example, the XZ cut at y = 2 maps probe (1, 0, 1) to voxel (1, 2, 1).
TEST(LabelOverlay, SlicesOfEachAxisCarryTheFramesLabels) {
  auto labels = MakeLabels(4, 3, 2, 1);
  for (size_t z = 0; z < 2; ++z)
    for (size_t y = 0; y < 3; ++y)
      for (size_t x = 0; x < 4; ++x)
        labels->SetVoxel(x, y, z, 0, static_cast<unsigned short>(1 + x + 10 * y + 100 * z));
  Overlay overlay(labels.get(), false);
  struct Case {
    pld::pld_OverlayWindowType type;
    qub::Vector3d<size_t> size;
    qub::Vector3d<float> offset;
    qub::Vector3d<size_t> probe, voxel;
  };
  const Case cases[] = {
      {pld::pld_OW_XY_SLICE, {4, 3, 1}, {0, 0, 1}, {3, 2, 0}, {3, 2, 1}},
      {pld::pld_OW_XZ_SLICE, {4, 1, 2}, {0, 2, 0}, {1, 0, 1}, {1, 2, 1}},
      {pld::pld_OW_YZ_SLICE, {1, 3, 2}, {3, 0, 0}, {0, 2, 0}, {3, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const size_t id = overlay.CreateBuffer(c.type);
    overlay.SetDim(id, c.size, c.offset, {1.f, 1.f, 1.f});
    overlay.Render(id, 0);
    const Buffer& buffer = *overlay.GetBuffer(id);
    EXPECT_EQ(buffer.GetLayersCount(), 1u);
    EXPECT_EQ(overlay.GetValue(id, c.probe), labels->GetVoxel(c.voxel, 0));
    // Every label differs from its neighbours: the whole plane is boundary.
    EXPECT_EQ(buffer.GetMarks(), std::vector<unsigned char>(buffer.GetWidth() * buffer.GetHeight(), 1));
  }
}

TEST(LabelOverlay, NothingOfAnEarlierRenderShowsOutsideTheImage) {
  auto labels = MakeLabels(4, 4, 1, 1);
  FillSquare(*labels, 0, 4, 7);
  Overlay overlay(labels.get(), false);
  const size_t id = overlay.CreateBuffer(pld::pld_OW_XY_SLICE);
  // The origin is at (-1, -1), so view pixel (4, 4) covers voxel (3, 3), the last voxel of the
  // filled square.
  RenderXY(overlay, id, 6, 6, -1.f, -1.f, 0.f);
  EXPECT_EQ(overlay.GetValue(id, {4, 4, 0}), 7);

  // Panned by two voxels: the layer keeps its storage, and only a 2 x 2 corner still lies over
  // the image.
  RenderXY(overlay, id, 6, 6, 2.f, 2.f, 0.f);
  const Rgb palette[] = {{200, 200, 200}};
  pld::Buffer2d<Rgb> picture(6, 6);
  overlay.Blend(id, palette, 1, 0.f, picture);
  for (size_t y = 0; y < 6; ++y)
    for (size_t x = 0; x < 6; ++x) {
      // With the origin at (2, 2), only view pixels with x and y below 2 map to voxels 2 and 3 of
      // the 4-voxel axes.
      const bool inside = x < 2 && y < 2;
      EXPECT_EQ(overlay.GetValue(id, {x, y, 0}), inside ? 7 : 0) << x << "," << y;
      // Label 7 takes palette entry 7 mod 1, the only entry, drawn opaque at transparency 0.
      EXPECT_EQ(picture.At(int(x), int(y)), inside ? palette[0] : Rgb()) << x << "," << y;
    }

  // A time point without a frame leaves an empty layer, not the last one.
  overlay.Render(id, 3);
  EXPECT_EQ(overlay.GetValue(id, {0, 0, 0}), 0);
  pld::Buffer2d<Rgb> untouched(6, 6);
  overlay.Blend(id, palette, 1, 0.f, untouched);
  EXPECT_EQ(untouched.At(0, 0), Rgb());
}

// For both slices and projections, SetDim drops what the last Render made, even at an unchanged
// size; only a new Render brings the labels back.
TEST(LabelOverlay, NewDimensionsShowNoLabelUntilTheNextRender) {
  auto labels = MakeLabels(4, 4, 1, 1);
  FillSquare(*labels, 0, 4, 7);
  Overlay overlay(labels.get(), false);
  const Rgb palette[] = {{200, 200, 200}};
  for (pld::pld_OverlayWindowType type : {pld::pld_OW_XY_SLICE, pld::pld_OW_XY_PROJECTION}) {
    SCOPED_TRACE(type);
    const size_t id = overlay.CreateBuffer(type);
    RenderXY(overlay, id, 4, 4, 0.f, 0.f, 0.f);
    EXPECT_EQ(overlay.GetValue(id, {1, 1, 0}), 7);
    // The same size again, and a new one: the labels of the last render neither read nor draw.
    for (size_t w : {4, 3}) {
      overlay.SetDim(id, {w, 4, 1}, {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f});
      EXPECT_EQ(overlay.GetValue(id, {1, 1, 0}), 0);
      pld::Buffer2d<Rgb> picture(int(w), 4);
      overlay.Blend(id, palette, 1, 0.f, picture);
      EXPECT_EQ(picture.At(1, 1), Rgb());
    }
    overlay.Render(id, 0);
    EXPECT_EQ(overlay.GetValue(id, {1, 1, 0}), 7);
  }
}

// Frame 0 has label 5 at z = 2 and frame 1 has label 6 at z = 0. A repeated XY render at t 0 adds
// no projection, and neither does a second XY buffer. XZ at t 0 adds one and XY at t 1 adds
// another. XZ at t 0 then reuses its cached projection, so the count ends at 3.
TEST(LabelOverlay, ProjectionsAreComputedOncePerAxisAndTimePoint) {
  auto labels = MakeLabels(3, 3, 3, 2);
  labels->SetVoxel(1, 1, 2, 0, 5);
  labels->SetVoxel(1, 1, 0, 1, 6);
  Overlay overlay(labels.get(), false);
  const size_t xy = overlay.CreateBuffer(pld::pld_OW_XY_PROJECTION);
  const size_t xyAgain = overlay.CreateBuffer(pld::pld_OW_XY_PROJECTION);
  const size_t xz = overlay.CreateBuffer(pld::pld_OW_XZ_PROJECTION);
  for (size_t id : {xy, xyAgain}) overlay.SetDim(id, {3, 3, 1}, {0, 0, 0}, {1, 1, 1});
  overlay.SetDim(xz, {3, 1, 3}, {0, 0, 0}, {1, 1, 1});
  struct Step {
    size_t buffer, t, count;
  };
  const Step steps[] = {{xy, 0, 1}, {xy, 0, 1}, {xyAgain, 0, 1}, {xz, 0, 2}, {xy, 1, 3}, {xz, 0, 3}};
  for (const Step& s : steps) {
    overlay.Render(s.buffer, s.t);
    EXPECT_EQ(overlay.GetProjectionCount(), s.count);
  }
  // The XY projection of frame 1 has two layers: the component and its boundary labels.
  EXPECT_EQ(overlay.GetBuffer(xy)->GetLayersCount(), 2u);
  EXPECT_EQ(overlay.GetValue(xy, {1, 1, 0}), 6);
  EXPECT_EQ(overlay.GetBuffer(xy)->GetLayer(1).GetVoxel(1, 1, 0), 6);  // a lone pixel is its own outline
  // In the XZ projection, the label at z = 2 shows at row 2 of the 3 x 1 x 3 view.
  EXPECT_EQ(overlay.GetValue(xz, {1, 0, 2}), 5);
}

TEST(LabelOverlay, UnknownBuffersAndTimePointsAreIgnored) {
  auto labels = MakeLabels(2, 2, 1, 1);
  labels->SetVoxel(0, 0, 0, 0, 3);
  Overlay overlay(labels.get(), false);
  // Time point 1 has no frame, so the overlay reports it empty and GetFrame returns null.
  EXPECT_FALSE(overlay.IsEmpty(0));
  EXPECT_TRUE(overlay.IsEmpty(1));
  EXPECT_EQ(overlay.GetFrame(1), nullptr);
  const size_t id = overlay.CreateBuffer(pld::pld_OW_XY_SLICE);
  EXPECT_EQ(id, 0u);
  RenderXY(overlay, id, 2, 2, 0.f, 0.f, 0.f);

  const size_t unknown = 6;
  // Id 6 was never created, so SetDim, Render, GetValue and Blend on it change nothing and return
  // null or 0.
  overlay.SetDim(unknown, {2, 2, 1}, {0, 0, 0}, {1, 1, 1});
  overlay.Render(unknown, 0);
  EXPECT_EQ(overlay.GetBuffer(unknown), nullptr);
  EXPECT_EQ(overlay.GetValue(unknown, {0, 0, 0}), 0);
  EXPECT_EQ(overlay.GetValue(id, {0, 0, 0}), 3);
  EXPECT_EQ(overlay.GetValue(id, {2, 0, 0}), 0);  // outside the layer
  const Rgb palette[] = {{1, 1, 1}};
  pld::Buffer2d<Rgb> picture(2, 2);
  overlay.Blend(unknown, palette, 1, 0.f, picture);
  EXPECT_EQ(picture.At(0, 0), Rgb());

  // An overlay over no label image is empty at every time point, and rendering a projection view
  // builds no projection.
  Overlay none(nullptr, false);
  EXPECT_TRUE(none.IsEmpty(0));
  const size_t noneId = none.CreateBuffer(pld::pld_OW_XY_PROJECTION);
  none.SetDim(noneId, {2, 2, 1}, {0, 0, 0}, {1, 1, 1});
  none.Render(noneId, 0);
  EXPECT_EQ(none.GetProjectionCount(), 0u);
}

}  // namespace
