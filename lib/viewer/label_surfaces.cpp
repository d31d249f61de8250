/*
 * Scales the image so its longest physical side spans 2, then derives the voxel size, the centring
 * and the half-voxel translation from that scale.
 */
#include "viewer/label_surfaces.h"

#include <algorithm>

namespace pld {

pld_LabelSurfaceGeometry pld_LabelSurfaceGeometryOf(const qub::Vector3d<std::size_t>& size,
                                                    const qub::Vector3d<float>& res) {
  const float sx = static_cast<float>(size.x), sy = static_cast<float>(size.y), sz = static_cast<float>(size.z);
  // m is the longest side in micrometres: size 100, 100, 50 at res 2, 2, 1 gives 50, so px is 100,
  // voxel.x is 0.02, and 100 voxels span 2.
  const float m = std::max(std::max(sx / res.x, sy / res.y), sz / res.z);
  pld_LabelSurfaceGeometry g;
  const float px = m * res.x, py = m * res.y, pz = m * res.z;  // rounded before the division
  g.voxel = qub::Vector3d<float>(2.f / px, 2.f / py, 2.f / pz);
  g.centring = qub::Vector3d<float>(sx * g.voxel.x * -0.5f, sy * g.voxel.y * -0.5f, sz * g.voxel.z * -0.5f);
  g.translation = qub::Vector3d<float>(g.centring.x + 0.5f * g.voxel.x, g.centring.y + 0.5f * g.voxel.y,
                                       g.centring.z + 0.5f * g.voxel.z);
  return g;
}

}  // namespace pld
