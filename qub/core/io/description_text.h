#pragma once
// A description as key=value lines, the free text several formats keep it in; never installed.
// Every style writes '\' as "\\" and a line break as "\n"; they differ in how a '=' inside a
// key is written, which is fixed by the files already written in each format.
#include <qub/image3d.h>

#include <string>
#include <string_view>

namespace qub::detail {

enum class EscapeStyle {
  EqualsSign,  // '=' in a key as "\=" (TIFF, QUB)
  LetterE,     // '=' in a key as "\e", so a line's first '=' is always its separator (HDF5, JPEG)
  Fields,      // as EqualsSign, and tab and carriage return as "\t" and "\r" (ICS: tabs separate fields)
};

std::string Escape(const std::string& s, bool key, EscapeStyle style);
std::string Unescape(std::string_view s, EscapeStyle style);
// Where the key of an escaped line ends: its first '=' that is not escaped; npos when none.
size_t KeySeparator(std::string_view line, EscapeStyle style);
// "key=value\n" per entry, in the map's order.
std::string DescriptionToLines(const Description& d, EscapeStyle style);
// The reverse; a line without a key (text of other programs) is added to d["comment"], one
// line each.
void LinesToDescription(const std::string& text, EscapeStyle style, Description& d);

}  // namespace qub::detail
