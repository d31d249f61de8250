#include "io/ome_xml.h"

#include "io/io_util.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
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

struct Walk {
  bool seen = false;  // the first Pixels element has been read
  OmePixelSize size;
  std::string problem;
};

void Note(Walk& w, const std::string& problem) {
  if (w.problem.empty()) w.problem = problem;
}

void OnStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto& w = *static_cast<Walk*>(user);
  if (w.seen || std::strcmp(LocalName(name), "Pixels") != 0) return;
  w.seen = true;
  static const char* const kSize[3] = {"PhysicalSizeX", "PhysicalSizeY", "PhysicalSizeZ"};
  static const char* const kUnit[3] = {"PhysicalSizeXUnit", "PhysicalSizeYUnit", "PhysicalSizeZUnit"};
  const char* values[3] = {nullptr, nullptr, nullptr};
  const char* units[3] = {nullptr, nullptr, nullptr};
  for (const XML_Char** a = attrs; a[0] && a[1]; a += 2)
    for (int axis = 0; axis < 3; ++axis) {
      if (std::strcmp(LocalName(a[0]), kSize[axis]) == 0) values[axis] = a[1];
      if (std::strcmp(LocalName(a[0]), kUnit[axis]) == 0) units[axis] = a[1];
    }
  for (int axis = 0; axis < 3; ++axis) {
    std::string text = values[axis] ? values[axis] : "";
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    if (text.empty()) continue;  // not given
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v) || v <= 0) {
      Note(w, std::string(kSize[axis]) + " \"" + text + "\" is not a positive number");
      continue;
    }
    const std::string unit = units[axis] && *units[axis] ? units[axis] : "\xc2\xb5m";
    const double perUnit = MicronsPerUnit(unit);
    if (perUnit <= 0) {
      Note(w, std::string(kUnit[axis]) + " \"" + unit + "\" is not a unit of length");
      continue;
    }
    const double microns = v * perUnit;
    if (!UsableVoxelSize(microns)) {
      Note(w, std::string(kSize[axis]) + " \"" + text + "\" is out of range");
      continue;
    }
    w.size.microns[axis] = microns;
  }
}

}  // namespace

OmePixelSize ReadOmePixelSize(const std::string& xml) {
  Walk w;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) throw std::bad_alloc();
  XML_SetUserData(parser, &w);
  XML_SetStartElementHandler(parser, OnStart);
  // Descriptions are far below expat's int length limit; a larger one is no OME-XML of ours.
  const bool fits = xml.size() <= size_t(std::numeric_limits<int>::max());
  const bool parsed = fits && XML_Parse(parser, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
  if (!parsed)
    w.problem = fits ? std::string("malformed XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                           std::to_string(XML_GetCurrentLineNumber(parser))
                     : std::string("the description is too long");
  XML_ParserFree(parser);
  if (!w.problem.empty()) {
    w.size = OmePixelSize();
    w.size.problem = w.problem;
  }
  return w.size;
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
