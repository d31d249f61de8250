#pragma once
// A voxel value as the info frame shows it, and one string as one word of a narrow text stream.
#include "model/export.h"
#include <qub/rgb.h>
#include <wx/string.h>

#include <complex>
#include <istream>
#include <ostream>

namespace pld {

// unsigned char, unsigned short, int: "%d"; float: "%g"; RGB: "%3d %3d %3d".
template <class T>
PLD_EXPORT wxString VoxelToStr(const T& v);

// Two lines: "re + imi", then by mode (the complex module's shown part) 2 the phase in
// radians, 3 the amplitude, otherwise a single blank.
template <class T>
PLD_EXPORT wxString VoxelToStr(const std::complex<T>& v, int mode);

template <>
PLD_EXPORT wxString VoxelToStr<unsigned char>(const unsigned char& v);
template <>
PLD_EXPORT wxString VoxelToStr<unsigned short>(const unsigned short& v);
template <>
PLD_EXPORT wxString VoxelToStr<int>(const int& v);
template <>
PLD_EXPORT wxString VoxelToStr<float>(const float& v);
template <>
PLD_EXPORT wxString VoxelToStr<qub::RGB_generic<unsigned char>>(const qub::RGB_generic<unsigned char>& v);
template <>
PLD_EXPORT wxString VoxelToStr<qub::RGB_generic<unsigned short>>(const qub::RGB_generic<unsigned short>& v);
template <>
PLD_EXPORT wxString VoxelToStr<float>(const std::complex<float>& v, int mode);
template <>
PLD_EXPORT wxString VoxelToStr<double>(const std::complex<double>& v, int mode);

// Replaces s with the next word of in: white space is skipped; a word in double quotes ends at
// the closing quote (consumed), any other at a blank or tab (consumed); a newline ends either
// and stays in the stream. No escapes.
PLD_EXPORT void LoadwxString(wxString& s, std::istream& in);
// Writes s, in double quotes when it contains a blank, then one blank when addBlank is set.
PLD_EXPORT void SavewxString(wxString& s, std::ostream& out, bool addBlank);

}  // namespace pld
