/*
 * Turns single voxel values into the text the info frame shows, and reads and writes one string as
 * one word of a narrow text stream. Integer voxels print through int with "%d", float through
 * double with "%g", RGB voxels as three fields of width three, and complex voxels as two lines
 * chosen by a display mode. LoadwxString and SavewxString work as a pair: a string with a blank is
 * written in quotes so that the loader reads it back whole.
 */
#include "controls/voxel_to_str.h"

#include <cctype>
#include <cmath>
#include <string>

namespace pld {

template <>
wxString VoxelToStr<unsigned char>(const unsigned char& v) {
  // The value is widened to int so that "%d" gets the type it expects; the casts in the
  // specialisations below serve the same purpose.
  return wxString::Format("%d", int(v));
}
template <>
wxString VoxelToStr<unsigned short>(const unsigned short& v) {
  return wxString::Format("%d", int(v));
}
template <>
wxString VoxelToStr<int>(const int& v) {
  return wxString::Format("%d", v);
}
template <>
wxString VoxelToStr<float>(const float& v) {
  return wxString::Format("%g", double(v));
}
template <>
wxString VoxelToStr<qub::RGB_generic<unsigned char>>(const qub::RGB_generic<unsigned char>& v) {
  return wxString::Format("%3d %3d %3d", int(v.red), int(v.green), int(v.blue));
}
template <>
wxString VoxelToStr<qub::RGB_generic<unsigned short>>(const qub::RGB_generic<unsigned short>& v) {
  return wxString::Format("%3d %3d %3d", int(v.red), int(v.green), int(v.blue));
}

template <>
wxString VoxelToStr<float>(const std::complex<float>& v, int mode) {
  const float re = v.real(), im = v.imag();
  switch (mode) {
    case 2:
      // "%3f" sets a minimum width of three and keeps the default six decimals, so 1 prints as
      // 1.000000; atan2 gives the phase in -pi .. pi.
      return wxString::Format("%3f + %3fi\nPhase: %3f rad", double(re), double(im), double(std::atan2(im, re)));
    case 3:
      return wxString::Format("%3f + %3fi\nAmplitude: %3f", double(re), double(im),
                              double(std::sqrt(im * im + re * re)));
    default:
      return wxString::Format("%3f + %3fi\n ", double(re), double(im));
  }
}

template <>
wxString VoxelToStr<double>(const std::complex<double>& v, int mode) {
  const double re = v.real(), im = v.imag();
  switch (mode) {
    case 2:
      return wxString::Format("%3g + %3gi\nPhase: %3g rad", re, im, std::atan2(im, re));
    case 3:
      return wxString::Format("%3g + %3gi\nAmplitude: %3g", re, im, std::sqrt(im * im + re * re));
    default:
      return wxString::Format("%3g + %3gi\n ", re, im);
  }
}

void LoadwxString(wxString& s, std::istream& in) {
  s.clear();
  if (in.eof()) return;
  using Traits = std::char_traits<char>;
  int c = in.get();
  while (c != Traits::eof() && std::isspace(c)) c = in.get();
  if (c == Traits::eof()) return;
  char ending = '"';
  if (c != '"') {
    // For an unquoted word the first character is put back so the loop below reads it, and the
    // word ends at a blank or tab.
    in.unget();
    ending = ' ';
  }
  std::string word;
  for (c = in.get(); c != Traits::eof(); c = in.get()) {
    if (c == '\n') {
      // The newline is put back so the caller still sees the end of the line; for example, ab
      // followed by a newline and cd yields "ab" with the stream left at the newline.
      in.unget();
      break;
    }
    // Example: the input "a b" c (quotes included) yields a b and leaves the blank and c in the
    // stream. Inside quotes a tab does not end the word and is kept.
    if (c == ending || (ending == ' ' && c == '\t')) break;
    word += char(c);
  }
  s = wxString(word);  // the toolkit's default narrow conversion
}

void SavewxString(wxString& s, std::ostream& out, bool addBlank) {
  // Only a blank makes the string quoted; a string without one is written bare.
  if (s.Find(' ') != wxNOT_FOUND)
    out << '"' << s << '"';
  else
    out << s;
  if (addBlank) out << ' ';
}

}  // namespace pld
