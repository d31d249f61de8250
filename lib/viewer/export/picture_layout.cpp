/*
 * Arithmetic for placing saved pictures and gallery tiles in one image, plus a clipped RGB block
 * copy. ComposeView places the XY, YZ and XZ pictures. ComputeGalleryGrid sizes a tile grid, which
 * GalleryPeakBytes then uses to estimate memory. CopyPictureBlock writes 3-byte pixels into a
 * larger picture.
 */
#include "viewer/export/picture_layout.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace pld {

ViewComposition ComposeView(int w, int h, int d, int gap, bool xy, bool xz, bool yz) {
  gap = std::max(gap, 0);
  w = std::max(w, 0);
  h = std::max(h, 0);
  d = std::max(d, 0);
  ViewComposition c;
  // A gap only appears between two pictures that are both present. With w=100, h=80, d=20, gap=5
  // and all three views, the image is 125 x 105, YZ sits at (105, 0) and XZ at (0, 85); with YZ
  // alone, it is d x h at (0, 0).
  const int left = (xy || xz) ? w : 0;
  const int top = (xy || yz) ? h : 0;
  const int hGap = (yz && (xy || xz)) ? gap : 0;
  const int vGap = (xz && (xy || yz)) ? gap : 0;
  c.width = left + hGap + (yz ? d : 0);
  c.height = top + vGap + (xz ? d : 0);
  c.xy = {xy, 0, 0};
  c.yz = {yz, left + hGap, 0};
  c.xz = {xz, 0, top + vGap};
  return c;
}

bool ComputeGalleryGrid(int first, int last, int step, bool fixedRows, int count, int gap, int sx, int sy,
                        GalleryGrid& grid) {
  if (step < 1 || count < 1 || first > last || sx < 1 || sy < 1) return false;
  gap = std::max(gap, 0);
  // The subtraction is done in long long so that first=INT_MIN, last=INT_MAX cannot overflow. With
  // first 0, last 9 and step 2 there are 5 tiles; with count 2 and columns fixed, that gives 3
  // rows.
  const long long tiles = (static_cast<long long>(last) - first) / step + 1;
  const long long other = (tiles + count - 1) / count;
  const long long columns = fixedRows ? other : count;
  const long long rows = fixedRows ? count : other;
  const long long width = columns * (static_cast<long long>(sx) + gap) - gap;
  const long long height = rows * (static_cast<long long>(sy) + gap) - gap;
  // Three bytes a pixel must also fit: width times height is kept below a third of the long long
  // range.
  if (width > INT_MAX || height > INT_MAX || width * height > LLONG_MAX / 3) return false;
  grid.tiles = static_cast<int>(tiles);
  grid.columns = static_cast<int>(columns);
  grid.rows = static_cast<int>(rows);
  grid.width = static_cast<int>(width);
  grid.height = static_cast<int>(height);
  return true;
}

std::uint64_t GalleryPeakBytes(const GalleryGrid& grid, int sx, int sy) {
  // Per tile pixel: the voxels (at most 8 bytes), the mapped colours (3), the view's bitmap and
  // the drawn picture (4 each, with the toolkit's copies in between) and the picture read back
  // (3). A tile of int voxels was measured at 27.
  constexpr std::uint64_t kTileBytesPerPixel = 32;
  const auto pixels = [](int w, int h) { return std::uint64_t(std::max(w, 0)) * std::uint64_t(std::max(h, 0)); };
  return 3 * pixels(grid.width, grid.height) + kTileBytesPerPixel * pixels(sx, sy);
}

void CopyPictureBlock(const unsigned char* src, int srcW, int srcH, int w, int h, unsigned char* dst, int dstW,
                      int dstH, int x, int y) {
  if (!src || !dst || x < 0 || y < 0) return;
  // A block that would run past either picture is cut at that edge, and nothing is copied if no
  // width or height is left.
  w = std::min({w, srcW, dstW - x});
  h = std::min({h, srcH, dstH - y});
  if (w <= 0 || h <= 0) return;
  for (int r = 0; r < h; ++r)
    std::memcpy(dst + (static_cast<long long>(y + r) * dstW + x) * 3, src + static_cast<long long>(r) * srcW * 3,
                static_cast<std::size_t>(w) * 3);
}

}  // namespace pld
