#include "model/sequence_io.h"

#include "model/frame_sequence.h"
#include "model/report.h"

#include <qub/exceptions.h>
#include <qub/number_text.h>
#include <wx/strconv.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace hyx {

wxString SequenceFileName(const char* prefix, int digits, const char* suffix, int index) {
  char format[32];
  std::snprintf(format, sizeof format, "%%0%dd", digits);
  const int n = std::snprintf(nullptr, 0, format, index);
  if (n < 0) throw qub::InternalException("SaveSequence(): Incorrect number of digits.");
  std::string number(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&number[0], number.size(), format, index);
  number.resize(static_cast<size_t>(n));
  return wxString::FromUTF8(prefix ? prefix : "") + wxString::FromUTF8(number.c_str()) +
         wxString::FromUTF8(suffix ? suffix : "");
}

std::string FileNameArg(const wxString& name) {
  const wxScopedCharBuffer narrow = name.mb_str(*wxConvFileName);
  if (!narrow.data() || (narrow.length() == 0 && !name.empty()))
    throw qub::IOException(name.utf8_string() + ": the name cannot be converted to a file name");
  return std::string(narrow.data(), narrow.length());
}

void LogFileStep(const char* what, const wxString& name) {
  pld::Report(pld::Severity::Message, what + name.utf8_string());
}

namespace {

// Each component in the fewest digits that read back as the same float, so that two values that
// differ never print alike.
std::string Text(const qub::Vector3d<float>& v) {
  std::string out = "(";
  for (float c : {v.x, v.y, v.z}) out += (out.size() > 1 ? ", " : "") + qub::ShortestText(c);
  return out + ")";
}

std::string Text(const qub::Vector3d<size_t>& v) {
  return std::to_string(v.x) + " x " + std::to_string(v.y) + " x " + std::to_string(v.z);
}

// Micrometres per voxel of resolution r (voxels per micrometre): a user thinks in voxel sizes.
// In a float's digits where they tell r from other apart, else in a double's (two floats close
// together may have reciprocals that round to one float); an axis without a usable resolution
// says so.
std::string VoxelSizes(const qub::Vector3d<float>& r, const qub::Vector3d<float>& other) {
  const auto size = [](float res, bool exact) -> std::string {
    if (!(std::isfinite(res) && res > 0.f)) return "undefined";
    const double um = 1.0 / static_cast<double>(res);
    return exact ? qub::ShortestText(um) : qub::ShortestText(static_cast<float>(um));
  };
  std::string out = "(";
  const float mine[] = {r.x, r.y, r.z}, theirs[] = {other.x, other.y, other.z};
  for (int i = 0; i < 3; ++i) {
    const bool exact = mine[i] != theirs[i] && size(mine[i], false) == size(theirs[i], false);
    out += (i ? ", " : "") + size(mine[i], exact);
  }
  return out + ") \u00b5m";
}

}  // namespace

void RefuseGeometry(const wxString& name, const Geometry& file, const Geometry& expected, const char* whose,
                    const char* text) {
  const std::string of = std::string(" differs from the ") + whose + "'s ";
  std::string field;
  if (!(file.offset == expected.offset))
    field = "offset " + Text(file.offset) + " \u00b5m" + of + Text(expected.offset) + " \u00b5m";
  else if (!(file.resolution == expected.resolution))
    field = "voxel size " + VoxelSizes(file.resolution, expected.resolution) + of +
            VoxelSizes(expected.resolution, file.resolution);
  else
    field = "size " + Text(file.size) + of + Text(expected.size);
  pld::Report(pld::Severity::Warning, name.utf8_string() + ": its " + field + ".");
  throw qub::InternalException(text);
}

}  // namespace hyx
