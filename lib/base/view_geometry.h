#pragma once
// The canvas's 3D view geometry, in micrometres of the image's physical space, with the changes
// the canvas makes to it as a whole. Display-free: the projection windows work on it through
// pld_WindowGeometry, and both are checked as plain arithmetic.
#include <qub/vector3d.h>
#include <qub/voi.h>

#include <cstddef>

namespace pld {

using pld_Box = qub::VOI<qub::T_pair<float, float>>;

struct pld_ViewGeometry {
  pld_Box imageBox{{0.f, 0.f, 0.f}, {20.f, 20.f, 7.f}};
  pld_Box visibleBox{{0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}};  // the part of the image on view
  qub::Vector3d<float> scale{10.f, 10.f, 10.f};          // window pixels per micrometre, zoomed
  qub::Vector3d<float> baseScale{10.f, 10.f, 10.f};      // the same at zoom level 0
  int zoom = 0;
  qub::Vector3d<float> cut{0.f, 0.f, 0.f};           // the 3D cursor
  qub::Vector3d<float> scrollStep{1.f, 1.f, 1.f};    // 0.2 x visible size after each layout
  qub::Vector3d<float> depthStep{0.1f, 0.1f, 0.2f};  // one voxel, set by the typed canvas
  bool reversed[3] = {false, false, false};          // x, y, z
  std::size_t time = 0;                              // index of the frame on view

  // The current scale from the base scale and the zoom level.
  void ApplyZoom();
  // Gives the visible box a new size: each axis keeps its centre, then is pushed back inside the
  // image box. The scroll step becomes a fifth of the new size.
  void ResizeVisible(const qub::Vector3d<float>& size);
  // True when p lies strictly inside the image box on all three axes.
  bool InsideImage(const qub::Vector3d<float>& p) const;
  // True when the cut point lies in the closed visible box on all three axes.
  bool CutVisible() const;
  // The centre of the image box.
  qub::Vector3d<float> ImageCentre() const;
  // Inverts the reversal of axis 0, 1 or 2 and returns the new flag; another axis returns false
  // and changes nothing.
  bool ToggleReversed(int axis);
};

// Component 0, 1 or 2 (x, y, z) of a vector.
inline float& Axis(qub::Vector3d<float>& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
inline float Axis(const qub::Vector3d<float>& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace pld
