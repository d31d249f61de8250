/*
 * Implements the layout and decoration arithmetic: resolution and scale checks, the split of the
 * client area among the XY, XZ and YZ windows, and pixel and micrometre conversions. It also
 * covers stepping, number text, and the geometry of the scale bar, the time bar and label
 * placement. Positions and lengths that may come from far off are clamped to plus or minus
 * kFarPixels, and float casts go through TruncToInt, so sums of a few of them stay in int range.
 * Decorations get their anchor from CornerBox and their ink box from LineInk and Union;
 * LabelPlacer then finds room for that box.
 */
#include "base/view_layout.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <tuple>

namespace pld {

qub::Vector3d<float> UsableResolution(const qub::Resolution& r) {
  const qub::Vector3d<float> v = r.GetRes();
  auto ok = [](float f) { return std::isfinite(f) && f > 0.f; };
  // Each axis is checked on its own: a resolution of (2, 0, NaN) gives (2, 1, 1).
  return {ok(v.x) ? v.x : 1.f, ok(v.y) ? v.y : 1.f, ok(v.z) ? v.z : 1.f};
}

float ZoomFactor(int zoom) {
  // Zoom 2 gives 3, zoom -2 gives 1/3, and zoom 0 gives 1, so the levels are symmetric around 0.
  if (zoom > 0) return static_cast<float>(zoom) + 1.0f;
  if (zoom < 0) return 1.0f / (1.0f - static_cast<float>(zoom));
  return 1.0f;
}

namespace {
// Far beyond any window, yet safe to add a few of in int arithmetic.
constexpr int kFarPixels = 1 << 24;
constexpr int kTimeMarkerHeight = 20;
}  // namespace

ScaleFit FitScale(float s) {
  // Pixels over the farthest window and micrometres over it both stay finite and nonzero.
  constexpr float kFar = static_cast<float>(kFarPixels);
  // The negated test also rejects NaN. A tiny s such as 1e-38 makes kFar / s overflow to infinity,
  // so it counts as too small.
  if (!(s > 0.f) || !std::isfinite(kFar / s)) return ScaleFit::TooSmall;
  // An s above roughly 2e31 overflows float when multiplied by 2^24.
  if (!std::isfinite(s * kFar)) return ScaleFit::TooLarge;
  return ScaleFit::Fits;
}

bool ScalesTooFarApart(const qub::Vector3d<float>& scale, int& blamed, int& other) {
  const float v[3] = {scale.x, scale.y, scale.z};
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      const float sa = v[a], sb = v[b];
      // A ratio that is zero, subnormal, infinite or NaN fails isnormal. Both directions are
      // checked because either division may be the one that underflows. The first failing pair
      // returns, and later pairs are not looked at.
      if (std::isnormal(sb / sa) && std::isnormal(sa / sb)) continue;
      // The axis whose logarithm is larger in magnitude lies further from 1. For 1e30 against
      // 1e-10, |ln| is 69 against 23, so the first is blamed.
      const bool aFurther = std::fabs(std::log(sa)) >= std::fabs(std::log(sb));
      blamed = aFurther ? a : b;
      other = aFurther ? b : a;
      return true;
    }
  }
  return false;
}

bool ViewsCanDraw(const qub::Vector3d<float>& resolution) {
  const float axes[3] = {resolution.x, resolution.y, resolution.z};
  // Every axis must fit first, so the pair test below only sees finite, positive values.
  for (float s : axes)
    if (FitScale(s) != ScaleFit::Fits) return false;
  int blamed = 0, other = 0;
  return !ScalesTooFarApart(resolution, blamed, other);
}

int TruncToInt(float f) {
  if (std::isnan(f)) return 0;
  // Values at or beyond the bounds clamp before the cast, whose overflow would be undefined.
  if (f >= 2147483520.f) return INT_MAX;
  if (f <= -2147483648.f) return INT_MIN;
  return static_cast<int>(f);
}

namespace {

int ClampFar(int v) { return std::min(std::max(v, -kFarPixels), kFarPixels); }

// Takes long long so that a client size minus borders may be negative or large without wrapping.
int ClampNonNegative(long long v) {
  if (v < 0) return 0;
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Shares `space` pixels between two windows that need a and b pixels.
void Split(int space, int a, int b, int& outA, int& outB) {
  // With space 100: needs 80 and 70 both reach the half, so each gets 50. Needs 30 and 40 fit, so
  // they get 30 and 40. Needs 80 and 30 do not fit, so the smaller keeps 30 and the larger gets
  // the remaining 70.
  const int half = space / 2;
  if (a >= half && b >= half) {
    outA = outB = half;
  } else if (static_cast<long long>(a) + b <= space) {
    outA = a;
    outB = b;
  } else if (a > b) {
    outA = space - b;
    outB = b;
  } else {
    outA = a;
    outB = space - a;
  }
}

// Top left of a box w by h placed ox, oy inside corner 0 (top left), 1 (top right), 2 (bottom
// left) or 3 (bottom right) of a W by H window; nothing for another corner.
std::optional<Point2> CornerBox(int corner, int W, int H, int ox, int oy, int w, int h) {
  // ox and oy are distances from the chosen corner's two edges, not from the top-left.
  switch (corner) {
    case 0:
      return Point2{ox, oy};
    case 1:
      return Point2{W - ox - w, oy};
    case 2:
      return Point2{ox, H - oy - h};
    case 3:
      return Point2{W - ox - w, H - oy - h};
    default:
      return std::nullopt;
  }
}

}  // namespace

CanvasLayout ComputeCanvasLayout(int clientW, int clientH, int border, const bool shown[3],
                                 const qub::Vector3d<float>& imageSize, const qub::Vector3d<float>& scale) {
  const bool xy = shown[0], xz = shown[1], yz = shown[2];
  // YZ sits to the right of XY/XZ, so widths are split only when YZ shares the row with one of
  // them. XZ sits below XY/YZ, so heights are split only when XZ shares the column with one of
  // them.
  const bool splitH = yz && (xy || xz);
  const bool splitV = xz && (xy || yz);
  const int b = border;

  // Two pixels and one border always come off; a second border comes off when two windows share
  // that direction.
  const int W = ClampNonNegative(static_cast<long long>(clientW) - 2 - b - (splitH ? b : 0));
  const int H = ClampNonNegative(static_cast<long long>(clientH) - 2 - b - (splitV ? b : 0));

  // The image's natural pixel length on each axis; NaN or negative products become 0.
  const int px = std::max(0, TruncToInt(imageSize.x * scale.x));
  const int py = std::max(0, TruncToInt(imageSize.y * scale.y));
  const int pz = std::max(0, TruncToInt(imageSize.z * scale.z));

  CanvasLayout l;
  // These clamps hold when no split applies; Split then overwrites the shared lengths.
  l.wXY = std::min(px, W);
  l.hXY = std::min(py, H);
  l.wYZ = std::min(pz, W);
  l.hXZ = std::min(pz, H);
  if (splitH) Split(W, px, pz, l.wXY, l.wYZ);
  if (splitV) Split(H, py, pz, l.hXY, l.hXZ);
  // Keeps every content size at least 1, even for a zero or negative client area.
  l.wXY = std::max(l.wXY, 1);
  l.hXY = std::max(l.hXY, 1);
  l.wYZ = std::max(l.wYZ, 1);
  l.hXZ = std::max(l.hXZ, 1);

  // XZ's height and YZ's width both show z, so when both windows are shown they take the smaller
  // value and z gets one extent. For example, 80 and 60 become 60 each.
  if (xz && yz) {
    l.depth = std::min(l.hXZ, l.wYZ);
    l.hXZ = l.wYZ = l.depth;
  } else {
    // When neither XZ nor YZ is shown, depth still takes hXZ.
    l.depth = yz ? l.wYZ : l.hXZ;
  }

  // Outer rectangles are content plus border. XZ reuses XY's width and YZ reuses XY's height, so
  // the three line up in an L.
  l.xy = {1, 1, l.wXY + b, l.hXY + b};
  l.xz = {1, (xy || yz) ? l.hXY + b + 1 : 1, l.wXY + b, l.hXZ + b};
  l.yz = {(xy || xz) ? l.wXY + b + 1 : 1, 1, l.wYZ + b, l.hXY + b};
  return l;
}

float PixelsToVisible(int pixels, float scale, float fallback) {
  // The negated test also sends NaN to the fallback, as it does for zero, negative and infinite
  // scales.
  if (!(scale > 0.0f) || !std::isfinite(scale)) return fallback;
  return static_cast<float>(pixels) / scale;
}

float KeepVisibleInside(float oldOffset, float oldSize, float newSize, float boxOffset, float boxSize) {
  // Old offset 10 and size 20 shrinking to size 10 gives 15. In a box from 0 to 20, offset 15 with
  // size 10 would end at 25, so it moves to 10. The low clamp runs last, so a size larger than the
  // box ends at boxOffset.
  float offset = oldOffset + (oldSize - newSize) * 0.5f;
  const float end = boxOffset + boxSize;
  if (offset + newSize > end) offset = end - newSize;
  if (offset < boxOffset) offset = boxOffset;
  return offset;
}

float CenterVisible(float centre, float visibleSize, float boxOffset, float boxSize) {
  float offset = centre - 0.5f * visibleSize;
  // Here the upper limit runs last, so a visible size larger than the box ends at limit, which is
  // below boxOffset.
  if (offset < boxOffset) offset = boxOffset;
  const float limit = boxOffset + boxSize - visibleSize;
  if (offset > limit) offset = limit;
  return offset;
}

float WindowToImage(int pos, int clientLen, bool reversed, float scale, float visibleOffset) {
  // With clientLen 100, pixel 0 maps from the far end as 99.
  if (reversed) pos = clientLen - 1 - pos;
  // Without a positive scale, every pixel maps to the visible offset.
  if (!(scale > 0.0f)) return visibleOffset;
  return static_cast<float>(pos) / scale + visibleOffset;
}

int ImageToWindow(float pos, float visibleOffset, float scale, int clientLen, bool reversed) {
  // Adding 0.5 before truncating toward zero rounds to the nearest pixel for results above -0.5.
  // ClampFar keeps clientLen - 1 - p within int range.
  const int p = ClampFar(TruncToInt((pos - visibleOffset) * scale + 0.5f));
  return reversed ? clientLen - 1 - p : p;
}

bool StepDown(float& value, float step, float low) {
  // The negated test keeps a NaN value still. Value 1.0 with step 0.3 and low 0.8 moves to 0.8 and
  // returns true; a second call returns false.
  if (!(value > low)) return false;
  value = std::max(value - step, low);
  return true;
}

bool StepUp(float& value, float step, float high) {
  if (!(high > value)) return false;
  value = std::min(value + step, high);
  return true;
}

int ScaleBarDecimals(float length) {
  const float scaled = length * 1000000.0f;
  // The bound keeps the cast to long long defined.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e18f) return 0;
  // Works in millionths: 2.25 becomes 2250000, whose remainder is 250000. Stripping four trailing
  // zeros leaves 25, with 2 decimals.
  long long f = static_cast<long long>(scaled) % 1000000;
  int p = 6;
  while (p > 0 && f % 10 == 0) {
    f /= 10;
    --p;
  }
  return p;
}

std::string ScaleBarText(float length, bool inVoxels) {
  char num[64];
  std::snprintf(num, sizeof num, "%.*f", ScaleBarDecimals(length), static_cast<double>(length));
  // Only a length of exactly 1 takes the singular.
  if (inVoxels) return std::string(num) + (length == 1.0f ? " voxel: " : " voxels: ");
  return std::string(num) + " \xC2\xB5m: ";
}

std::string FloatText(float value, int decimals) {
  decimals = std::min(std::max(decimals, 0), 9);
  double v = value;
  if (std::isfinite(value)) {
    const float a = std::fabs(value);
    // The tolerance is two float units in the last place of |value|, and shorter decimals are
    // tried from 0 places upward. For 0.3f with 2 decimals, 0 places misses by 0.3, while 1 place
    // misses by about 1.2e-8, which is within about 6e-8, so v becomes 0.3.
    const double noise = 2.0 * (static_cast<double>(std::nextafter(a, INFINITY)) - a);
    double p = 1.0;
    for (int d = 0; d < decimals; ++d, p *= 10.0) {
      const double shorter = std::round(v * p) / p;
      if (std::fabs(shorter - v) <= noise) {
        v = shorter;
        break;
      }
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  std::string s = text;
  // A small negative such as -0.001 with 2 decimals prints "-0.00"; the sign is dropped here.
  if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  return s;
}

namespace {

// How far a solid pen inks before a line (left of it, above it, before its start) and past it;
// a pen under one pixel draws one.
int PenBefore(int pen) { return std::max(pen, 1) / 2; }
// A pen 4 wide reaches 2 pixels before the line and 1 past it; a pen of 0 or 1 reaches 0 and 0.
int PenPast(int pen) { return (std::max(pen, 1) - 1) / 2; }

// Pixels kept free between two labels.
constexpr int kLabelGap = 1;

bool Apart(const LabelBox& a, const LabelBox& b) {
  // Apart needs at least kLabelGap free pixels between the boxes on one axis; boxes that merely
  // touch are not apart.
  return a.x + a.w + kLabelGap <= b.x || b.x + b.w + kLabelGap <= a.x || a.y + a.h + kLabelGap <= b.y ||
         b.y + b.h + kLabelGap <= a.y;
}

// The smallest box holding both; an empty one holds nothing.
LabelBox Union(const LabelBox& a, const LabelBox& b) {
  // An empty box only yields the other box, so starting from an empty one collects ink.
  if (a.w <= 0 || a.h <= 0) return b;
  if (b.w <= 0 || b.h <= 0) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

}  // namespace

LabelBox LineInk(Point2 a, Point2 b, int pen) {
  const int before = PenBefore(pen), past = PenPast(pen);
  const int x0 = std::min(a.x, b.x) - before, y0 = std::min(a.y, b.y) - before;
  // From (10,5) to (30,5) with pen 3, the ink box is {9, 4, 23, 3}.
  return {x0, y0, std::max(a.x, b.x) + past - x0 + 1, std::max(a.y, b.y) + past - y0 + 1};
}

bool LabelPlacer::Place(LabelBox& box, int corner) {
  // Rejecting empty or oversized labels up front keeps m_w - own.w and m_h - own.h non-negative
  // below.
  if (box.w <= 0 || box.h <= 0 || box.w > m_w || box.h > m_h) return false;
  LabelBox own = box;
  // Pulled in from the edges it would cross (in 64 bits: far-off boxes must not wrap around).
  own.x = static_cast<int>(std::min<long long>(std::max(own.x, 0), static_cast<long long>(m_w) - own.w));
  own.y = static_cast<int>(std::min<long long>(std::max(own.y, 0), static_cast<long long>(m_h) - own.h));
  // The nearest free room lies, along each axis, where the label stands at its own place, at an
  // edge of the window, or just past one of the labels placed before it.
  std::vector<int> xs{own.x, 0, m_w - own.w}, ys{own.y, 0, m_h - own.h};
  for (const LabelBox& t : m_taken) {
    // The candidate just right of t and the one just left of it, each leaving the gap.
    xs.insert(xs.end(), {t.x + t.w + kLabelGap, t.x - kLabelGap - own.w});
    ys.insert(ys.end(), {t.y + t.h + kLabelGap, t.y - kLabelGap - own.h});
  }
  // Ties go to the move that keeps the label's column (as a label stacks over another at its
  // corner), then to the one away from the corner's edges.
  const bool bottom = corner == 2 || corner == 3, right = corner == 1 || corner == 3;
  auto cost = [&](int x, int y) {
    const int dx = x - own.x, dy = y - own.y;
    // Counts the axes on which the move heads towards the corner's own edges.
    const int towardsEdges = ((right ? dx > 0 : dx < 0) ? 1 : 0) + ((bottom ? dy > 0 : dy < 0) ? 1 : 0);
    // Tuples compare in order: total distance, then horizontal distance, then edge-ward moves. A
    // move 5 down beats a move 5 right.
    return std::make_tuple(std::abs(dx) + std::abs(dy), std::abs(dx), towardsEdges);
  };
  std::optional<LabelBox> best;
  for (int x : xs) {
    // Candidates that would leave the window are skipped.
    if (x < 0 || x > m_w - own.w) continue;
    for (int y : ys) {
      if (y < 0 || y > m_h - own.h) continue;
      const LabelBox b{x, y, own.w, own.h};
      if (!std::all_of(m_taken.begin(), m_taken.end(), [&](const LabelBox& t) { return Apart(b, t); })) continue;
      // Strict < keeps the first of equally cheap candidates, in the order they were gathered.
      if (!best || cost(x, y) < cost(best->x, best->y)) best = b;
    }
  }
  if (!best) return false;
  box = *best;
  // The room taken becomes an obstacle for later calls, so the calling order sets which label
  // keeps its place.
  m_taken.push_back(box);
  return true;
}

Point2 AnnotationPosition(int corner, int W, int H, int tw, int th, int ox, int oy) {
  ox = ClampFar(ox);
  oy = ClampFar(oy);
  // An unknown corner puts the text at the window's top-left.
  return CornerBox(corner, W, H, ox, oy, tw, th).value_or(Point2{0, 0});
}

namespace {

// Keeps a styled label's lengths where a few of them add up within int range.
void ClampAll(std::initializer_list<int*> values) {
  for (int* v : values) *v = ClampFar(*v);
}

// Moves points and the room they lie in by (dx, dy).
void ShiftAll(std::initializer_list<Point2*> points, LabelBox& box, int dx, int dy) {
  for (Point2* p : points) {
    p->x += dx;
    p->y += dy;
  }
  box.x += dx;
  box.y += dy;
}

}  // namespace

ScaleBarGeometry ComputeScaleBar(int corner, int W, int H, int tw, int th, int penWidth, int hLen, int vLen, int ox,
                                 int oy) {
  ScaleBarGeometry g;
  // th is left unclamped here, unlike in the upright bar.
  ClampAll({&ox, &oy, &hLen, &vLen, &tw, &penWidth});
  const int half = penWidth / 2;
  // The L's area is as tall as the text or the vertical leg, whichever is larger.
  const int m = std::max(th, vLen);
  const int total = tw + half + hLen;
  const std::optional<Point2> box = CornerBox(corner, W, H, ox, oy, total, m);
  if (!box) return g;
  const Point2 a = *box;
  g.draw = true;
  const bool top = corner == 0 || corner == 1;
  const bool left = corner == 0 || corner == 2;
  int y;
  // At a top corner the legs hang from the area's top edge. At a bottom corner the horizontal leg
  // lies on its bottom edge, with the text's bottom aligned to it.
  if (top) {
    g.text = a;
    y = a.y;
  } else {
    y = a.y + m;
    g.text = {a.x, y - th};
  }
  // At a right corner the origin is the area's right end, and the horizontal leg points back to
  // just past the text. The leg spans the same columns in both cases.
  const int x0 = left ? a.x + tw + half : a.x + tw + half + hLen;
  g.origin = {x0, y};
  g.hEnd = {left ? x0 + hLen : x0 - hLen, y};
  g.vEnd = {x0, top ? y + vLen : y - vLen};
  // The box is the actual ink and text, which the pen can push past the CornerBox rectangle.
  g.box = Union(Union(LabelBox{g.text.x, g.text.y, tw, th}, LineInk(g.origin, g.hEnd, penWidth)),
                LineInk(g.origin, g.vEnd, penWidth));
  return g;
}

void ScaleBarGeometry::Shift(int dx, int dy) { ShiftAll({&text, &origin, &hEnd, &vEnd}, box, dx, dy); }

ScaleBarGeometry ComputeUprightScaleBar(int corner, int W, int H, int tw, int th, int penWidth, int hLen, int vLen,
                                        int ox, int oy) {
  ScaleBarGeometry g;
  ClampAll({&ox, &oy, &hLen, &vLen, &tw, &th, &penWidth});
  const int before = PenBefore(penWidth), past = PenPast(penWidth);
  // Width is whichever is wider: the turned text's height or the horizontal leg's ink. Height is
  // the text's length plus the vertical leg's ink.
  const int w = std::max(th, before + hLen + past + 1);
  const int legs = before + vLen + past + 1;
  const int h = tw + legs;
  const std::optional<Point2> at = CornerBox(corner, W, H, ox, oy, w, h);
  if (!at) return g;
  const Point2 a = *at;
  g.draw = true;
  g.upright = true;
  const bool top = corner == 0 || corner == 1;
  const bool left = corner == 0 || corner == 2;
  // The origin is inset by the pen's reach so that the legs' ink stays inside the box.
  const int x0 = left ? a.x + before : a.x + w - 1 - past;
  const int y0 = top ? a.y + before : a.y + h - 1 - past;
  g.origin = {x0, y0};
  g.hEnd = {left ? x0 + hLen : x0 - hLen, y0};
  g.vEnd = {x0, top ? y0 + vLen : y0 - vLen};
  // The text's foot: it reads upwards from there over tw pixels.
  g.text = {left ? a.x : a.x + w - th, top ? a.y + h : a.y + tw};
  // Unlike the lying bar, the box here is the whole corner rectangle.
  g.box = {a.x, a.y, w, h};
  return g;
}

void TimeBarGeometry::Shift(int dx, int dy) { ShiftAll({&text, &start, &end, &marker, &markerTop}, box, dx, dy); }

int TimeBarMarkerOffset(int t, int length, int count) {
  // With fewer than two frames the marker stays at the start. t=2, length 100 and count 5 give 2 *
  // 100 / 4 = 50.
  if (count < 2) return 0;
  const float v = static_cast<float>(t) * static_cast<float>(length) / static_cast<float>(count - 1);
  return ClampFar(TruncToInt(std::round(v)));
}

TimeBarGeometry ComputeTimeBar(int corner, int W, int H, int tw, int th, int penWidth, int length, int ox, int oy,
                               int t, int count) {
  ox = ClampFar(ox);
  oy = ClampFar(oy);
  length = ClampFar(length);
  tw = ClampFar(tw);
  penWidth = ClampFar(penWidth);
  const int half = penWidth / 2;
  const int m = std::max(th, kTimeMarkerHeight);
  const int total = length + tw + half;
  // An unknown corner places the bar at the window's top-left rather than leaving it out.
  const Point2 a = CornerBox(corner, W, H, ox, oy, total, m).value_or(Point2{0, 0});
  TimeBarGeometry g;
  // Text and bar share the bottom line yb, and the marker rises kTimeMarkerHeight above it.
  const int yb = a.y + m;
  g.text = {a.x, yb - th};
  g.start = {a.x + tw + half, yb};
  g.end = {g.start.x + length, yb};
  g.marker = {g.start.x + TimeBarMarkerOffset(t, length, count), yb};
  g.markerTop = {g.marker.x, yb - kTimeMarkerHeight};
  g.box = Union(Union(LabelBox{g.text.x, g.text.y, tw, th}, LineInk(g.start, g.end, penWidth)),
                LineInk(g.marker, g.markerTop, penWidth));
  return g;
}

}  // namespace pld
