/*
 * Checks the pure layout arithmetic behind saved pictures, with no windows involved. ComposeView
 * places the XY, YZ and XZ blocks with gaps between them. ComputeGalleryGrid counts slice tiles
 * and arranges them in columns or rows, refusing inputs that would divide by zero or overflow.
 * CopyPictureBlock copies 3-byte-per-pixel blocks clipped to both source and target.
 */
#include "viewer/export/picture_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pld::ComposeView;
using pld::ComputeGalleryGrid;
using pld::GalleryGrid;

TEST(PictureLayout, ViewCompositionOfEveryWindowSet) {
  // XY w x h, depth d; -1 marks a block that is not included.
  const int w = 30, h = 20, d = 8, gap = 5;
  struct Case {
    const char* what;
    bool xy, xz, yz;
    int width, height, xyX, xyY, yzX, yzY, xzX, xzY;
  };
  // YZ sits right of XY at x = w + gap, and XZ sits below at y = h + gap. For "all" that gives a
  // 30 + 5 + 8 = 43 by 20 + 5 + 8 = 33 picture.
  const Case cases[] = {
      {"XY", true, false, false, w, h, 0, 0, -1, -1, -1, -1},
      {"XZ", false, true, false, w, d, -1, -1, -1, -1, 0, 0},
      {"YZ", false, false, true, d, h, -1, -1, 0, 0, -1, -1},
      {"XY YZ", true, false, true, w + gap + d, h, 0, 0, w + gap, 0, -1, -1},
      {"XY XZ", true, true, false, w, h + gap + d, 0, 0, -1, -1, 0, h + gap},
      {"XZ YZ", false, true, true, w + gap + d, h + gap + d, -1, -1, w + gap, 0, 0, h + gap},
      {"all", true, true, true, w + gap + d, h + gap + d, 0, 0, w + gap, 0, 0, h + gap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pld::ViewComposition v = ComposeView(w, h, d, gap, c.xy, c.xz, c.yz);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.xy.included, c.xy);
    EXPECT_EQ(v.xz.included, c.xz);
    EXPECT_EQ(v.yz.included, c.yz);
    if (c.xy) {
      EXPECT_EQ(std::vector<int>({v.xy.x, v.xy.y}), std::vector<int>({c.xyX, c.xyY}));
    }
    if (c.yz) {
      EXPECT_EQ(std::vector<int>({v.yz.x, v.yz.y}), std::vector<int>({c.yzX, c.yzY}));
    }
    if (c.xz) {
      EXPECT_EQ(std::vector<int>({v.xz.x, v.xz.y}), std::vector<int>({c.xzX, c.xzY}));
    }
  }
  // With a zero gap the blocks touch, so YZ starts right at x = 30.
  const pld::ViewComposition touching = ComposeView(w, h, d, 0, true, true, true);
  EXPECT_EQ(touching.width, w + d);
  EXPECT_EQ(touching.yz.x, w);
  // A negative gap never shrinks the picture below its blocks.
  const pld::ViewComposition negative = ComposeView(w, h, d, -7, true, true, true);
  EXPECT_EQ(negative.width, w + d);
  EXPECT_EQ(negative.height, h + d);
  EXPECT_TRUE(ComposeView(w, h, d, gap, false, false, false).Empty());
}

TEST(PictureLayout, GalleryGridTable) {
  const int sx = 16, sy = 12, gap = 3;
  struct Case {
    const char* what;
    int first, last, step;
    bool fixedRows;
    int count;
    int tiles, columns, rows;
  };
  // Slices 1 to 10 by 3 give tiles 1, 4, 7 and 10. Without fixedRows, count sets the columns:
  // count 3 gives ceil(4 / 3) = 2 rows. With fixedRows, count sets the rows, even beyond the
  // tiles: one tile with 3 rows keeps 1 column. In "step beyond the range" the step reaches past
  // 6, so the only tile is slice 2.
  const Case cases[] = {
      {"2 columns", 1, 10, 3, false, 2, 4, 2, 2},
      {"4 columns", 1, 10, 3, false, 4, 4, 4, 1},
      {"3 columns", 1, 10, 3, false, 3, 4, 3, 2},
      {"2 rows", 1, 10, 3, true, 2, 4, 2, 2},
      {"1 row", 1, 10, 3, true, 1, 4, 4, 1},
      {"first = last, 3 rows", 5, 5, 1, true, 3, 1, 1, 3},
      {"step beyond the range", 2, 6, 9, false, 2, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GalleryGrid g;
    ASSERT_TRUE(ComputeGalleryGrid(c.first, c.last, c.step, c.fixedRows, c.count, gap, sx, sy, g));
    EXPECT_EQ(g.tiles, c.tiles);
    EXPECT_EQ(g.columns, c.columns);
    EXPECT_EQ(g.rows, c.rows);
    // Gaps lie only between tiles, so 2 columns are 2 * (16 + 3) - 3 = 35 pixels wide.
    EXPECT_EQ(g.width, c.columns * (sx + gap) - gap);
    EXPECT_EQ(g.height, c.rows * (sy + gap) - gap);
    // Row by row, left to right.
    EXPECT_EQ(g.TileX(c.columns, sx, gap), 0);
    if (c.rows > 1) {
      EXPECT_EQ(g.TileY(c.columns, sy, gap), sy + gap);
    }
  }
}

TEST(PictureLayout, GalleryRefusesWhatWouldDivideByZeroOrOverflow) {
  struct Case {
    const char* what;
    int first, last, step, count, sx;
  };
  // "too wide" asks for 100001 columns of 100000 pixels, about 10^10, which is beyond an int.
  const Case cases[] = {
      {"step 0", 0, 5, 0, 2, 8},
      {"count 0", 0, 5, 1, 0, 8},
      {"negative step", 0, 5, -1, 2, 8},
      {"first after last", 6, 5, 1, 2, 8},
      {"too wide", 0, 100000, 1, 100001, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GalleryGrid g;
    EXPECT_FALSE(ComputeGalleryGrid(c.first, c.last, c.step, false, c.count, 0, c.sx, 8, g));
    // Every refused case leaves the grid's width at 0.
    EXPECT_EQ(g.width, 0);
  }
}

TEST(PictureLayout, BlockCopyIsClippedToBothPictures) {
  // 3 x 2 source of distinct bytes into a 4 x 3 target at (2, 2): only 2 x 1 pixels fit.
  std::vector<unsigned char> src(3 * 2 * 3);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i + 1);
  std::vector<unsigned char> dst(4 * 3 * 3, 255);
  pld::CopyPictureBlock(src.data(), 3, 2, 3, 2, dst.data(), 4, 3, 2, 2);
  std::vector<unsigned char> want(4 * 3 * 3, 255);
  // The 2 x 1 pixels that fit start at byte (2 * 4 + 2) * 3 = 30. They are the first six bytes of
  // the source's top row.
  for (int i = 0; i < 6; ++i) want[(2 * 4 + 2) * 3 + i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(dst, want);
  // Asked for more than the source holds: copies what it has.
  std::vector<unsigned char> big(10 * 10 * 3, 0);
  pld::CopyPictureBlock(src.data(), 3, 2, 10, 10, big.data(), 10, 10, 0, 0);
  // Pixel (2, 1) ends at source byte (1 * 3 + 2) * 3 + 2 = 17, which holds the value 18. Column 3
  // and row 2 lie past the source, so they stay 0.
  EXPECT_EQ(big[(1 * 10 + 2) * 3 + 2], 18);
  EXPECT_EQ(big[(1 * 10 + 3) * 3], 0);
  EXPECT_EQ(big[(2 * 10) * 3], 0);
}

}  // namespace
