#pragma once
// Geometry of the label surfaces handed to the volume view: the builder's voxel size and the
// translation that puts the meshes on the volume, both in the units of the view's box, in
// which the longest physical side of the image spans 2.
#include "model/isosurface_builder.h"

#include <qub/labeled_image3d.h>
#include <qub/vector3d.h>

#include <cstddef>

namespace pld {

struct pld_LabelSurfaceGeometry {
  qub::Vector3d<float> voxel{0, 0, 0};
  // Moves the centre of the image's box to the origin: -size / 2 x voxel per axis.
  qub::Vector3d<float> centring{0, 0, 0};
  // What the view receives. The builder puts voxel k at k x voxel, while the volume's texture
  // puts the centre of voxel k at (k + 0.5) x voxel from the box's corner, so the meshes move by
  // half a voxel more than the centring to lie on the voxels they label.
  qub::Vector3d<float> translation{0, 0, 0};
};

// size in voxels, res in voxels per micron (all positive); single precision throughout.
pld_LabelSurfaceGeometry pld_LabelSurfaceGeometryOf(const qub::Vector3d<std::size_t>& size,
                                                    const qub::Vector3d<float>& res);

// Mesh numbers 0, 1, 2, ... for the labels of the table in ascending order.
template <class L, class O>
vol3D_IsosurfaceBuilder::LabelIndex pld_LabelIndexOf(const typename qub::LabeledImage3d<L, O>::ComponentTable& table) {
  vol3D_IsosurfaceBuilder::LabelIndex index;
  std::size_t i = 0;
  for (const auto& entry : table)
    if (entry.first != 0) index.emplace_hint(index.end(), static_cast<unsigned short>(entry.first), i++);
  return index;
}

}  // namespace pld
