#include "controls/value_format.h"

#include <cmath>
#include <cstdlib>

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

template <class T>
bool ReadsBackAs(const wxString& text, T value) {
  double d = 0;
  if (!text.ToDouble(&d)) return false;
  if constexpr (sizeof(T) == sizeof(float)) {
    if (std::fabs(d) > 3.4028234663852886e38 && std::isfinite(d)) return false;
  }
  return T(d) == value;
}

template <class T>
wxString RoundTrip(const wxString& format, T value) {
  const wxString text = FormatReal(format, double(value));
  if (!std::isfinite(value) || ReadsBackAs(text, value)) return text;
  const int maxDigits = sizeof(T) == sizeof(float) ? 9 : 17;
  for (int digits = 6; digits < maxDigits; ++digits) {
    const wxString g = wxString::Format("%.*g", digits, double(value));
    if (ReadsBackAs(g, value)) return g;
  }
  return wxString::Format("%.*g", maxDigits, double(value));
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
