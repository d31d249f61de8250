// The wide loops of the label overlay against the plain ones, and the slice cut against the
// image layer's resampling: the same bytes for random planes, palettes, transparencies and
// geometries.
#include "base/label_overlay_rows.h"

#include <gtest/gtest.h>
#include <qub/copy_to_image.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/label_overlay.h"

namespace {

using Rgb = pld::Rgb8;
using Buffer = pld::pld_OverlayBuffer<unsigned short>;
using Labels = hyx::LabeledImage4d<unsigned short, unsigned short>;
using Overlay = pld::LabelOverlay<unsigned short, unsigned short>;

// Runs the body with the wide loops on or off, restoring the setting afterwards.
template <class F>
void WithWide(bool on, F&& body) {
  // UseWide returns the previous setting; restoring it afterwards means later tests run with the
  // setting they started with.
  const bool before = pld::overlay_rows::UseWide(on);
  body();
  pld::overlay_rows::UseWide(before);
}

// Labels in runs of 1 to 40 pixels: background, a few small labels and labels above 32767.
std::vector<unsigned short> RandomRuns(std::mt19937& rng, size_t n) {
  // Zero appears twice, so background is drawn about twice as often. 32768, 40000 and 65535 set
  // bit 15, and 13, 14, 31, 32 and 33 sit next to the palette sizes 14, 32 and 33 used below.
  const unsigned short choices[] = {0, 0, 1, 2, 3, 13, 14, 31, 32, 33, 500, 32768, 40000, 65535};
  std::vector<unsigned short> labels(n);
  for (size_t i = 0; i < n;) {
    const unsigned short v = choices[rng() % std::size(choices)];
    // Each run is 1 to 40 pixels long, clipped at n. i advances inside this inner loop, which is
    // why the outer loop has no increment.
    for (size_t end = std::min(n, i + 1 + rng() % 40); i < end; ++i) labels[i] = v;
  }
  return labels;
}

// Each channel is an independent random byte.
std::vector<Rgb> RandomColours(std::mt19937& rng, size_t n) {
  std::vector<Rgb> colours(n);
  for (Rgb& c : colours) c = Rgb(rng() & 255, rng() & 255, rng() & 255);
  return colours;
}

// Wraps a w x h label plane and its marks as a one-layer XY slice buffer, the form BlendOverlay
// reads; labels must hold exactly w * h values.
Buffer SliceBuffer(const std::vector<unsigned short>& labels, size_t w, size_t h, std::vector<unsigned char> marks) {
  Buffer buffer(pld::pld_OW_XY_SLICE);
  buffer.GetLayer(0).MakeRoom(w, h, 1);
  std::copy(labels.begin(), labels.end(), buffer.GetLayer(0).GetFirstVoxelAddr());
  buffer.GetMarks() = std::move(marks);
  buffer.SetLayersCount(1);
  return buffer;
}

// Widths around 32 and 64 and heights down to 1, including a one-pixel plane, must give identical
// marks whether the wide loops are on or off.
TEST(LabelOverlayRows, WideBoundaryMarksMatchThePlainOnes) {
  if (!pld::overlay_rows::WideSupported()) GTEST_SKIP() << "no 512-bit vectors here";
  std::mt19937 rng(7);
  for (size_t w : {1, 2, 3, 4, 31, 32, 33, 34, 65, 100})
    for (size_t h : {1, 2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << w << " x " << h);
      const std::vector<unsigned short> labels = RandomRuns(rng, w * h);
      // Both outputs start at 9, so a pixel that one path skips differs from the 0 or 1 the other
      // path writes.
      std::vector<unsigned char> plain(w * h, 9), wide(w * h, 9);
      WithWide(false, [&] { pld::MarkBoundaries(labels.data(), w, h, plain.data()); });
      WithWide(true, [&] { pld::MarkBoundaries(labels.data(), w, h, wide.data()); });
      EXPECT_EQ(wide, plain);
    }
}

// Every combination of palette size, transparency and plane size must blend to the same bytes with
// and without the wide loops.
TEST(LabelOverlayRows, WideSliceBlendMatchesThePlainOne) {
  if (!pld::overlay_rows::WideSupported()) GTEST_SKIP() << "no 512-bit vectors here";
  std::mt19937 rng(11);
  // Palettes chosen in registers (up to 32 entries) and from the table of all labels.
  const size_t paletteSizes[] = {1, 3, 14, 32, 33, 300};
  // Besides the ends 0 and 1, these include fractions such as 0.05 and 1/3 that float cannot hold
  // exactly.
  const float transparencies[] = {0.f, 1.f, 0.5f, 0.05f, 0.95f, 0.3f, 1.f / 3.f, 0.7f};
  // Pixel counts around the group of 64 and a plane with a ragged tail.
  const size_t sizes[][2] = {{1, 1}, {63, 1}, {64, 1}, {65, 1}, {130, 1}, {37, 29}};
  for (size_t paletteSize : paletteSizes)
    for (float t : transparencies)
      for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << "palette " << paletteSize << ", t " << t << ", " << size[0] << " x "
                                        << size[1]);
        const size_t w = size[0], h = size[1], n = w * h;
        const std::vector<unsigned short> labels = RandomRuns(rng, n);
        std::vector<unsigned char> marks(n);
        // Real boundary marks from the plain loops, so both blends read the same marks.
        pld::MarkBoundaries(labels.data(), w, h, marks.data());
        // Marks on background too: they must not draw.
        for (size_t i = 0; i < n; i += 5) marks[i] = 1;
        const Buffer buffer = SliceBuffer(labels, w, h, marks);
        const std::vector<Rgb> palette = RandomColours(rng, paletteSize);
        const std::vector<Rgb> image = RandomColours(rng, n);
        // Both pictures start as the same random image, so only the blend itself can make them
        // differ.
        pld::Buffer2d<Rgb> plain{int(w), int(h)}, wide{int(w), int(h)};
        std::copy(image.begin(), image.end(), plain.pixels);
        std::copy(image.begin(), image.end(), wide.pixels);
        WithWide(false, [&] { pld::BlendOverlay(buffer, palette.data(), paletteSize, t, plain); });
        WithWide(true, [&] { pld::BlendOverlay(buffer, palette.data(), paletteSize, t, wide); });
        EXPECT_TRUE(std::equal(plain.pixels, plain.pixels + n, wide.pixels));
      }
}

// Each pixel here is compared with the scalar BlendColour, not with the plain loop, for all 65536
// pairs of picture value and colour value.
TEST(LabelOverlayRows, WideBlendOfEveryPictureAndColourValueIsTheScalarSum) {
  if (!pld::overlay_rows::WideSupported()) GTEST_SKIP() << "no 512-bit vectors here";
  // Pixel i: picture value i mod 256 under colour value i / 256 (label i / 256 + 1 of a grey
  // palette of 256 entries), all interior.
  const size_t n = 65536;
  std::vector<unsigned short> labels(n);
  // Labels run from 1 to 256; taken mod 256 they index the palette, so label 256 wraps to entry 0.
  for (size_t i = 0; i < n; ++i) labels[i] = static_cast<unsigned short>(i / 256 + 1);
  std::vector<Rgb> palette(256);
  // Entry (k + 1) mod 256 holds colour value k, so label k + 1 shows colour k. For example, pixel
  // 300 has label 2 and colour (1, 254, 1), blended over picture value 44.
  for (size_t k = 0; k < 256; ++k) palette[(k + 1) % 256] = Rgb(k, 255 - k, k);
  // A single row of 65536 pixels with every mark 0, so no pixel is treated as a boundary.
  const Buffer buffer = SliceBuffer(labels, n, 1, std::vector<unsigned char>(n, 0));
  for (float t : {0.5f, 0.05f, 0.15f, 0.35f, 0.6f, 0.85f, 0.999f}) {
    SCOPED_TRACE(t);
    pld::Buffer2d<Rgb> picture{int(n), 1};
    for (size_t i = 0; i < n; ++i) picture.pixels[i] = Rgb(i % 256, i % 256, 255 - i % 256);
    WithWide(true, [&] { pld::BlendOverlay(buffer, palette.data(), palette.size(), t, picture); });
    size_t wrong = 0;
    for (size_t i = 0; i < n; ++i) {
      const Rgb image(i % 256, i % 256, 255 - i % 256);
      // The expected value weights the picture by t and the label colour by 1 - t; the palette
      // entry is taken as the label mod 256.
      wrong += picture.pixels[i] != pld::BlendColour(image, palette[labels[i] % 256], t, 1.f - t);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Cuts of every axis against the image layer's resampling with the plain boundary marks, for
// panned, zoomed and partly outside views.
// A picture large enough to be blended in pieces on several threads gives what its rows give
// one by one.
TEST(LabelOverlayRows, LargePicturesBlendAsTheirRowsDo) {
  // A 700 x 500 plane is large enough for the threaded path.
  std::mt19937 rng(5);
  const size_t w = 700, h = 500, n = w * h;
  const std::vector<unsigned short> labels = RandomRuns(rng, n);
  std::vector<unsigned char> marks(n);
  pld::MarkBoundaries(labels.data(), w, h, marks.data());
  const Buffer buffer = SliceBuffer(labels, w, h, marks);
  const std::vector<Rgb> palette = RandomColours(rng, 300);
  const std::vector<Rgb> image = RandomColours(rng, n);
  for (float t : {0.f, 0.5f, 1.f})
    for (bool wide : {false, true}) {
      // The plain run still happens where wide vectors are missing; only the wide run is skipped.
      if (wide && !pld::overlay_rows::WideSupported()) continue;
      SCOPED_TRACE(testing::Message() << "t " << t << ", wide " << wide);
      pld::Buffer2d<Rgb> whole{int(w), int(h)}, row{int(w), 1};
      std::copy(image.begin(), image.end(), whole.pixels);
      WithWide(wide, [&] { pld::BlendOverlay(buffer, palette.data(), palette.size(), t, whole); });
      for (size_t y = 0; y < h; ++y) {
        const std::vector<unsigned short> rowLabels(labels.begin() + y * w, labels.begin() + (y + 1) * w);
        // Each row is blended again as its own 700 x 1 buffer, with its marks cut from the full
        // plane. Both runs therefore see the same marks, and only the splitting of the work
        // differs.
        const Buffer one = SliceBuffer(rowLabels, w, 1,
                                       std::vector<unsigned char>(marks.begin() + y * w, marks.begin() + (y + 1) * w));
        std::copy(image.begin() + y * w, image.begin() + (y + 1) * w, row.pixels);
        WithWide(wide, [&] { pld::BlendOverlay(one, palette.data(), palette.size(), t, row); });
        ASSERT_TRUE(std::equal(row.pixels, row.pixels + w, whole.pixels + y * w)) << "row " << y;
      }
    }
}

// A 37 x 23 x 9 volume of random label runs is cut by the overlay and by qub::CopyToImage onto the
// same view geometry. The label layer and the boundary marks must match byte for byte.
TEST(LabelOverlayRows, SliceCutsMatchTheImageResampling) {
  std::mt19937 rng(3);
  auto labels = std::make_unique<Labels>();
  // A z spacing of 2 and an origin at (1.5, -2, 0) mean view positions cannot map to voxels by
  // plain indexing.
  labels->SetResolution(qub::Resolution(qub::Vector3d<float>(1.f, 1.f, 2.f)));
  labels->SetOffset(qub::Vector3d<float>(1.5f, -2.f, 0.f));
  labels->MakeRoom(37, 23, 9, 1);
  const std::vector<unsigned short> voxels = RandomRuns(rng, 37 * 23 * 9);
  std::copy(voxels.begin(), voxels.end(), labels->GetFirstVoxelAddr(0));
  const Labels::Frame& frame = *labels->GetImage(0);
  Overlay overlay(labels.get(), false);
  struct Case {
    pld::pld_OverlayWindowType type;
    qub::Vector3d<size_t> size;
  };
  const Case cases[] = {{pld::pld_OW_XY_SLICE, {50, 30, 1}},
                        {pld::pld_OW_XZ_SLICE, {50, 1, 30}},
                        {pld::pld_OW_YZ_SLICE, {1, 50, 30}},
                        {pld::pld_OW_XY_SLICE, {3, 2, 1}},
                        {pld::pld_OW_YZ_SLICE, {1, 1, 1}},
                        // large enough to be cut and marked in bands on several threads
                        {pld::pld_OW_XY_SLICE, {520, 400, 1}},
                        {pld::pld_OW_YZ_SLICE, {1, 520, 400}}};
  // Scales above 1 widen the voxel spacing of the view and scales below 1 narrow it. The factors
  // 1.5 and 0.5 give each axis a different spacing.
  const float scales[] = {1.f, 2.f, 3.f, 8.f, 0.5f, 0.7f};
  for (bool wide : {false, true}) {
    if (wide && !pld::overlay_rows::WideSupported()) continue;
    WithWide(wide, [&] {
      for (const Case& c : cases)
        for (float scale : scales)
          for (int k = 0; k < 4; ++k) {
            // The offset ranges reach past the volume on both sides, so parts of many views lie
            // outside it.
            const qub::Vector3d<float> offset(std::uniform_real_distribution<float>(-5.f, 40.f)(rng),
                                              std::uniform_real_distribution<float>(-8.f, 25.f)(rng),
                                              std::uniform_real_distribution<float>(-4.f, 20.f)(rng));
            const qub::Vector3d<float> resolution(scale, scale * 1.5f, scale * 0.5f);
            SCOPED_TRACE(testing::Message() << "type " << c.type << ", scale " << scale << ", offset " << offset.x
                                            << " " << offset.y << " " << offset.z << ", wide " << wide);
            // A new buffer for every case, so nothing rendered earlier carries over.
            const size_t id = overlay.CreateBuffer(c.type);
            overlay.SetDim(id, c.size, offset, resolution);
            overlay.Render(id, 0);
            const Buffer& buffer = *overlay.GetBuffer(id);
            qub::Image3d<unsigned short> expected;
            expected.MakeRoom(c.size);
            expected.SetOffset(offset);
            expected.SetResolution(qub::Resolution(resolution));
            // The reference cut: CopyToImage resamples the frame onto an image with the view's
            // size, offset and spacing.
            qub::CopyToImage(frame, expected);
            const size_t w = buffer.GetWidth(), h = buffer.GetHeight();
            std::vector<unsigned char> marks(w * h);
            // Reference marks always come from the plain loops, so the overlay's marks made with
            // the wide loops are checked against them as well.
            WithWide(false, [&] { pld::MarkBoundaries(expected.GetFirstVoxelAddr(), w, h, marks.data()); });
            // The layer must hold exactly the view's pixel count before its voxels are compared in
            // order with the reference.
            ASSERT_EQ(buffer.GetLayer(0).GetNumVoxels(), w * h);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.GetLayer(0).begin()));
            EXPECT_EQ(buffer.GetMarks(), marks);
          }
    });
  }
}

}  // namespace
