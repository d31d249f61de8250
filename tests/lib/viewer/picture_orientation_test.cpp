#include "viewer/picture_orientation.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

namespace pldtest {
namespace {

using Pixel = qub::RGB_generic<unsigned char>;
using Buffer = pld::Buffer2d<Pixel>;

Pixel Code(int x, int y) { return Pixel((unsigned char)x, (unsigned char)y, (unsigned char)(x * 7 + y * 3)); }

// Pixel (c, r) of the oriented picture by its definition: XY and XZ mirrored by their flags,
// YZ the transpose with y downwards and z to the right, each mirrored by its flag.
Pixel Expected(const Buffer& b, int view, const bool rev[3], int c, int r) {
  if (view != 2) {
    const bool flipV = view == 0 ? rev[1] : rev[2];
    return b.At(rev[0] ? b.width - 1 - c : c, flipV ? b.height - 1 - r : r);
  }
  return b.At(rev[1] ? b.width - 1 - r : r, rev[2] ? b.height - 1 - c : c);
}

::testing::AssertionResult Shows(const wxImage& img, const Buffer& b, int view, const bool rev[3]) {
  const int pw = view == 2 ? b.height : b.width, ph = view == 2 ? b.width : b.height;
  if (img.GetWidth() != pw || img.GetHeight() != ph)
    return ::testing::AssertionFailure() << "size " << img.GetWidth() << " x " << img.GetHeight();
  for (int r = 0; r < ph; ++r)
    for (int c = 0; c < pw; ++c) {
      const Pixel want = Expected(b, view, rev, c, r);
      if (img.GetRed(c, r) != want.red || img.GetGreen(c, r) != want.green || img.GetBlue(c, r) != want.blue)
        return ::testing::AssertionFailure() << "pixel (" << c << ", " << r << ")";
    }
  return ::testing::AssertionSuccess();
}

// A repainted view writes over its old bitmap; the picture is the same as a new one, and a copy
// taken of the old bitmap keeps the old picture.
TEST(PictureOrientation, RepaintedBitmapsShowTheSamePictureAsNewOnes) {
  const struct { int w, h; } kSizes[] = {{1, 1}, {5, 3}, {37, 70}, {70, 37}, {64, 33}};
  for (const auto& s : kSizes) {
    Buffer b(s.w, s.h);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) b.At(x, y) = Code(x, y);
    for (int view = 0; view < 3; ++view)
      for (int combo = 0; combo < 8; ++combo) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", view " << view << ", reversed " << combo);
        const bool rev[3] = {bool(combo & 1), bool(combo & 2), bool(combo & 4)};
        EXPECT_TRUE(Shows(pld::OrientedPicture(b, view, rev), b, view, rev));

        wxBitmap fresh;
        pld::PaintOrientedPicture(b, view, rev, fresh);
        ASSERT_TRUE(fresh.IsOk());
        EXPECT_TRUE(Shows(fresh.ConvertToImage(), b, view, rev));

        // An old picture of the same size, of other pixels, held elsewhere too.
        const int pw = view == 2 ? s.h : s.w, ph = view == 2 ? s.w : s.h;
        wxImage grey(pw, ph);
        grey.SetRGB(wxRect(0, 0, pw, ph), 9, 8, 7);
        wxBitmap reused(grey, -1);
        const wxBitmap kept = reused;
        pld::PaintOrientedPicture(b, view, rev, reused);
        EXPECT_TRUE(Shows(reused.ConvertToImage(), b, view, rev));
        const wxImage old = kept.ConvertToImage();
        EXPECT_EQ(old.GetRed(pw - 1, ph - 1), 9);
        EXPECT_EQ(old.GetBlue(0, 0), 7);
        // Not shared any more: painted where it lies.
        void* before = wxNativePixelData(reused).GetPixels().m_ptr;
        pld::PaintOrientedPicture(b, view, rev, reused);
        EXPECT_EQ(wxNativePixelData(reused).GetPixels().m_ptr, before);
        EXPECT_TRUE(Shows(reused.ConvertToImage(), b, view, rev));
      }
  }
}

}  // namespace
}  // namespace pldtest
