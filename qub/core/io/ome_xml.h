#pragma once
// The images and their physical pixel size in the OME-XML that microscopes and converters put in
// a TIFF's first description, read with expat; never installed.
#include <cstddef>
#include <string>

namespace qub::detail {

struct OmePixelSize {
  // Micrometres per pixel along x, y and z; 0 where the metadata do not give the axis.
  double microns[3] = {0, 0, 0};
  // Why the sizes cannot be used (malformed XML, a unit that is no length, a size that is no
  // positive number); then every size is 0. Empty when all was well.
  std::string problem;
};

// The images an OME-XML document says a file holds.
struct OmeImages {
  // Images with planes in this file. A document whose images name no planes (no TiffData) counts
  // its first image as held here, as does one whose planes all lie in other files by its words.
  size_t here = 0;
  // The first held image's channels stored as pages (its SizeC over the samples per pixel of its
  // channels), SizeT (0 when not given), and its PhysicalSizeX/Y/Z.
  long channels = 0, timePoints = 0;
  OmePixelSize pixelSize;
};

// The images of the file named fileName (a path; its last part counts) by its OME-XML: planes
// (TiffData) without a UUID, or with the document's own UUID, or naming the file when the
// document has no UUID, are this file's; others lie in the other files of a multi-file set.
// Sizes are in µm when a unit is not given. Namespace prefixes, attribute order and missing
// attributes do not matter; what a malformed document gives before its fault counts, its sizes
// do not.
OmeImages ReadOmeImages(const std::string& xml, const std::string& fileName);

// µm per unit of length, from the names microscopy files use; 0 for an unknown unit.
double MicronsPerUnit(std::string unit);

}  // namespace qub::detail
