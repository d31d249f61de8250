#include "io/ome_xml.h"

#include "io/io_util.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace qub::detail {
namespace {

// Without namespace processing an element or attribute keeps its prefix ("ome:Pixels"); only the
// local part counts, so a prefix that is declared and one that is not read alike.
const char* LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// What an image's Pixels element says, kept as text until the image held here is known.
struct ImageEntry {
  long channels = 0, timePoints = 0;
  long samples = 0;    // per pixel, of its first Channel element; 0 before one is read
  bool sized = false;  // its Pixels element has been read
  std::string values[3], units[3];
  bool planesHere = false;
};

// Only the first image and the first held here are kept, so that memory does not grow with the
// number of images a document lists.
struct Walk {
  std::string fileName;  // the last part of the file's path
  std::string uuid;      // the document's own
  ImageEntry current, first, held;
  bool open = false;     // current is being read
  bool inImage = false;  // inside an Image element
  size_t images = 0, here = 0;
  // The TiffData element being read, and its UUID child.
  bool inPlanes = false, inUuid = false, planesNamed = false;
  std::string planesUuid, planesFile;
};

void Begin(Walk& w) {
  w.current = ImageEntry();
  w.open = true;
}

void Finish(Walk& w) {
  if (!w.open) return;
  w.open = false;
  if (w.images++ == 0) w.first = w.current;
  if (w.current.planesHere && w.here++ == 0) w.held = w.current;
}

long LongValue(const char* text) { return std::strtol(text, nullptr, 10); }

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  return text;
}

std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void OnStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto& w = *static_cast<Walk*>(user);
  const char* local = LocalName(name);
  auto attr = [attrs](const char* key) -> const char* {
    for (const XML_Char** a = attrs; a[0] && a[1]; a += 2)
      if (std::strcmp(LocalName(a[0]), key) == 0) return a[1];
    return nullptr;
  };
  if (std::strcmp(local, "OME") == 0) {
    if (const char* u = attr("UUID")) w.uuid = Trimmed(u);
  } else if (std::strcmp(local, "Image") == 0) {
    Finish(w);
    Begin(w);
    w.inImage = true;
  } else if (std::strcmp(local, "Pixels") == 0) {
    // A Pixels element outside an Image stands for one.
    if (!w.inImage) Begin(w);
    ImageEntry& image = w.current;
    if (image.sized) return;
    image.sized = true;
    if (const char* c = attr("SizeC")) image.channels = LongValue(c);
    if (const char* t = attr("SizeT")) image.timePoints = LongValue(t);
    static const char* const kSize[3] = {"PhysicalSizeX", "PhysicalSizeY", "PhysicalSizeZ"};
    static const char* const kUnit[3] = {"PhysicalSizeXUnit", "PhysicalSizeYUnit", "PhysicalSizeZUnit"};
    for (int axis = 0; axis < 3; ++axis) {
      if (const char* v = attr(kSize[axis])) image.values[axis] = v;
      if (const char* u = attr(kUnit[axis])) image.units[axis] = u;
    }
  } else if (std::strcmp(local, "Channel") == 0 && w.open && w.current.samples == 0) {
    const char* n = attr("SamplesPerPixel");
    w.current.samples = n ? std::max(1L, LongValue(n)) : 1;
  } else if (std::strcmp(local, "TiffData") == 0 && w.open) {
    w.inPlanes = true;
    w.planesNamed = false;
    w.planesUuid.clear();
    w.planesFile.clear();
  } else if (std::strcmp(local, "UUID") == 0 && w.inPlanes) {
    w.inUuid = w.planesNamed = true;
    if (const char* f = attr("FileName")) w.planesFile = f;
  }
}

void OnText(void* user, const XML_Char* text, int length) {
  auto& w = *static_cast<Walk*>(user);
  // A UUID is short: more text than that is no UUID of ours, and is not kept.
  if (w.inUuid && w.planesUuid.size() < 256) w.planesUuid.append(text, size_t(length));
}

void OnEnd(void* user, const XML_Char* name) {
  auto& w = *static_cast<Walk*>(user);
  const char* local = LocalName(name);
  if (std::strcmp(local, "Image") == 0 || (std::strcmp(local, "Pixels") == 0 && !w.inImage)) {
    Finish(w);
    w.inImage = false;
  } else if (std::strcmp(local, "UUID") == 0) {
    w.inUuid = false;
  } else if (std::strcmp(local, "TiffData") == 0 && w.inPlanes) {
    w.inPlanes = false;
    const std::string uuid = Trimmed(w.planesUuid);
    const bool here = !w.planesNamed                     ? true
                      : !w.uuid.empty() && !uuid.empty() ? uuid == w.uuid
                                                         : LastPart(w.planesFile) == w.fileName;
    w.current.planesHere = w.current.planesHere || here;
  }
}

// The voxel sizes of one image's Pixels element; problem set when one cannot be used.
void ReadSizes(const ImageEntry& image, OmePixelSize& size) {
  static const char* const kSize[3] = {"PhysicalSizeX", "PhysicalSizeY", "PhysicalSizeZ"};
  static const char* const kUnit[3] = {"PhysicalSizeXUnit", "PhysicalSizeYUnit", "PhysicalSizeZUnit"};
  auto note = [&size](const std::string& problem) {
    if (size.problem.empty()) size.problem = problem;
  };
  for (int axis = 0; axis < 3; ++axis) {
    const std::string text = Trimmed(image.values[axis]);
    if (text.empty()) continue;  // not given
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v) || v <= 0) {
      note(std::string(kSize[axis]) + " \"" + text + "\" is not a positive number");
      continue;
    }
    const std::string unit = image.units[axis].empty() ? "\xc2\xb5m" : image.units[axis];
    const double perUnit = MicronsPerUnit(unit);
    if (perUnit <= 0) {
      note(std::string(kUnit[axis]) + " \"" + unit + "\" is not a unit of length");
      continue;
    }
    const double microns = v * perUnit;
    if (!UsableVoxelSize(microns)) {
      note(std::string(kSize[axis]) + " \"" + text + "\" is out of range");
      continue;
    }
    size.microns[axis] = microns;
  }
}

}  // namespace

OmeImages ReadOmeImages(const std::string& xml, const std::string& fileName) {
  Walk w;
  w.fileName = LastPart(fileName);
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) throw std::bad_alloc();
  XML_SetUserData(parser, &w);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  // Descriptions are far below expat's int length limit; a larger one is no OME-XML of ours.
  const bool fits = xml.size() <= size_t(std::numeric_limits<int>::max());
  const bool parsed = fits && XML_Parse(parser, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
  std::string problem;
  if (!parsed)
    problem = fits ? std::string("malformed XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                         std::to_string(XML_GetCurrentLineNumber(parser))
                   : std::string("the description is too long");
  XML_ParserFree(parser);
  Finish(w);  // an image a malformed document leaves open

  OmeImages out;
  const ImageEntry* held = w.here ? &w.held : w.images ? &w.first : nullptr;
  if (held) {
    out.here = std::max<size_t>(w.here, 1);
    // SizeC counts samples: an RGB image is one channel of three samples, stored in one page.
    out.channels = held->samples > 1 ? held->channels / held->samples : held->channels;
    out.timePoints = held->timePoints;
    ReadSizes(*held, out.pixelSize);
  }
  // Sizes partly usable are not used at all.
  const std::string why = problem.empty() ? out.pixelSize.problem : problem;
  if (!why.empty()) {
    out.pixelSize = OmePixelSize();
    out.pixelSize.problem = why;
  }
  return out;
}

double MicronsPerUnit(std::string u) {
  std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // Micro sign, Greek mu, and the escaped form some writers leave in their text.
  if (u == "micron" || u == "microns" || u == "um" || u == "\xc2\xb5m" || u == "\xce\xbcm" || u == "\\u00b5m" ||
      u == "micrometer" || u == "micrometre")
    return 1;
  if (u == "nm" || u == "nanometer" || u == "nanometre") return 1e-3;
  if (u == "pm" || u == "picometer" || u == "picometre") return 1e-6;
  if (u == "\xc3\x85" || u == "\xe2\x84\xab" || u == "angstrom") return 1e-4;  // Å, as letter or sign
  if (u == "mm" || u == "millimeter" || u == "millimetre") return 1e3;
  if (u == "cm" || u == "centimeter" || u == "centimetre") return 1e4;
  if (u == "m" || u == "meter" || u == "metre") return 1e6;
  if (u == "inch" || u == "in") return 25400;
  return 0;
}

}  // namespace qub::detail
