#pragma once
// The physical pixel size in the OME-XML that microscopes and converters put in a TIFF's first
// description, read with expat; never installed.
#include <string>

namespace qub::detail {

struct OmePixelSize {
  // Micrometres per pixel along x, y and z; 0 where the metadata do not give the axis.
  double microns[3] = {0, 0, 0};
  // Why the sizes cannot be used (malformed XML, a unit that is no length, a size that is no
  // positive number); then every size is 0. Empty when all was well.
  std::string problem;
};

// The first Pixels element's PhysicalSizeX/Y/Z with their units (µm when a unit is not given).
// Namespace prefixes, attribute order and missing attributes do not matter.
OmePixelSize ReadOmePixelSize(const std::string& xml);

// µm per unit of length, from the names microscopy files use; 0 for an unknown unit.
double MicronsPerUnit(std::string unit);

}  // namespace qub::detail
