#pragma once
// The canvas's 3D view geometry, in micrometres of the image's physical space. The projection
// windows read and change it through pointers to its members.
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
};

// Component 0, 1 or 2 (x, y, z) of a vector.
inline float& Axis(qub::Vector3d<float>& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
inline float Axis(const qub::Vector3d<float>& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace pld
