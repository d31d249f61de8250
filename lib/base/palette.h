#pragma once
// Colour palettes: the standard kinds and palette text files (one "r g b" colour a line).
// Below the GUI: wx base only.
#include <qub/rgb.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

namespace pld {

using Palette = std::vector<qub::RGB_generic<unsigned char>>;

// Replaces palette with the standard palette of kind: 0 label colours (12), 1 saturation (256),
// 2 periodic hue wheel (256), 3 overlay colours (14), anything else a gray ramp (256).
void pld_CreatePalette(size_t kind, Palette& palette);

// Writes n >= 2 colours running linearly from `from` to `to` at out and advances out past them.
void pld_FillGradient(qub::RGB_generic<unsigned char>*& out, const qub::RGB_generic<unsigned char>& from,
                      const qub::RGB_generic<unsigned char>& to, int n);

// Reads a palette file (at most its first 256 lines). True when every line read is valid and
// the file holds at least one colour; a file that cannot be opened leaves palette unchanged.
bool pld_LoadPalette(Palette& palette, const wxString& fileName);

// Three decimal numbers separated by exactly one space, colon or comma each, white space
// around the line allowed; each keeps its low 8 bits. colour is written only on success.
bool pld_ParsePaletteLine(const wxString& line, qub::RGB_generic<unsigned char>& colour);

}  // namespace pld
