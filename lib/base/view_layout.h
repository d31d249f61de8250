#pragma once
// Arithmetic of the slice viewer's layout and decorations, kept free of the toolkit so that
// it can be checked without a display. All lengths are window pixels unless said otherwise;
// positions in the image are micrometres.
#include <qub/resolution.h>
#include <qub/vector3d.h>

#include <string>
#include <vector>

namespace pld {

// Voxels per micrometre for the view geometry. An axis without a usable resolution (0, negative
// or not finite, as in images built by hand) counts as one voxel per micrometre, so that no
// scale or box becomes 0 or infinite.
qub::Vector3d<float> UsableResolution(const qub::Resolution& r);

// Scale multiplier of a zoom level: level + 1 above 0, 1 / (1 - level) below 0.
float ZoomFactor(int zoom);

// Whether one axis of a base scale (window pixels per micrometre at zoom 0) can be drawn: the
// views multiply and divide it by pixel counts up to the farthest window position and by image
// lengths, so it must leave room for those in a float, not merely be finite and above zero.
enum class ScaleFit { Fits, TooSmall, TooLarge };
ScaleFit FitScale(float pixelsPerMicron);

// Whether the views can draw an image of this resolution (voxels per micrometre) one pixel per
// voxel: every axis fits as a base scale and no two are too far apart.
bool ViewsCanDraw(const qub::Vector3d<float>& resolution);

// Two axes of a base scale whose ratio (the aspect ratio one of them has against the other) is
// no normal float: `blamed` is the one further from 1, the one a user most likely mistyped.
// False when every pair can be drawn.
bool ScalesTooFarApart(const qub::Vector3d<float>& scale, int& blamed, int& other);

// float -> int truncating toward zero; NaN gives 0 and values beyond the int range clamp.
int TruncToInt(float f);

struct WindowRect {
  int x = 0, y = 0, w = 0, h = 0;  // position in the canvas's client area, outer size
};

struct CanvasLayout {
  // Content sizes (without border) of the windows, at least 1 each.
  int wXY = 1, hXY = 1, wYZ = 1, hXZ = 1;
  int depth = 1;  // pixels along the depth axis shared by XZ (height) and YZ (width)
  WindowRect xy, xz, yz;
};

// Splits a client area of clientW x clientH among the shown windows (XY, XZ, YZ) for an
// image of imageSize micrometres at scale pixels per micrometre; border is a window's outer
// minus client width.
CanvasLayout ComputeCanvasLayout(int clientW, int clientH, int border, const bool shown[3],
                                 const qub::Vector3d<float>& imageSize, const qub::Vector3d<float>& scale);

// Micrometres shown by `pixels` window pixels; a scale that cannot divide gives `fallback`.
float PixelsToVisible(int pixels, float scale, float fallback);

// New visible offset on one axis when the visible size changes: the old centre is kept, then
// the box is pushed back inside the image box (the low end wins when it does not fit).
float KeepVisibleInside(float oldOffset, float oldSize, float newSize, float boxOffset, float boxSize);

// Visible offset that centres a visible size on `centre`, pushed back inside the image box.
float CenterVisible(float centre, float visibleSize, float boxOffset, float boxSize);

// Window pixel -> micrometres along one window axis; a reversed axis counts from the far end.
float WindowToImage(int pos, int clientLen, bool reversed, float scale, float visibleOffset);

// Micrometres -> window pixel (rounded) along one window axis, mirrored like the picture.
int ImageToWindow(float pos, float visibleOffset, float scale, int clientLen, bool reversed);

// Moves value one step towards `low` (not past it) when it lies above; true when it moved.
bool StepDown(float& value, float step, float low);
// Moves value one step towards `high` (not past it) when it lies below; true when it moved.
bool StepUp(float& value, float step, float high);

// Decimals of a scale bar length: 1.0 -> 0, 0.5 -> 1, 2.25 -> 2 (at most 6).
int ScaleBarDecimals(float length);
// Text in front of the scale bar, UTF-8: "<length> µm: ", or "<length> voxels: " for an image
// whose resolution is unknown.
std::string ScaleBarText(float length, bool inVoxels = false);

// "%.*f" of a value computed in single precision, without the float's own rounding: a value
// within two units in its last place of a shorter decimal is that decimal (12999.999 one unit
// below 13000 prints as 13000.000). Zero prints without a sign.
std::string FloatText(float value, int decimals);

struct Point2 {
  int x = 0, y = 0;
};

// The room a label takes in a window: top-left and size in pixels.
struct LabelBox {
  int x = 0, y = 0, w = 0, h = 0;
};

// The pixels a line from a to b drawn with a solid pen `pen` wide inks: the pen reaches pen / 2
// pixels before the line and (pen - 1) / 2 past it on either side, and its round caps as far
// past the ends.
LabelBox LineInk(Point2 a, Point2 b, int pen);

// Decides where a window's labels are drawn. They come in the order in which they keep their
// places: the measurements (time bar, scale bar) first, the window's name last, since it only
// repeats what the layout shows and so gives way to them. A label goes to its place when that
// lies wholly inside the window and a pixel clear of the labels placed before it, so that no
// two read as one; otherwise to the nearest room that does: pulled in from the window's edges,
// then slid past the labels in its way, up or down, sideways, or both. A label with no such
// room is left out, never drawn over another one or cut at the window's edge.
class LabelPlacer {
 public:
  LabelPlacer(int W, int H) : m_w(W), m_h(H) {}
  // True when the label kept to `corner` has room; `box` then holds that room, which it takes.
  bool Place(LabelBox& box, int corner);
  // The rooms taken, in placing order.
  const std::vector<LabelBox>& Taken() const { return m_taken; }

 private:
  int m_w, m_h;
  std::vector<LabelBox> m_taken;
};

// Where a text of tw x th goes in a W x H window for an annotation corner and offset.
Point2 AnnotationPosition(int corner, int W, int H, int tw, int th, int ox, int oy);

struct ScaleBarGeometry {
  bool draw = false;  // false for an unknown corner
  Point2 text;        // top-left of the text
  Point2 origin;      // the corner of the L
  Point2 hEnd;        // end of the horizontal leg
  Point2 vEnd;        // end of the vertical leg
  LabelBox box;       // the text and the legs' ink
  // Text turned to read upwards; `text` is then where the foot of its first letter's left edge
  // goes (the picture's top-left before turning).
  bool upright = false;

  // Every point moved by (dx, dy).
  void Shift(int dx, int dy);
};

ScaleBarGeometry ComputeScaleBar(int corner, int W, int H, int tw, int th, int penWidth, int hLen, int vLen, int ox,
                                 int oy);

// The scale bar for a window too narrow for it lying: its text turned to read upwards, in line
// with the vertical leg, and the L at the corner's end of it (below the text at a bottom corner,
// above it at a top one), the pen's ink inside the text's column. tw, th: the text's extent
// before turning.
ScaleBarGeometry ComputeUprightScaleBar(int corner, int W, int H, int tw, int th, int penWidth, int hLen, int vLen,
                                        int ox, int oy);

struct TimeBarGeometry {
  Point2 text;
  Point2 start;   // left end of the bar
  Point2 end;     // right end of the bar
  Point2 marker;  // foot of the marker
  Point2 markerTop;  // 20 pixels above the foot
  LabelBox box;      // the text and the ink of bar and marker

  // Every point moved by (dx, dy).
  void Shift(int dx, int dy);
};

// Marker offset from the bar's start: t * length / (count - 1), rounded half away from zero.
int TimeBarMarkerOffset(int t, int length, int count);

TimeBarGeometry ComputeTimeBar(int corner, int W, int H, int tw, int th, int penWidth, int length, int ox, int oy,
                               int t, int count);

}  // namespace pld
