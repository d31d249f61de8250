/*
 * Turns zoom levels into scale, resizes the visible box and sets its scroll step, tests points
 * against the image and visible boxes, and flips axis reversal. All of it works in place on
 * pld_ViewGeometry's own fields.
 */
#include "base/view_geometry.h"

#include "base/view_layout.h"

namespace pld {

void pld_ViewGeometry::ApplyZoom() { scale = baseScale * ZoomFactor(zoom); }

void pld_ViewGeometry::ResizeVisible(const qub::Vector3d<float>& size) {
  for (int a = 0; a < 3; ++a) {
    // This runs before visibleBox.size is overwritten, because each axis needs the old size to
    // keep its centre.
    Axis(visibleBox.offset, a) = KeepVisibleInside(Axis(visibleBox.offset, a), Axis(visibleBox.size, a), Axis(size, a),
                                                   Axis(imageBox.offset, a), Axis(imageBox.size, a));
  }
  visibleBox.size = size;
  scrollStep = size * 0.2f;
}

bool pld_ViewGeometry::InsideImage(const qub::Vector3d<float>& p) const {
  for (int a = 0; a < 3; ++a) {
    const float o = Axis(imageBox.offset, a), c = Axis(p, a);
    // The test is strict at both ends, so a point on the image box's edge counts as outside.
    // CutVisible below accepts the edges.
    if (!(o < c && c < o + Axis(imageBox.size, a))) return false;
  }
  return true;
}

bool pld_ViewGeometry::CutVisible() const {
  for (int a = 0; a < 3; ++a) {
    const float o = Axis(visibleBox.offset, a), c = Axis(cut, a);
    if (!(o <= c && c <= o + Axis(visibleBox.size, a))) return false;
  }
  return true;
}

qub::Vector3d<float> pld_ViewGeometry::ImageCentre() const {
  const pld_Box& b = imageBox;
  return {static_cast<float>(b.offset.x + b.size.x / 2.0), static_cast<float>(b.offset.y + b.size.y / 2.0),
          static_cast<float>(b.offset.z + b.size.z / 2.0)};
}

bool pld_ViewGeometry::ToggleReversed(int axis) {
  if (axis < 0 || axis > 2) return false;
  reversed[axis] = !reversed[axis];
  return reversed[axis];
}

}  // namespace pld
