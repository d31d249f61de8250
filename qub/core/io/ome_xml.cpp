#include "io/ome_xml.h"

#include "io/io_util.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace qub::detail {
namespace {

// Without namespace processing an element or attribute keeps its prefix ("ome:Pixels"); only the
// local part counts, so a prefix that is declared and one that is not read alike.
const char* LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Attribute names of the three axes' sizes and units.
const char* const kSize[3] = {"PhysicalSizeX", "PhysicalSizeY", "PhysicalSizeZ"};
const char* const kUnit[3] = {"PhysicalSizeXUnit", "PhysicalSizeYUnit", "PhysicalSizeZUnit"};

// What an image's Pixels element says, kept as text until the image held here is known.
struct ImageEntry {
  OmeImages image;     // its sizes, order, samples and the runs naming this file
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
  OmePlaneRun run;
};

void Begin(Walk& w) {
  w.current = ImageEntry();
  w.open = true;
}

void Finish(Walk& w) {
  if (!w.open) return;
  w.open = false;
  if (w.images++ == 0) w.first = w.current;
  if (w.current.planesHere && w.here++ == 0) w.held = std::move(w.current);
}

// As strtol reads it, without its locale: leading blanks skipped, 0 when no number, out of range
// clamped.
long LongValue(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  if (*text == '+') ++text;
  long v = 0;
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, v);
  if (r.ec == std::errc::result_out_of_range)
    return *text == '-' ? std::numeric_limits<long>::min() : std::numeric_limits<long>::max();
  return r.ec == std::errc() ? v : 0;
}

bool Named(const char* local, const char* name) { return local[0] == name[0] && std::strcmp(local, name) == 0; }

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  return text;
}

// Writers on either system name the files of a set with a path or without one.
std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// UUIDs are hexadecimal digits, written in either case.
bool SameUuid(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return a == b || (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
                      return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
                    }));
}

std::string_view TrimmedView(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void OnStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto& w = *static_cast<Walk*>(user);
  const char* local = LocalName(name);
  auto attr = [attrs](const char* key) -> const char* {
    for (const XML_Char** a = attrs; a[0] && a[1]; a += 2)
      if (std::strcmp(LocalName(a[0]), key) == 0) return a[1];
    return nullptr;
  };
  if (Named(local, "OME")) {
    if (const char* u = attr("UUID")) w.uuid = Trimmed(u);
  } else if (Named(local, "Image")) {
    Finish(w);
    Begin(w);
    w.inImage = true;
  } else if (Named(local, "Pixels")) {
    // A Pixels element outside an Image stands for one.
    if (!w.inImage) Begin(w);
    ImageEntry& entry = w.current;
    if (entry.sized) return;
    entry.sized = true;
    OmeImages& image = entry.image;
    long* const sizes[3] = {&image.sizeZ, &image.sizeC, &image.sizeT};
    for (int k = 0; k < 3; ++k)
      if (const char* n = attr(k == 0 ? "SizeZ" : k == 1 ? "SizeC" : "SizeT")) *sizes[k] = LongValue(n);
    // Any order of Z, C and T after X and Y; another leaves the default.
    if (const char* o = attr("DimensionOrder"); o && std::strlen(o) == 5 && std::strncmp(o, "XY", 2) == 0) {
      const std::string rest(o + 2);
      if (std::is_permutation(rest.begin(), rest.end(), std::string("ZCT").begin())) std::memcpy(image.order, o + 2, 3);
    }
    for (int axis = 0; axis < 3; ++axis) {
      if (const char* v = attr(kSize[axis])) entry.values[axis] = v;
      if (const char* u = attr(kUnit[axis])) entry.units[axis] = u;
    }
  } else if (w.open && Named(local, "Channel")) {
    OmeImages& image = w.current.image;
    if (const char* n = attr("SamplesPerPixel")) {
      const long samples = std::max(1L, LongValue(n));
      if (image.samples == 0)
        image.samples = samples;
      else if (samples != image.samples && image.otherSamples == 0)
        image.otherSamples = samples;
    }
  } else if (w.open && Named(local, "TiffData")) {
    w.inPlanes = true;
    w.planesNamed = false;
    w.planesUuid.clear();
    w.planesFile.clear();
    OmePlaneRun& run = w.run;
    run = OmePlaneRun();
    // One pass over its attributes: a document may hold one TiffData per plane.
    for (const XML_Char** a = attrs; a[0] && a[1]; a += 2) {
      const char* key = LocalName(a[0]);
      if (Named(key, "IFD"))
        run.ifd = LongValue(a[1]), run.ifdGiven = true;
      else if (Named(key, "FirstZ"))
        run.z = LongValue(a[1]);
      else if (Named(key, "FirstC"))
        run.c = LongValue(a[1]);
      else if (Named(key, "FirstT"))
        run.t = LongValue(a[1]);
      else if (Named(key, "PlaneCount"))
        run.count = std::max(0L, LongValue(a[1]));
    }
  } else if (w.inPlanes && Named(local, "UUID")) {
    w.inUuid = w.planesNamed = true;
    if (const char* f = attr("FileName")) w.planesFile = f;
  }
}

void OnText(void* user, const XML_Char* text, int length) {
  auto& w = *static_cast<Walk*>(user);
  // A UUID is short: more text than that is no UUID of ours, and is not kept.
  if (w.inUuid && w.planesUuid.size() < 256) w.planesUuid.append(text, size_t(length));
}

// Runs kept per image: beyond them a document names planes no file of ours holds.
constexpr size_t kMaxRuns = size_t(1) << 20;

void OnEnd(void* user, const XML_Char* name) {
  auto& w = *static_cast<Walk*>(user);
  const char* local = LocalName(name);
  if (Named(local, "Image") || (!w.inImage && Named(local, "Pixels"))) {
    Finish(w);
    w.inImage = false;
  } else if (w.inUuid && Named(local, "UUID")) {
    w.inUuid = false;
  } else if (w.inPlanes && Named(local, "TiffData")) {
    w.inPlanes = false;
    const std::string_view uuid = TrimmedView(w.planesUuid);
    const bool here = !w.planesNamed                     ? true
                      : !w.uuid.empty() && !uuid.empty() ? SameUuid(uuid, w.uuid)
                                                         : LastPart(w.planesFile) == w.fileName;
    if (!here) return;
    w.current.planesHere = true;
    // Only the first image held here is read; the runs of a second would be dropped.
    if (w.here == 0 && w.current.image.runs.size() < kMaxRuns) w.current.image.runs.push_back(w.run);
  }
}

// The voxel sizes of one image's Pixels element; problem set when one cannot be used.
void ReadSizes(const ImageEntry& image, OmePixelSize& size) {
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

namespace {

OmeImages Parse(std::string_view xml, const std::string& fileName) {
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
  ImageEntry* held = w.here ? &w.held : w.images ? &w.first : nullptr;
  if (held) {
    out = std::move(held->image);
    out.here = std::max<size_t>(w.here, 1);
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

// Tells a document read before from another, in four lanes of eight bytes a step: the type pass
// and the read of one file see the same description, and a large one costs far more to parse
// than to digest.
struct Digest {
  std::uint64_t lane[4] = {0, 0, 0, 0};
  size_t size = 0;
  bool operator==(const Digest& o) const { return std::equal(lane, lane + 4, o.lane) && size == o.size; }
};

Digest DigestOf(std::string_view text) {
  Digest d;
  d.size = text.size();
  std::uint64_t* l = d.lane;
  const std::uint64_t k[4] = {0x9e3779b97f4a7c15u, 0xc2b2ae3d27d4eb4fu, 0xff51afd7ed558ccdu, 0xc4ceb9fe1a85ec53u};
  for (int i = 0; i < 4; ++i) l[i] = k[i] ^ text.size();
  auto mix = [](std::uint64_t x, std::uint64_t word, std::uint64_t key) {
    x = (x ^ word) * key;
    return x << 31 | x >> 33;
  };
  size_t at = 0;
  for (; at + 32 <= text.size(); at += 32) {
    std::uint64_t w[4];
    std::memcpy(w, text.data() + at, 32);
    for (int i = 0; i < 4; ++i) l[i] = mix(l[i], w[i], k[i]);
  }
  std::uint64_t tail[4] = {0, 0, 0, 0};
  if (at < text.size()) std::memcpy(tail, text.data() + at, text.size() - at);
  for (int i = 0; i < 4; ++i) l[i] = mix(l[i], tail[i], k[i]);
  return d;
}

}  // namespace

std::shared_ptr<const OmeImages> ReadOmeImages(std::string_view xml, const std::string& fileName) {
  static std::mutex lock;
  static Digest lastDigest;
  static std::string lastName;
  static std::shared_ptr<const OmeImages> last;
  const Digest digest = DigestOf(xml);
  const std::string name = LastPart(fileName);
  {
    std::lock_guard<std::mutex> hold(lock);
    if (last && digest == lastDigest && name == lastName) return last;
  }
  auto images = std::make_shared<const OmeImages>(Parse(xml, fileName));
  std::lock_guard<std::mutex> hold(lock);
  lastDigest = digest;
  lastName = name;
  last = images;
  return images;
}

OmePlanesInPages PlanesInPages(const OmeImages& im, long samplesPerPage) {
  OmePlanesInPages out;
  const long samples = std::max(1L, samplesPerPage), sizeC = std::max(1L, im.sizeC);
  if (im.otherSamples) {
    out.mixed = "channels of " + std::to_string(im.samples) + " and of " + std::to_string(im.otherSamples) +
                " samples per pixel";
    return out;
  }
  if (sizeC % samples) {
    out.mixed = std::to_string(sizeC) + " samples per pixel (SizeC), in pages of " + std::to_string(samples) +
                " samples: channels of several numbers of samples per pixel";
    return out;
  }
  // SizeC counts samples: an RGB image is one channel of three samples, stored in one page.
  const long channels = sizeC / samples;
  if (im.runs.empty()) {
    out.channels = channels;
    out.timePoints = im.sizeT;
    return out;
  }
  // The planes of the image in its dimension order, Z, C and T each counted from the fastest.
  // An image of more planes than a page index reaches names no file of ours: its sizes alone count.
  constexpr long kMaxIndex = long(1) << 32;
  long size[3], stride[3];
  long total = 1;
  for (int k = 0; k < 3; ++k) {
    const char axis = im.order[k];
    size[k] = std::max(1L, axis == 'Z' ? im.sizeZ : axis == 'C' ? channels : im.sizeT);
    stride[k] = total;
    if (size[k] > kMaxIndex / total) {
      out.channels = channels;
      out.timePoints = im.sizeT;
      return out;
    }
    total *= size[k];
  }
  auto axisOf = [&im](char axis) { return int(std::find(im.order, im.order + 3, axis) - im.order); };
  const int z = axisOf('Z'), c = axisOf('C'), t = axisOf('T');
  // Every plane visited once at most, and no more than a million in all.
  constexpr size_t kMaxPlanes = size_t(1) << 20;
  std::vector<long> cs, ts;
  for (const OmePlaneRun& run : im.runs) {
    long first[3];
    first[z] = run.z, first[c] = run.c, first[t] = run.t;
    long at = 0;
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      inside = inside && first[k] >= 0 && first[k] < size[k];
      at += inside ? first[k] * stride[k] : 0;
    }
    if (!inside || run.ifd < 0 || run.ifd > kMaxIndex) continue;
    const long count = std::min(run.count >= 0 ? run.count : run.ifdGiven ? 1 : total - at, total - at);
    for (long j = 0; j < count && out.planes.size() < kMaxPlanes; ++j) {
      const long plane = at + j;
      const long pc = plane / stride[c] % size[c], pt = plane / stride[t] % size[t];
      if (cs.empty() || cs.back() != pc) cs.push_back(pc);
      if (ts.empty() || ts.back() != pt) ts.push_back(pt);
      out.planes.push_back({run.ifd + j, plane / stride[z] % size[z]});
    }
  }
  for (std::vector<long>* values : {&cs, &ts}) {
    std::sort(values->begin(), values->end());
    values->erase(std::unique(values->begin(), values->end()), values->end());
  }
  out.channels = long(cs.size());
  out.timePoints = long(ts.size());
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
