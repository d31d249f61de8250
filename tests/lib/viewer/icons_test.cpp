/*
 * Checks the small icons made from a view's picture, and the title taken from a file name. Paint
 * fills a source buffer with a known pattern, MakeViewIcon scales it into a square icon, and
 * IconImage reads the icon back so pixels and their transparency can be tested for letterbox
 * margins, mirroring, black content and an empty source.
 */
#include "viewer/icons.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/image.h>

namespace pldtest {
namespace {

using Pixel = qub::RGB_generic<unsigned char>;
using Buffer = pld::Buffer2d<Pixel>;

// Left half red, right half blue, the top eight rows black.
void Paint(Buffer& b) {
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      b.At(x, y) = y < 8 ? Pixel(0, 0, 0) : (x < b.width / 2 ? Pixel(255, 0, 0) : Pixel(0, 0, 255));
}

// Reads the icon's pixels and mask back as a wxImage by way of a bitmap copy.
wxImage IconImage(const wxIcon& icon) {
  wxBitmap bmp;
  bmp.CopyFromIcon(icon);
  return bmp.ConvertToImage();
}

TEST(ViewIcon, MarginsBesideThePictureAreTransparent) {
  // Worked case: 400 x 300 at 16 scales to 16 x 12, leaving 4 rows shared 2 above and 2 below, so
  // rows 2 to 13 are opaque; 290 x 100 at 32 scales to 11 rows, leaving 21 of which 11 go above.
  const struct {
    int sw, sh, size;
    int first, last;  // opaque rows (wide picture) or columns (tall picture)
  } cases[] = {
      {400, 300, 16, 2, 13}, {400, 300, 32, 4, 27},
      {300, 400, 16, 2, 13}, {290, 100, 32, 11, 21},  // 11 rows: the odd leftover row goes to the top margin
      {200, 200, 16, 0, 15},                          // square: nothing transparent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << " x " << c.sh << " at " << c.size);
    Buffer source(c.sw, c.sh);
    Paint(source);
    wxIcon icon;
    ASSERT_TRUE(pld::MakeViewIcon(icon, c.size, c.size, source, false, false));
    const wxImage img = IconImage(icon);
    ASSERT_EQ(img.GetWidth(), c.size);
    const bool wide = c.sw > c.sh;
    for (int i = 0; i < c.size; ++i) {
      const bool opaque = i >= c.first && i <= c.last;
      // A wide picture has its margins above and below, so rows are walked down the middle column;
      // a tall one has them at the sides, so columns are walked along the middle row.
      const int x = wide ? c.size / 2 : i, y = wide ? i : c.size / 2;
      EXPECT_EQ(img.IsTransparent(x, y), !opaque) << i;
    }
  }
}

TEST(ViewIcon, MirroredLikeTheWindowAndBlackInsideStaysOpaque) {
  Buffer source(64, 64);
  Paint(source);
  for (bool reverseX : {false, true})
    for (bool reverseY : {false, true}) {
      SCOPED_TRACE(testing::Message() << reverseX << reverseY);
      wxIcon icon;
      ASSERT_TRUE(pld::MakeViewIcon(icon, 16, 16, source, reverseX, reverseY));
      const wxImage img = IconImage(icon);
      // The 8 black rows of 64 scale to the top 2 of 16, or the bottom 2 once Y is mirrored;
      // opaque there shows black content is not taken for margin.
      const int blackRow = reverseY ? 15 : 0;
      EXPECT_EQ(img.GetRed(8, blackRow) + img.GetGreen(8, blackRow) + img.GetBlue(8, blackRow), 0);
      EXPECT_FALSE(img.IsTransparent(8, blackRow));
      const int row = reverseY ? 0 : 15;
      // Column 1 is in the left half: red, or blue once X is mirrored.
      EXPECT_EQ(img.GetRed(1, row), reverseX ? 0 : 255);
      EXPECT_EQ(img.GetBlue(1, row), reverseX ? 255 : 0);
    }
}

TEST(ViewIcon, EmptyPictureGivesNoIcon) {
  Buffer empty(0, 0);
  wxIcon icon;
  EXPECT_FALSE(pld::MakeViewIcon(icon, 16, 16, empty, false, false));
  EXPECT_FALSE(icon.IsOk());
}

TEST(ViewTitle, FullNameWithoutDirectory) {
  EXPECT_EQ(pld::TitleFromFileName("/data/run/cell_07.ics"), "cell_07.ics");
  EXPECT_EQ(pld::TitleFromFileName("cell.tif"), "cell.tif");
  EXPECT_EQ(pld::TitleFromFileName("/data/run.d/stack"), "stack");
}

}  // namespace
}  // namespace pldtest
