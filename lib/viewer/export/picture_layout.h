#pragma once
// Where the pictures of a saved view and the tiles of a gallery go in the saved image: plain
// arithmetic, and a clipped copy of an RGB picture into a white RGB canvas.
#include "controls/canvas_settings.h"

#include <cstdint>

namespace pld {

struct PicturePlace {
  bool included = false;
  int x = 0;
  int y = 0;
};

// The saved view: XY at the top left, YZ to its right, XZ below, gap pixels apart.
struct ViewComposition {
  int width = 0;
  int height = 0;
  PicturePlace xy, xz, yz;
  bool Empty() const { return !xy.included && !xz.included && !yz.included; }
};

// w, h: size of the XY picture; d: height of the XZ picture (the depth). A negative gap counts
// as 0.
ViewComposition ComposeView(int w, int h, int d, int gap, bool xy, bool xz, bool yz);

// The gallery grid of the slices first, first + step, ... up to last, each sx x sy.
struct GalleryGrid {
  int tiles = 0;
  int columns = 0;
  int rows = 0;
  int width = 0;
  int height = 0;
  // Top-left corner of tile i.
  int TileX(int i, int sx, int gap) const { return (i % columns) * (sx + gap); }
  int TileY(int i, int sy, int gap) const { return (i / columns) * (sy + gap); }
};

// False (and grid untouched) when step or count is below 1, first > last, or the image would
// not fit in an int. A negative gap counts as 0.
bool ComputeGalleryGrid(int first, int last, int step, bool fixedRows, int count, int gap, int sx, int sy,
                        GalleryGrid& grid);

// Bytes a gallery holds at its peak: the page, and one tile on its way there (the slice's
// voxels, their colours, the drawn picture and its copies).
std::uint64_t GalleryPeakBytes(const GalleryGrid& grid, int sx, int sy);

// Copies a w x h block of src (srcW x srcH, 3 bytes a pixel, rows packed) to (x, y) of dst
// (dstW x dstH), clipped to both pictures.
void CopyPictureBlock(const unsigned char* src, int srcW, int srcH, int w, int h, unsigned char* dst, int dstW,
                      int dstH, int x, int y);

}  // namespace pld
