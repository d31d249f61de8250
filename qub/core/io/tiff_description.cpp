// The description a TIFF keeps its calibration in, read and written.
#include "io/tiff_description.h"

#include "io/description_text.h"
#include "io/io_util.h"
#include "io/ome_xml.h"

#include <qub/number_text.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace qub::detail {

bool IsLayoutKey(const std::string& k) {
  return k == "images" || k == "slices" || k == "unit" || k == "yunit" || k == "zunit" || k == "spacing" ||
         k == "channels" || k == "frames" || k == "xorigin" || k == "yorigin" || k == "zorigin";
}

namespace {

// The first key of a description in the common convention.
constexpr const char* kConventionMarker = "ImageJ";

// Locale-independent; "nan" and "inf" are numbers too.
bool ParseNumber(const std::string& s, double& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  return std::from_chars(b, e, v).ec == std::errc();
}

bool ParseDouble(const std::string& s, double& v) { return ParseNumber(s, v) && std::isfinite(v); }

// A finite number and nothing else but blanks.
bool WholeValue(const std::string& s, double& v) {
  const size_t first = s.find_first_not_of(" \t"), last = s.find_last_not_of(" \t");
  if (first == std::string::npos) return false;
  const char* end = s.data() + last + 1;
  const auto r = std::from_chars(s.data() + first, end, v);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

// The convention's keys of the voxel, along each axis, that lies at 0.
const char* const kOriginKeys[3] = {"xorigin", "yorigin", "zorigin"};

// Where the first voxel lies: as many voxel sizes before 0 as the origin says (0 where it gives
// no usable number).
Vector3d<float> OriginToOffset(const std::map<std::string, std::string>& layout, const Resolution& res) {
  const Vector3d<float> r = res.GetRes();
  Vector3d<float> offset(0.f, 0.f, 0.f);
  for (int axis = 0; axis < 3; ++axis) {
    auto it = layout.find(kOriginKeys[axis]);
    double origin = 0;
    if (it == layout.end() || !WholeValue(it->second, origin) || !((&r.x)[axis] > 0)) continue;
    const double at = -origin / (&r.x)[axis];
    if (at != 0 && std::fabs(at) <= std::numeric_limits<float>::max()) (&offset.x)[axis] = float(at);
  }
  return offset;
}

}  // namespace

Description ParseDescription(const std::string& name, std::string_view text, long samplesPerPage,
                             std::map<std::string, std::string>& layout, OmeFile& ome) {
  Description d;
  if (text.empty()) return d;
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '<') {
    // Only the images whose planes this file holds: a file of a multi-file set lists the others,
    // and its planes may be a part of the image's channels and time points.
    const std::shared_ptr<const OmeImages> images = ReadOmeImages(text, name);
    if (images->binaryOnly && images->here == 0)
      Fail(name, "keeps its OME-XML metadata in another file (" +
                     (images->metadataFile.empty() ? std::string("not named") : images->metadataFile) +
                     "), which this program does not read");
    if (!images->planesProblem.empty())
      Fail(name, "has an OME-XML description whose " + images->planesProblem);
    if (images->here > 1)
      Fail(name,
           "holds " + std::to_string(images->here) + " images stored as pages; this program reads one image per file");
    OmePlanesInPages planes = PlanesInPages(*images, samplesPerPage);
    if (!planes.mixed.empty())
      Fail(name, "holds " + planes.mixed + " stored as pages; this program reads one channel per file");
    if (!planes.outside.empty())
      Fail(name, "has an OME-XML description whose TiffData name a plane outside its image (" + planes.outside + ")");
    if (planes.channels > 1)
      Fail(name, "holds " + std::to_string(planes.channels) +
                     " channels stored as pages; this program reads one channel per file");
    if (planes.timePoints > 1)
      Fail(name, "holds " + std::to_string(planes.timePoints) +
                     " time points stored as pages; this program reads one time point per file");
    ome.pixelSize = images->pixelSize;
    ome.planes = std::move(planes.planes);
    ome.depth = planes.depth;
    d["description"] = std::string(text);
    return d;
  }
  const bool ours = text.find("\nqub_") != std::string::npos || text.compare(0, 4, "qub_") == 0;
  // Lines are views of the text; only what is kept is copied, once.
  std::string loose;
  bool firstLine = true;
  size_t i = 0;
  while (i <= text.size()) {
    size_t e = text.find('\n', i);
    if (e == std::string::npos) e = text.size();
    std::string_view line = text.substr(i, e - i);
    i = e + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const bool first = std::exchange(firstLine, false);
    // Our own lines may hold escaped '=' in keys; other programs' lines split at the first.
    const size_t eq = ours ? KeySeparator(line, EscapeStyle::EqualsSign) : line.find('=');
    if (eq == std::string::npos || eq == 0) {
      if (!loose.empty()) loose += '\n';
      loose += line;
      continue;
    }
    const std::string_view keyText = line.substr(0, eq), valueText = line.substr(eq + 1);
    std::string key = ours ? Unescape(keyText, EscapeStyle::EqualsSign) : std::string(keyText);
    // Our marker line says nothing about the image; one further down came with an older save's
    // description and stays as it was read.
    if (ours && first && key == kConventionMarker) continue;
    std::string value = ours ? Unescape(valueText, EscapeStyle::EqualsSign) : std::string(valueText);
    (IsLayoutKey(key) ? layout[key] : d[key]) = std::move(value);
  }
  if (!loose.empty()) d["description"] = std::move(loose);
  for (const char* k : {"channels", "frames"}) {
    auto it = layout.find(k);
    double n = 0;
    if (it != layout.end() && ParseDouble(it->second, n) && n > 1)
      Fail(name, std::string("holds ") + it->second + (k[0] == 'c' ? " channels" : " time points") +
                     " stored as pages; this program reads one " + (k[0] == 'c' ? "channel" : "time point") +
                     " per file");
  }
  return d;
}

// Bad OME metadata never stop a read: one warning, and the axes they were to give stay
// uncalibrated.
void ReadGeometry(TIFF* tif, const std::map<std::string, std::string>& layout, std::string_view desc,
                  const OmePixelSize& ome, const Source& src, ImageHeader& h,
                  const std::function<bool(ttag_t, double&)>& storedValue, UnusableCalibration& unusable) {
  // µm per unit of each axis: y and z may name units of their own.
  std::string unitNames[3];
  double unit[3] = {0, 0, 0};
  for (int axis = 0; axis < 3; ++axis) {
    auto it = layout.find(axis == 0 ? "unit" : axis == 1 ? "yunit" : "zunit");
    if (it == layout.end()) it = layout.find("unit");
    if (it == layout.end()) continue;
    unitNames[axis] = it->second;
    unit[axis] = MicronsPerUnit(it->second);
  }
  std::uint16_t resUnit = RESUNIT_INCH;
  const bool unitGiven = TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &resUnit);
  const size_t first = desc.find_first_not_of(" \t\r\n");
  const bool xml = first != std::string::npos && desc[first] == '<';
  // Beside OME-XML, resolution tags without a unit are placeholders (one writer stores 1/1).
  if (xml && !unitGiven) resUnit = RESUNIT_NONE;
  // µm per resolution unit of x and y, and its name
  double perUnit[2] = {0, 0};
  std::string perUnitName[2];
  for (int axis = 0; axis < 2; ++axis) {
    if (resUnit == RESUNIT_NONE) {
      perUnit[axis] = unit[axis];
      perUnitName[axis] = unitNames[axis];
    } else {
      perUnit[axis] = resUnit == RESUNIT_CENTIMETER ? 1e4 : resUnit == RESUNIT_INCH ? 25400 : 0;
      perUnitName[axis] = resUnit == RESUNIT_CENTIMETER ? "centimetre" : resUnit == RESUNIT_INCH ? "inch" : "";
    }
  }
  float r[3] = {0, 0, 0};
  bool known[3] = {false, false, false};
  // A resolution tag whose value gives no usable voxel size (0, negative, not a number, or too
  // small or large) leaves the whole resolution unknown, with a warning: the pixels are still read.
  // False when the page has no such tag.
  auto tag = [&](ttag_t t, int axis) {
    float given = 0;
    const bool got = TIFFGetField(tif, t, &given);
    if (got && UsableVoxelSize(perUnit[axis] / given)) {
      r[axis] = float(given / perUnit[axis]);
      known[axis] = true;
      return true;
    }
    // Named as the file stores it: libtiff gives some values as 0, clamps huge ones to the
    // largest float and drops others. It also gives an absent x or y tag as 0 when the page has
    // the other: only what the page stores is named.
    double value = given;
    if (!storedValue(t, value) && (!got || given == 0)) return false;
    unusable.Note(std::string(axis ? "y" : "x") + " resolution", value, "pixels per " + perUnitName[axis]);
    return true;
  };
  // An x tag alone stands for y as well (y takes x's value, not given); a y tag alone for nothing.
  if (perUnit[0] > 0 && tag(TIFFTAG_XRESOLUTION, 0) && perUnit[1] > 0) tag(TIFFTAG_YRESOLUTION, 1);
  double spacing = 0;
  if (auto it = layout.find("spacing"); unit[2] > 0 && it != layout.end() && ParseNumber(it->second, spacing)) {
    if (UsableVoxelSize(spacing * unit[2])) {
      r[2] = float(1.0 / (spacing * unit[2]));
      known[2] = true;
    } else {
      unusable.Note("spacing", spacing, unitNames[2]);
    }
  }
  if (unusable.Any()) {
    const bool none[3] = {false, false, false};
    h.res = CompleteResolution(r, none);
    h.offset = OriginToOffset(layout, h.res);
    return;
  }
  if (xml && !src.typeOnly && !(known[0] && known[1] && known[2])) {
    if (!ome.problem.empty())
      Warn(src.name, "the voxel size in its OME-XML description cannot be used (" + ome.problem + ")");
    for (int axis = 0; axis < 3; ++axis)
      if (!known[axis] && ome.microns[axis] > 0) {
        r[axis] = float(1.0 / ome.microns[axis]);
        known[axis] = true;
      }
  }
  h.res = CompleteResolution(r, known);
  h.offset = OriginToOffset(layout, h.res);
}

namespace {

// An XML description with an OME element (its prefix aside): it describes the file it came in.
bool IsOmeXml(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '<') return false;
  for (size_t at = text.find("OME"); at != std::string::npos; at = text.find("OME", at + 1)) {
    const char before = at ? text[at - 1] : ' ', after = at + 3 < text.size() ? text[at + 3] : ' ';
    if ((before == '<' || before == ':') && std::strchr(" \t\r\n/>", after)) return true;
  }
  return false;
}

}  // namespace

Calibration CalibrationToClaim(const Resolution& res) {
  const Vector3d<float> r = res.GetRes();
  if (!Resolution::Valid(r)) return Calibration::None;
  if (res.IsDefined()) return Calibration::Whole;
  return res.GivenAxes() & Resolution::kX ? Calibration::Plane : Calibration::None;
}

std::string MakeDescription(const ImageView& v) {
  // The convention's own order, which its readers need to see the calibration: the marker line
  // with a version they all accept, then the layout keys.
  std::string text = std::string(kConventionMarker) + "=1.11a\nimages=" + std::to_string(v.size.z) +
                     "\nslices=" + std::to_string(v.size.z) + "\n";
  const Vector3d<float> r = v.res.GetRes();
  const Calibration claim = CalibrationToClaim(v.res);
  if (claim != Calibration::None) text += "unit=micron\n";
  if (claim == Calibration::Whole) {
    // The resolution is a float: its voxel size in digits a float carries ("1.5", not
    // "1.4999999552965178").
    const double spacing = 1.0 / r.z;
    text += "spacing=" +
            (spacing <= std::numeric_limits<float>::max() ? ShortestText(float(spacing)) : ShortestText(spacing)) +
            "\n";
  }
  // The origin in voxels, as the convention gives it, so that its readers place the image where
  // our own keys do.
  for (int axis = 0; axis < 3; ++axis) {
    const double origin = -double((&v.offset.x)[axis]) * (&r.x)[axis];
    if (origin != 0 && std::isfinite(origin))
      text += std::string(kOriginKeys[axis]) + "=" +
              (std::fabs(origin) <= std::numeric_limits<float>::max() ? ShortestText(float(origin))
                                                                      : ShortestText(origin)) +
              "\n";
  }
  Description keys;
  GeometryToKeys(v.offset, v.res, keys);
  for (const auto& kv : keys) text += kv.first + "=" + kv.second + "\n";
  if (v.desc)
    for (const auto& kv : *v.desc) {
      // Another writer's marker line would claim the file for it.
      if (IsLayoutKey(kv.first) || kv.first.compare(0, 4, "qub_") == 0 || kv.first.empty() ||
          kv.first == kConventionMarker)
        continue;
      // Another file's OME-XML would claim this one for that convention and describe the other
      // file's layout; our own keys carry the calibration.
      if (kv.first == "description" && IsOmeXml(kv.second)) continue;
      text += Escape(kv.first, true, EscapeStyle::EqualsSign) + "=" +
              Escape(kv.second, false, EscapeStyle::EqualsSign) + "\n";
    }
  return text;
}

}  // namespace qub::detail
