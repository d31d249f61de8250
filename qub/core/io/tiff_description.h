#pragma once
// The description a TIFF keeps its calibration in, read and written; never installed.
#include "backend.h"
#include "io_util.h"
#include "ome_xml.h"

#include <tiffio.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qub::detail {

// Keys of the common microscopy description convention that carry geometry, not description.
bool IsLayoutKey(const std::string& k);

// What an OME-XML description says of the file it came in.
struct OmeFile {
  OmePixelSize pixelSize;
  // The z of each page its image names, in the order named; empty when it names none. The
  // image's number of z planes.
  std::vector<OmePlane> planes;
  long depth = 0;
};

// The description's key/value pairs; the layout keys go to layout instead, and what an OME-XML
// description says of the file to ome. Refuses a file whose description says its pages, of
// samplesPerPage samples each, are channels, time points or several images.
Description ParseDescription(const std::string& name, std::string_view text, long samplesPerPage,
                             std::map<std::string, std::string>& layout, OmeFile& ome);

// Calibration from the layout keys and the resolution tags of the current page; the pixel size of
// an OME-XML description (ParseDescription's) gives what those leave out. An x resolution tag
// without a y one gives x (y takes its value); a y tag without an x one gives nothing.
// storedValue gives the value a resolution tag holds in the file when libtiff's cannot be used
// (false when the page has no such tag); unusable names the value that leaves the resolution
// unknown.
void ReadGeometry(TIFF* tif, const std::map<std::string, std::string>& layout, std::string_view desc,
                  const OmePixelSize& ome, const Source& src, ImageHeader& h,
                  const std::function<bool(ttag_t, double&)>& storedValue, UnusableCalibration& unusable);

// What a save tells readers without our exact keys of a resolution (the unit, the x and y
// resolution tags, the z spacing): all of it when the file it came from gave every axis; x and y
// when it gave x, whatever its value (y is given too, or drawn as x's; z is at best a copy of
// x); nothing otherwise.
enum class Calibration { None, Plane, Whole };
Calibration CalibrationToClaim(const Resolution& res);

// The description written with an image: the layout keys, our exact keys, then its own, leaving
// out another file's OME-XML.
std::string MakeDescription(const ImageView& v);

}  // namespace qub::detail
