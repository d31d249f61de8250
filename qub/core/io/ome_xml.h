#pragma once
// The images and their physical pixel size in the OME-XML that microscopes and converters put in
// a TIFF's first description, read by a quick scan or, where it gives up, by expat; never
// installed.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qub::detail {

struct OmePixelSize {
  // Micrometres per pixel along x, y and z; 0 where the metadata do not give the axis.
  double microns[3] = {0, 0, 0};
  // Why the sizes cannot be used (malformed XML, a unit that is no length, a size that is no
  // positive number); then every size is 0. Empty when all was well.
  std::string problem;
};

// One TiffData element of the held image that names this file: its planes from IFD on, the first
// at (FirstZ, FirstC, FirstT), the rest following in the image's dimension order.
struct OmePlaneRun {
  long ifd = 0, z = 0, c = 0, t = 0;
  long count = -1;  // PlaneCount; -1 when not given, the largest long for 0 (every plane from the first on)
  bool ifdGiven = false;
};

// The images an OME-XML document says a file holds.
struct OmeImages {
  // Images with planes in this file. A document whose images name no planes (no TiffData) counts
  // its first image as held here, as does one whose planes all lie in other files by its words.
  size_t here = 0;
  // The first held image's SizeZ, SizeC (in samples) and SizeT (0 when not given), and the order of
  // its planes: Z, C and T as DimensionOrder lists them after X and Y.
  long sizeZ = 0, sizeC = 0, sizeT = 0;
  char order[3] = {'Z', 'C', 'T'};
  // The SamplesPerPixel its Channel elements give: the first given, and another value when one
  // differs from it (0: none).
  long samples = 0, otherSamples = 0;
  // Its TiffData naming this file, in document order; empty when it names none.
  std::vector<OmePlaneRun> runs;
  // Why its planes cannot be placed: a size or order of its Pixels element, or an attribute of a
  // TiffData naming this file, that is no usable number or order; empty when all is well.
  std::string planesProblem;
  // The file that holds the metadata when the document only points to it (BinaryOnly).
  std::string metadataFile;
  bool binaryOnly = false;
  OmePixelSize pixelSize;
};

// The images of the file named fileName (a path; its last part counts) by its OME-XML: planes
// (TiffData) without a UUID, or with the document's own UUID (in any letter case), or naming the
// file when the document has no UUID, are this file's; others lie in the other files of a
// multi-file set. Sizes are in µm when a unit is not given. Namespace prefixes, attribute order
// and missing attributes do not matter; what a malformed document gives before its fault counts,
// its sizes do not. The last document read is kept: the type pass and the read of one file parse
// it once.
std::shared_ptr<const OmeImages> ReadOmeImages(std::string_view xml, const std::string& fileName);

// The two ways ReadOmeImages reads a document. The quick scan reads the plain documents
// microscopes write (ASCII names, the predefined entities, no document type) and gives false,
// leaving out nothing, at anything else or at any fault; expat reads every document.
bool ScanOme(std::string_view xml, const std::string& fileName, OmeImages& out);
OmeImages ParseOmeWithExpat(std::string_view xml, const std::string& fileName);

// A page (IFD) and the z its plane has.
struct OmePlane {
  long ifd = 0, z = 0;
};

// Where the held image's planes lie in pages of samplesPerPage samples each.
struct OmePlanesInPages {
  // Channels and time points among the planes this file holds (all of the image's when its
  // TiffData name none).
  long channels = 0, timePoints = 0;
  // Non-empty when its channels are not all of one number of samples per pixel: what they mix.
  std::string mixed;
  // Non-empty when a TiffData names a plane outside the image: which.
  std::string outside;
  // The z of each page the held image names, in the order named (at most a million), and its
  // number of z planes.
  std::vector<OmePlane> planes;
  long depth = 0;
};
OmePlanesInPages PlanesInPages(const OmeImages& images, long samplesPerPage);

// µm per unit of length, from the names microscopy files use; 0 for an unknown unit.
double MicronsPerUnit(std::string unit);

}  // namespace qub::detail
