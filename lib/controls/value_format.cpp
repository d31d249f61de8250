#include "controls/value_format.h"

#include "controls/validators.h"

#include <qub/number_text.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace pld {

namespace {

enum class ArgKind { Signed, Unsigned, Real };

// Rewrites the length modifier of every conversion; %% stays.
wxString AdaptFormat(const wxString& format, ArgKind kind) {
  wxString out;
  const size_t n = format.length();
  for (size_t i = 0; i < n; ++i) {
    const wxUniChar c = format[i];
    out += c;
    if (c != '%') continue;
    if (i + 1 < n && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && wxString("-+ #0123456789.*'").Find(format[j]) != wxNOT_FOUND) out += format[j++];
    while (j < n && wxString("hlLqjzt").Find(format[j]) != wxNOT_FOUND) ++j;  // dropped
    if (j >= n) {
      i = j - 1;
      break;
    }
    wxUniChar conv = format[j];
    if (wxString("diouxX").Find(conv) != wxNOT_FOUND) {
      if (kind == ArgKind::Unsigned && (conv == 'd' || conv == 'i')) conv = 'u';
      if (kind != ArgKind::Real) out += "ll";
    }
    out += conv;
    i = j;
  }
  return out;
}

// As a field reads its text: a double, then the field's type.
template <class T>
bool ReadsBackAs(const wxString& text, T value) {
  double d = 0;
  if (!text.ToDouble(&d)) return false;
  if constexpr (std::is_same_v<T, float>)
    return ToFloat(d) == value;
  else
    return d == value;
}

// The longest of the shortest texts ("-1.17549435e-38"): a format's text longer than that only
// carries digits that say nothing, as "%f" of 3.4e38 does with its 39.
template <class T>
constexpr size_t kLongestShortest = std::numeric_limits<T>::max_digits10 + (sizeof(T) == sizeof(float) ? 6 : 7);

template <class T>
wxString RoundTrip(const wxString& format, T value) {
  const wxString text = FormatReal(format, double(value));
  if (!std::isfinite(value) || (ReadsBackAs(text, value) && text.length() <= kLongestShortest<T>)) return text;
  // Read back as a double first, then as T: the shortest text for T alone might round twice.
  const wxString shortest = wxString::FromAscii(qub::ShortestText(value).c_str());
  if (ReadsBackAs(shortest, value)) return shortest;
  return wxString::Format("%.*g", std::numeric_limits<T>::max_digits10, double(value));
}

}  // namespace

wxString FormatInteger(const wxString& format, long long value) {
  return wxString::Format(AdaptFormat(format, ArgKind::Signed), value);
}

wxString FormatInteger(const wxString& format, unsigned long long value) {
  return wxString::Format(AdaptFormat(format, ArgKind::Unsigned), value);
}

wxString FormatReal(const wxString& format, double value) {
  return wxString::Format(AdaptFormat(format, ArgKind::Real), value);
}

wxString FormatRoundTrip(const wxString& format, float value) { return RoundTrip(format, value); }
wxString FormatRoundTrip(const wxString& format, double value) { return RoundTrip(format, value); }

}  // namespace pld
