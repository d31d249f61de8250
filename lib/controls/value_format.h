#pragma once
// printf-style formatting of one value whose type need not match the format's length modifier:
// "%d" applied to a long prints the whole long (the modifier is adapted to the argument).
#include <wx/string.h>

namespace pld {

// Every integer conversion of format gets the length modifier of the argument type; with an
// unsigned argument "%d" and "%i" print unsigned.
wxString FormatInteger(const wxString& format, long long value);
wxString FormatInteger(const wxString& format, unsigned long long value);
// Floating conversions drop any length modifier and receive a double.
wxString FormatReal(const wxString& format, double value);

// A real value for an editable field: the format's text when it reads back as the same value of
// the type and is no longer than the longest shortest text of the type, else the shortest text that
// reads back, in exponent form where that is shorter (so an unedited field validates and stays
// narrow).
wxString FormatRoundTrip(const wxString& format, float value);
wxString FormatRoundTrip(const wxString& format, double value);

}  // namespace pld
