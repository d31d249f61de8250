#pragma once
// Where windows go on the screen, kept free of the toolkit so that it can be checked without a
// display: inside the work area (the display's area without panels), and beside the windows they
// belong to rather than over them. Screen pixels throughout.
#include <vector>

namespace pld {

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  int Right() const { return x + w; }  // one past the last column
  int Bottom() const { return y + h; }
  bool operator==(const ScreenRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// Pixels that a and b have in common.
long long SharedArea(const ScreenRect& a, const ScreenRect& b);

// rect moved (and shrunk where it is larger) so that it lies inside area.
ScreenRect RectInside(const ScreenRect& rect, const ScreenRect& area);

// A w x h rectangle inside area, clear of anchor where there is room: below it, else above it,
// else centred in the area; centred on the anchor horizontally.
ScreenRect RectClearOf(int w, int h, const ScreenRect& anchor, const ScreenRect& area);

// A w x h rectangle (shrunk where it is larger than area) inside area that covers as little of the
// rectangles of `keep` (which do not overlap each other) as the area allows; of the places that
// cover equally little, the one whose top-left corner lies nearest to `preferred`.
ScreenRect RectBeside(int w, int h, const std::vector<ScreenRect>& keep, const ScreenRect& area, int preferredX,
                      int preferredY);

}  // namespace pld
