#include "volume/vol3D_viewfile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace pld {
namespace {

void Append(std::string& out, double v) {
  char buf[400];  // fixed notation of the largest double needs ~310 digits
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 11);
  out.append(buf, r.ptr);
  out += ' ';
}

// Like formatted input of one number: skips white space, takes the longest number prefix.
template <class T>
bool Next(const char*& p, const char* end, T& out) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
  const char* start = p;
  if (start < end && *start == '+') ++start;
  T v{};
  const auto r = std::from_chars(start, end, v, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  out = v;
  p = r.ptr;
  return true;
}

}  // namespace

std::string vol3D_FormatView(const vol3D_ViewState& view) {
  std::string out;
  Append(out, view.eyeZ);
  for (float m : view.modelMatrix) Append(out, m);
  Append(out, view.clipPlane[3]);
  for (float m : view.planeMatrix) Append(out, m);
  return out;
}

int vol3D_ParseView(const std::string& text, vol3D_ViewState& view) {
  const char* p = text.data();
  const char* end = p + text.size();
  int n = 0;
  if (!Next(p, end, view.eyeZ)) return n;
  ++n;
  for (float& m : view.modelMatrix) {
    if (!Next(p, end, m)) return n;
    ++n;
  }
  if (!Next(p, end, view.clipPlane[3])) return n;
  ++n;
  for (float& m : view.planeMatrix) {
    if (!Next(p, end, m)) return n;
    ++n;
  }
  return n;
}

bool vol3D_WriteViewFile(const std::string& path, const vol3D_ViewState& view) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const std::string text = vol3D_FormatView(view);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return true;
}

bool vol3D_ReadViewFile(const std::string& path, vol3D_ViewState& view) {
  std::ifstream in(path);
  if (!in) return false;
  // A view file is one short line; anything long is not one and is read only in part.
  std::string text;
  text.resize(64 * 1024);
  in.read(&text[0], std::streamsize(text.size()));
  if (in.bad()) return false;  // e.g. a directory
  text.resize(size_t(in.gcount()));
  vol3D_ParseView(text, view);
  return true;
}

}  // namespace pld
