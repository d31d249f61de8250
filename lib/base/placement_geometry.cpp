#include "base/placement_geometry.h"

#include <algorithm>
#include <limits>

namespace pld {

namespace {

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

long long Shared(int a0, int a1, int b0, int b1) { return std::max(0, std::min(a1, b1) - std::max(a0, b0)); }

}  // namespace

long long SharedArea(const ScreenRect& a, const ScreenRect& b) {
  return Shared(a.x, a.Right(), b.x, b.Right()) * Shared(a.y, a.Bottom(), b.y, b.Bottom());
}

ScreenRect RectInside(const ScreenRect& rect, const ScreenRect& area) {
  ScreenRect r = rect;
  r.w = std::min(r.w, area.w);
  r.h = std::min(r.h, area.h);
  r.x = Clamp(r.x, area.x, area.Right() - r.w);
  r.y = Clamp(r.y, area.y, area.Bottom() - r.h);
  return r;
}

ScreenRect RectClearOf(int w, int h, const ScreenRect& anchor, const ScreenRect& area) {
  ScreenRect r{0, 0, w, h};
  r.x = anchor.x + (anchor.w - w) / 2;
  if (anchor.Bottom() + h <= area.Bottom())
    r.y = anchor.Bottom();
  else if (anchor.y - h >= area.y)
    r.y = anchor.y - h;
  else
    r.y = area.y + (area.h - h) / 2;
  return RectInside(r, area);
}

ScreenRect RectBeside(int w, int h, const std::vector<ScreenRect>& keep, const ScreenRect& area, int preferredX,
                      int preferredY) {
  const ScreenRect size = RectInside(ScreenRect{area.x, area.y, w, h}, area);
  // The covered area, as a function of one coordinate with the other fixed, is a sum of
  // trapezoids: its least value lies where a kept rectangle's edge meets the window's far edge,
  // or at an end of the area. Trying every such column with every such row finds the least cover.
  std::vector<int> xs{preferredX, area.x, area.Right() - size.w};
  std::vector<int> ys{preferredY, area.y, area.Bottom() - size.h};
  for (const ScreenRect& k : keep) {
    xs.insert(xs.end(), {k.x - size.w, k.x, k.Right()});
    ys.insert(ys.end(), {k.y - size.h, k.y, k.Bottom()});
  }
  ScreenRect best = size;
  long long bestCover = std::numeric_limits<long long>::max();
  long long bestDistance = 0;
  for (int x : xs) {
    for (int y : ys) {
      const ScreenRect r = RectInside(ScreenRect{x, y, size.w, size.h}, area);
      long long cover = 0;
      for (const ScreenRect& k : keep) cover += SharedArea(r, k);
      const long long dx = r.x - preferredX, dy = r.y - preferredY;
      const long long distance = dx * dx + dy * dy;
      if (cover < bestCover || (cover == bestCover && distance < bestDistance)) {
        best = r;
        bestCover = cover;
        bestDistance = distance;
      }
    }
  }
  return best;
}

}  // namespace pld
