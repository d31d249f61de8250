#pragma once
// The canvas's view geometry as one projection window sees it: the components of its horizontal,
// vertical and depth axes, and the changes the window's keys make to them. Display-free, so the
// key arithmetic is checked without a window.
#include "base/view_geometry.h"

namespace pld {

enum pld_WindowAxis { pld_HORIZONTAL = 0, pld_VERTICAL = 1, pld_DEPTH = 2 };

class pld_WindowGeometry {
 public:
  // The image axis (0 x, 1 y, 2 z) shown horizontally, vertically and in depth.
  pld_WindowGeometry(pld_ViewGeometry& geometry, int horizontal, int vertical, int depth);

  int ImageAxis(pld_WindowAxis w) const { return m_axes[w]; }
  float Scale(pld_WindowAxis w) const { return Axis(m_g.scale, m_axes[w]); }
  // Image box size x current scale in whole pixels.
  int ZoomedLength(pld_WindowAxis w) const;
  // Client pixel -> micrometres on a window axis of clientLen pixels; a reversed axis counts
  // from the far end.
  float WindowToImage(pld_WindowAxis w, int pos, int clientLen) const;
  // The cut point's pixel on a window axis of clientLen pixels, mirrored like the picture.
  int CutToWindow(pld_WindowAxis w, int clientLen) const;

  // Each returns true when it moved something. The image on screen may be mirrored; directions
  // are those of the image axes.
  // Moves the visible box one scroll step along the horizontal or vertical axis, towards the
  // image box's start (direction < 0) or end, never past it.
  bool Scroll(pld_WindowAxis w, int direction);
  // Moves the cut one depth step, towards the start (direction < 0) or end, kept between the
  // centres of the first and last voxels.
  bool StepDepth(int direction);
  // Puts the cut's horizontal and vertical components at (h, v), kept inside the closed image box.
  void SetCut(float h, float v);
  // Centres the visible box on (h, v), kept inside the image box.
  void CenterOn(float h, float v);

 private:
  float& Of(qub::Vector3d<float>& v, pld_WindowAxis w) const { return Axis(v, m_axes[w]); }
  float Of(const qub::Vector3d<float>& v, pld_WindowAxis w) const { return Axis(v, m_axes[w]); }

  pld_ViewGeometry& m_g;
  int m_axes[3];
};

}  // namespace pld
