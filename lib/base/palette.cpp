/*
 * Builds the standard palettes and reads palette text files. pld_CreatePalette copies a fixed
 * table, fills a ramp, or chains six pld_FillGradient calls that advance one shared output
 * pointer. pld_LoadPalette opens the file without logging, keeps at most 256 lines and parses each
 * with pld_ParsePaletteLine, which splits on delimiters while keeping empty tokens and needs each
 * of its first three tokens to be a whole decimal.
 */
#include "base/palette.h"

#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textfile.h>

#include <algorithm>
#include <cerrno>

namespace pld {

namespace {

using Colour = qub::RGB_generic<unsigned char>;

const Colour kLabelColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255},
                                {128, 0, 0}, {0, 128, 0}, {0, 0, 128}, {128, 128, 0}, {0, 128, 128}, {128, 0, 128}};

const Colour kOverlayColours[] = {{255, 255, 255}, {255, 0, 0},   {0, 255, 0},     {0, 0, 255},    {255, 0, 255},
                                  {0, 255, 255},   {128, 0, 0},   {0, 128, 0},     {0, 0, 128},    {128, 128, 255},
                                  {128, 128, 0},   {128, 0, 255}, {255, 128, 255}, {128, 128, 128}};

constexpr size_t kMaxPaletteLines = 256;

// Splits at every delimiter; two delimiters in a row give an empty token.
std::vector<wxString> SplitKeepingEmpty(const wxString& s, const wxString& delimiters) {
  // Starting with one empty token means an empty string gives one token, and "1  2" gives "1", "",
  // "2"; the empty token then fails ToWholeLong, which enforces the single-delimiter rule.
  std::vector<wxString> tokens(1);
  for (wxUniChar c : s) {
    if (delimiters.Find(c) != wxNOT_FOUND)
      tokens.emplace_back();
    else
      tokens.back() += c;
  }
  return tokens;
}

// The whole token must be one decimal long; leading white space and a sign are allowed.
bool ToWholeLong(const wxString& token, long& value) {
  const wxStringCharType* start = token.wx_str();
  wxStringCharType* end = nullptr;
  // wxStrtol only sets errno on failure, so it is cleared first to tell overflow from a stale
  // value.
  errno = 0;
  const long v = wxStrtol(start, &end, 10);
  // end == start means no digits were read; a non-null *end means trailing characters, so "12x" is
  // rejected.
  if (end == start || *end != 0 || errno == ERANGE) return false;
  value = v;
  return true;
}

}  // namespace

void pld_FillGradient(Colour*& out, const Colour& from, const Colour& to, int n) {
  // n must be at least 2, since steps is the divisor; at i = n - 1, t is 1 and the last colour
  // equals `to` exactly.
  const float steps = float(n - 1);
  for (int i = 0; i < n; ++i) {
    const float t = float(i) / steps;
    auto mix = [t](unsigned char a, unsigned char b) {
      return static_cast<unsigned char>(float(int(b) - int(a)) * t + float(a));  // truncated
    };
    *out++ = Colour(mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue));
  }
}

void pld_CreatePalette(size_t kind, Palette& palette) {
  switch (kind) {
    case 0:
      palette.assign(std::begin(kLabelColours), std::end(kLabelColours));
      break;
    case 1:
      palette.resize(256);
      for (int i = 0; i < 256; ++i) palette[size_t(i)] = Colour(i, i, i);
      palette[0] = Colour(0, 0, 255);
      palette[255] = Colour(255, 0, 0);
      break;
    case 2: {
      palette.assign(256, Colour());
      const Colour blue(0, 0, 255), cyan(0, 255, 255), green(0, 255, 0), yellow(255, 255, 0), red(255, 0, 0),
          magenta(255, 0, 255);
      Colour* out = palette.data();
      // The segment lengths 43 + 43 + 43 + 42 + 43 + 42 add up to exactly 256 entries.
      pld_FillGradient(out, blue, cyan, 43);
      pld_FillGradient(out, cyan, green, 43);
      pld_FillGradient(out, green, yellow, 43);
      pld_FillGradient(out, yellow, red, 42);
      pld_FillGradient(out, red, magenta, 43);
      pld_FillGradient(out, magenta, blue, 42);
      break;
    }
    case 3:
      palette.assign(std::begin(kOverlayColours), std::end(kOverlayColours));
      break;
    default:
      palette.resize(256);
      for (int i = 0; i < 256; ++i) palette[size_t(i)] = Colour(i, i, i);
      break;
  }
}

bool pld_ParsePaletteLine(const wxString& line, Colour& colour) {
  wxString s = line;
  s.Trim(true).Trim(false);
  const std::vector<wxString> tokens = SplitKeepingEmpty(s, " :,");
  // Tokens after the third are not checked, so "1 2 3 x" still parses.
  if (tokens.size() < 3) return false;
  long v[3];
  for (int i = 0; i < 3; ++i)
    if (!ToWholeLong(tokens[size_t(i)], v[i])) return false;
  // Only the low byte is kept: -1 becomes 255 and 300 becomes 44.
  colour = Colour(static_cast<unsigned char>(v[0] & 0xff), static_cast<unsigned char>(v[1] & 0xff),
                  static_cast<unsigned char>(v[2] & 0xff));
  return true;
}

bool pld_LoadPalette(Palette& palette, const wxString& fileName) {
  wxTextFile file;
  if (!wxFileName::FileExists(fileName)) return false;
  {
    wxLogNull quiet;  // the caller reports a failure; the reader itself logs nothing
    if (!file.Open(fileName, wxConvAuto())) return false;
  }
  const size_t lines = std::min<size_t>(file.GetLineCount(), kMaxPaletteLines);
  if (lines == 0) return false;  // a palette without colours would leave the table undefined
  palette.resize(lines);
  for (size_t i = 0; i < lines; ++i)
    if (!pld_ParsePaletteLine(file.GetLine(i), palette[i])) return false;
  return true;
}

}  // namespace pld
