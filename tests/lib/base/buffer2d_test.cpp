#include "base/buffer2d.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>

namespace {

using Rgb = qub::RGB_generic<unsigned char>;
using Buffer = pld::Buffer2d<Rgb>;

// Every source pixel encodes its own coordinates, so a target pixel says where it came from.
Rgb Code(int x, int y) { return Rgb(static_cast<unsigned char>(x), static_cast<unsigned char>(y), 1); }

void FillCoded(Buffer& b) {
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) b.At(x, y) = Code(x, y);
}

const Rgb kBlack(0, 0, 0);

TEST(Buffer2d, RowMajorLayoutIsPackedRgb) {
  Buffer b(3, 2);
  ASSERT_NE(b.pixels, nullptr);
  b.At(2, 1) = Rgb(10, 20, 30);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(b.pixels);
  EXPECT_EQ(bytes[(1 * 3 + 2) * 3 + 0], 10);
  EXPECT_EQ(bytes[(1 * 3 + 2) * 3 + 1], 20);
  EXPECT_EQ(bytes[(1 * 3 + 2) * 3 + 2], 30);
}

TEST(Buffer2d, EmptyAndResize) {
  Buffer empty(0, 0);
  EXPECT_EQ(empty.pixels, nullptr);
  EXPECT_TRUE(empty.IsEmpty());

  Buffer b(4, 4);
  b.Resize(5, 2);
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.height, 2);
  ASSERT_NE(b.pixels, nullptr);
  b.At(4, 1) = Rgb(1, 2, 3);  // the last pixel is writable (ASan checks the extent)
  b.Resize(0, 0);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.width, 0);
}

TEST(Buffer2d, ResizeBeyondIntPixelCountThrowsAndLeavesBufferEmpty) {
  Buffer b(2, 2);
  EXPECT_THROW(b.Resize(INT_MAX, 2), std::bad_alloc);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(b.height, 0);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_THROW(Buffer(65536, 65536), std::bad_alloc);
}

struct Sampled {
  int targetPos;  // target column (or row)
  int sourcePos;  // source column (or row) it shows
};

TEST(Buffer2dResample, WideSourceIntoSquareIconKeepingAspect) {
  // 100 x 50 into 32 x 32: drawn 32 x 16 at rows 8..23, steps 3, source margins 2 and 1.
  Buffer src(100, 50);
  FillCoded(src);
  for (bool reverseX : {false, true}) {
    SCOPED_TRACE(reverseX ? "reverseX" : "plain");
    Buffer dst(src, 32, 32, reverseX, false, true);
    ASSERT_EQ(dst.width, 32);
    ASSERT_EQ(dst.height, 32);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (y < 8 || y > 23) {
          ASSERT_EQ(dst.At(x, y), kBlack) << x << "," << y;
          continue;
        }
        const int sx = reverseX ? 97 - 3 * x : 2 + 3 * x;
        const int sy = 1 + 3 * (y - 8);
        ASSERT_EQ(dst.At(x, y), Code(sx, sy)) << x << "," << y;
      }
    }
  }
}

TEST(Buffer2dResample, TallSourceIsCentredWithOddMarginOnTheLeft) {
  // 33 x 100 into 16 x 16: drawn 5 x 16 at columns 6..10, steps 6.
  Buffer src(33, 100);
  FillCoded(src);
  Buffer dst(src, 16, 16, false, true, true);
  const int mx = (33 - 6 * 5) / 2, my = (100 - 6 * 16) / 2;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (x < 6 || x > 10) {
        ASSERT_EQ(dst.At(x, y), kBlack) << x << "," << y;
        continue;
      }
      ASSERT_EQ(dst.At(x, y), Code(mx + 6 * (x - 6), 99 - my - 6 * y)) << x << "," << y;
    }
  }
}

TEST(Buffer2dResample, UpsamplingTakesTheNearestSourcePixel) {
  // 20 x 10 into 32 x 32 with keepAspect: drawn 32 x 16 at rows 8..23, every source
  // column and row appears, in order (no single repeated column).
  Buffer src(20, 10);
  FillCoded(src);
  Buffer dst(src, 32, 32, false, false, true);
  const Sampled cols[] = {{0, 0}, {1, 0}, {2, 1}, {15, 9}, {16, 10}, {31, 19}};
  const Sampled rows[] = {{8, 0}, {9, 0}, {10, 1}, {22, 9}, {23, 9}};
  for (const Sampled& c : cols)
    for (const Sampled& r : rows)
      EXPECT_EQ(dst.At(c.targetPos, r.targetPos), Code(c.sourcePos, r.sourcePos)) << c.targetPos << "," << r.targetPos;
  EXPECT_EQ(dst.At(5, 7), kBlack);
  EXPECT_EQ(dst.At(5, 24), kBlack);

  Buffer mirrored(src, 32, 32, true, true, true);
  EXPECT_EQ(mirrored.At(0, 8), Code(19, 9));
  EXPECT_EQ(mirrored.At(31, 23), Code(0, 0));

  // Monotone: a wider target never skips or reorders source columns.
  int last = 0;
  for (int x = 0; x < 32; ++x) {
    const int sx = dst.At(x, 16).red;
    EXPECT_TRUE(sx == last || sx == last + 1) << x;
    last = sx;
  }
  EXPECT_EQ(last, 19);
}

TEST(Buffer2dResample, WithoutKeepAspectTheBlockIsCentredInTheSource) {
  // 10 x 7 into 3 x 3: steps 3 and 2, margins (10 - 9) / 2 = 0 and (7 - 6) / 2 = 0.
  Buffer src(10, 7);
  FillCoded(src);
  Buffer dst(src, 3, 3, false, false, false);
  EXPECT_EQ(dst.At(0, 0), Code(0, 0));
  EXPECT_EQ(dst.At(2, 2), Code(6, 4));
  // 11 x 11 into 3 x 3: margin 1 on both axes.
  Buffer sq(11, 11);
  FillCoded(sq);
  Buffer d2(sq, 3, 3, false, false, false);
  EXPECT_EQ(d2.At(0, 0), Code(1, 1));
  EXPECT_EQ(d2.At(2, 1), Code(7, 4));
}

TEST(Buffer2dResample, DegenerateSizesGiveBlackOrEmpty) {
  Buffer none(0, 0);
  Buffer fromEmpty(none, 4, 4, false, false, true);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(fromEmpty.pixels[i], kBlack);

  // 1000 x 1 into 16 x 16: the drawn height truncates to 0.
  Buffer line(1000, 1);
  FillCoded(line);
  Buffer flat(line, 16, 16, false, false, true);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(flat.pixels[i], kBlack);

  Buffer src(4, 4);
  Buffer zero(src, 0, 0, false, false, false);
  EXPECT_TRUE(zero.IsEmpty());
}

}  // namespace
