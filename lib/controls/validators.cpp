/*
 * Binds one numeric variable to a text field through wxTextValidator. TransferToWindow writes the
 * text that Show makes from the variable, TransferFromWindow reads the text back through Read, and
 * Validate checks it against the inclusive limits. Integers parse with strtol or strtoul and reals
 * with strtod, each giving a three-way result that separates no number, a number with trailing
 * text, and a number filling the text. Unreadable text or a broken limit raises a message box and
 * returns focus to the field. The templates are instantiated here for each listed type.
 */
#include "controls/validators.h"

#include <wx/msgdlg.h>
#include <wx/window.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <type_traits>

#include "controls/value_format.h"

namespace pld {

namespace {

// Nothing: no digit read or the value overflowed; Partly: a number followed by other characters,
// such as "12a" or "12 "; Whole: the text is one number, leading white space allowed.
enum class Parsed { Nothing, Partly, Whole };

// strtol semantics: leading white space and a sign; an overflow converts nothing.
Parsed ParseLong(const wxString& text, long& v) {
  const wxStringCharType* start = text.wx_str();
  wxStringCharType* end = nullptr;
  // errno is set only on failure, so a stale ERANGE from an earlier call would otherwise reject a
  // good number.
  errno = 0;
  const long r = wxStrtol(start, &end, 10);
  if (end == start || errno == ERANGE) return Parsed::Nothing;
  v = r;
  return *end == 0 ? Parsed::Whole : Parsed::Partly;
}

Parsed ParseULong(const wxString& text, unsigned long& v) {
  const wxStringCharType* start = text.wx_str();
  wxStringCharType* end = nullptr;
  errno = 0;
  // A leading minus is accepted and negated in unsigned arithmetic: "-1" reads as the largest
  // unsigned long, not as Nothing.
  const unsigned long r = wxStrtoul(start, &end, 10);
  if (end == start || errno == ERANGE) return Parsed::Nothing;
  v = r;
  return *end == 0 ? Parsed::Whole : Parsed::Partly;
}

Parsed ParseDouble(const wxString& text, double& v) {
  const wxStringCharType* start = text.wx_str();
  wxStringCharType* end = nullptr;
  errno = 0;
  // "1e999" overflows and gives Nothing; whether an underflow such as "1e-400" sets ERANGE is up
  // to the C library.
  const double r = wxStrtod(start, &end);
  if (end == start || errno == ERANGE) return Parsed::Nothing;
  v = r;
  return *end == 0 ? Parsed::Whole : Parsed::Partly;
}

template <class T>
T ToReal(double d) {
  // Float goes through ToFloat, so a double beyond float's range ends as an infinity.
  if constexpr (std::is_same_v<T, float>)
    return ToFloat(d);
  else
    return d;
}

// Limits in messages pass as T promotes: the small unsigned types as int.
template <class T>
wxString FormatLimit(const wxString& format, T v) {
  // Example: unsigned char 200 prints through the signed path, while unsigned int 4000000000 takes
  // the unsigned one, so "%d" does not show it negative.
  if constexpr (std::is_signed_v<T> || sizeof(T) < sizeof(int))
    return FormatInteger(format, static_cast<long long>(v));
  else
    return FormatInteger(format, static_cast<unsigned long long>(v));
}

// The message for a value below or above the checked limits; empty when none is broken.
wxString RangeMessage(bool checkMin, bool checkMax, bool below, bool above, const wxString& v, const wxString& lo,
                      const wxString& hi) {
  // Example: with limits 0 and 255, text "300" gives "The value 300 is out of range [0,255]".
  if (checkMin && checkMax) return below || above ? "The value " + v + " is out of range [" + lo + "," + hi + "]" : "";
  if (checkMin) return below ? "The value cannot be less than " + lo : "";
  // Reached with only the maximum checked; callers return earlier when neither limit is checked.
  return above ? "The value cannot be greater than " + hi : "";
}

bool ShowConflict(const wxString& message, wxWindow* parent, wxWindow* field) {
  wxMessageBox(message, "Validation conflict", wxOK | wxICON_EXCLAMATION, parent);
  if (field) field->SetFocus();
  // Always false, so callers return it directly as the failed validation.
  return false;
}

}  // namespace

float ToFloat(double d) {
  // Rounded to the nearest float as a float text is read: up to halfway to the next power of
  // two a value is the largest float ("3.4028235e+38" is), beyond it an infinity.
  constexpr double kHalfway = 0x1.ffffffp+127;
  const float top = std::numeric_limits<float>::max();
  // Example: 3.5e38 is past the halfway point and becomes an infinity.
  if (d >= kHalfway) return std::numeric_limits<float>::infinity();
  if (d <= -kHalfway) return -std::numeric_limits<float>::infinity();
  if (d > double(top)) return top;
  if (d < -double(top)) return -top;
  return float(d);
}

// ---- NumberValidator ----

template <class T>
NumberValidator<T>::~NumberValidator() = default;

template <class T>
bool NumberValidator<T>::TransferToWindow() {
  wxTextEntry* text = GetTextEntry();
  // A validator not attached to a text entry transfers nothing and reports failure.
  if (!text) return false;
  text->SetValue(Show(*value));
  return true;
}

template <class T>
bool NumberValidator<T>::TransferFromWindow() {
  wxTextEntry* text = GetTextEntry();
  if (!text) return false;
  // Read may store a number even when it returns false: with "12a" the variable becomes 12 and the
  // transfer fails.
  return Read(text, value);
}

// ---- IntValidator ----

template <class T>
IntValidator<T>::IntValidator(T& v, T mn, T mx, bool noMinus, bool cMin, bool cMax, const wxString& fmt)
    : NumberValidator<T>(wxFILTER_INCLUDE_CHAR_LIST, v, mn, mx, cMin, cMax, fmt) {
  // Other characters, "+" and white space among them, fail wxTextValidator's filter.
  this->SetCharIncludes(noMinus ? "0123456789" : "0123456789-");
}

template <class T>
IntValidator<T>::IntValidator(T& v, const wxString& fmt)
    : NumberValidator<T>(wxFILTER_NUMERIC, v, T(0), T(0), false, false, fmt) {}

template <class T>
IntValidator<T>::~IntValidator() = default;

template <class T>
wxString IntValidator<T>::Show(T v) const {
  return FormatLimit(format, v);
}

template <class T>
bool IntValidator<T>::GetIntValue(wxTextEntry* ctrl, T* out) {
  const wxString text = ctrl->GetValue();
  if constexpr (std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned long long>) {
    (void)text, (void)out;
    // These two types are never read: the message appears on each call and the variable keeps its
    // value.
    wxMessageBox("IntValidator::GetIntValue: Only long, int, unsigned int, Gray8 and Gray16 types are supported.",
                 wxMessageBoxCaptionStr, wxOK | wxCENTRE);
    return false;
  } else if constexpr (std::is_same_v<T, unsigned int>) {
    unsigned long v = 0;
    const Parsed p = ParseULong(text, v);
    if (p != Parsed::Nothing) *out = static_cast<T>(v);
    return p == Parsed::Whole;
  } else {
    long v = 0;
    const Parsed p = ParseLong(text, v);
    // Example: "300" into an unsigned char stores 44, and "-1" stores 255.
    if (p != Parsed::Nothing) *out = static_cast<T>(v);  // the small types keep the low bits
    return p == Parsed::Whole;
  }
}

template <class T>
bool IntValidator<T>::Validate(wxWindow* parent) {
  // The base check applies the character filter before any number is parsed.
  if (!wxTextValidator::Validate(parent)) return false;
  if (!checkMin && !checkMax) return true;
  wxTextEntry* entry = this->GetTextEntry();
  if (!entry) return false;
  const wxString text = entry->GetValue();
  long v = 0;
  // Limits are checked on a long parse for every T; an empty text or "12a" ends here with a
  // conversion conflict.
  if (ParseLong(text, v) != Parsed::Whole)
    return ShowConflict(wxString::Format("The value '%s' cannot be converted to a long", text), parent,
                        this->GetWindow());
  const long lo = static_cast<long>(min), hi = static_cast<long>(max);
  const wxString message =
      RangeMessage(checkMin, checkMax, v < lo, v > hi, FormatInteger(format, static_cast<long long>(v)),
                   FormatLimit(format, min), FormatLimit(format, max));
  if (message.empty()) return true;
  return ShowConflict(message, parent, this->GetWindow());
}

// ---- RealValidator ----

namespace {
template <class T>
wxString RealFormat(const wxString& format) {
  if (!format.empty()) return format;
  return std::is_same_v<T, float> ? "%f" : "%g";
}
}  // namespace

template <class T>
RealValidator<T>::RealValidator(T& v, T mn, T mx, bool cMin, bool cMax, const wxString& fmt)
    : NumberValidator<T>(wxFILTER_NUMERIC, v, mn, mx, cMin, cMax, RealFormat<T>(fmt)) {}

template <class T>
RealValidator<T>::RealValidator(T& v, const wxString& fmt)
    : NumberValidator<T>(wxFILTER_NUMERIC, v, T(0), T(0), false, false, RealFormat<T>(fmt)) {}

template <class T>
RealValidator<T>::~RealValidator() = default;

template <class T>
wxString RealValidator<T>::Show(T v) const {
  return FormatRoundTrip(format, v);
}

template <class T>
bool RealValidator<T>::GetRealValue(wxTextEntry* ctrl, T* out) {
  double d = 0;
  const Parsed p = ParseDouble(ctrl->GetValue(), d);
  // Example: for float, "1e39" stores an infinity, while "1e999" gives Nothing and leaves *out as
  // it was.
  if (p != Parsed::Nothing) *out = ToReal<T>(d);
  return p == Parsed::Whole;
}

template <class T>
bool RealValidator<T>::Validate(wxWindow* parent) {
  if (!wxTextValidator::Validate(parent)) return false;
  if (!checkMin && !checkMax) return true;
  wxTextEntry* entry = this->GetTextEntry();
  if (!entry) return false;
  const wxString text = entry->GetValue();
  double d = 0;
  if (ParseDouble(text, d) != Parsed::Whole)
    return ShowConflict(wxString::Format("The value '%s' cannot be converted to a double", text), parent,
                        this->GetWindow());
  // Comparing in T matches what the field stores: with a float minimum of 0.1f, "0.1" read as a
  // double lies below 0.1f, but as a float it equals it and passes.
  const T v = ToReal<T>(d);
  // Messages print in the validator's format, unless that would print the value read like a
  // limit it broke; then every number gets the digits that tell them apart.
  const wxString read = FormatReal(format, v);
  // Example: with "%f", limits 0 and 1 and text "1.0000001", the value and the maximum both print
  // "1.000000", so every number in the message switches to FormatRoundTrip.
  const bool alike = read == FormatReal(format, min) || read == FormatReal(format, max);
  const auto show = [&](T x) { return alike ? FormatRoundTrip(format, x) : FormatReal(format, x); };
  const wxString message = RangeMessage(checkMin, checkMax, v < min, v > max, show(v), show(min), show(max));
  if (message.empty()) return true;
  return ShowConflict(message, parent, this->GetWindow());
}

// These match the header's extern template declarations, so other files use these instantiations
// instead of making their own.
template class NumberValidator<unsigned char>;
template class NumberValidator<unsigned short>;
template class NumberValidator<int>;
template class NumberValidator<unsigned int>;
template class NumberValidator<long>;
template class NumberValidator<unsigned long>;
template class NumberValidator<unsigned long long>;
template class NumberValidator<float>;
template class NumberValidator<double>;
template class IntValidator<unsigned char>;
template class IntValidator<unsigned short>;
template class IntValidator<int>;
template class IntValidator<unsigned int>;
template class IntValidator<long>;
template class IntValidator<unsigned long>;
template class IntValidator<unsigned long long>;
template class RealValidator<float>;
template class RealValidator<double>;

}  // namespace pld
