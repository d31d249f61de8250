#include "controls/variable_text_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "controls/control_events.h"
#include "controls/field_width.h"
#include "controls/validators.h"
#include "controls/value_format.h"

namespace pld {

namespace {

constexpr int kMaxChars = 10;

template <class T>
bool Parse(const wxString& text, T& out) {
  if constexpr (std::is_floating_point_v<T>) {
    double d = 0;
    if (!text.ToCDouble(&d) || std::isnan(d)) return false;
    if constexpr (std::is_same_v<T, float>) {
      // Beyond float's range the value saturates (the caller clamps it into its limits).
      const double top = double(std::numeric_limits<float>::max());
      out = d > top ? std::numeric_limits<float>::max() : d < -top ? -std::numeric_limits<float>::max() : float(d);
    } else {
      out = d;
    }
    return true;
  } else {
    long v = 0;
    if (!text.ToLong(&v, 10)) return false;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    if constexpr (std::is_unsigned_v<T>) {
      // Read as unsigned: negative numbers become huge and do not fit.
      const std::uint32_t u = std::uint32_t(std::int32_t(v));
      if (u > std::numeric_limits<T>::max()) return false;
      out = T(u);
    } else {
      out = T(v);
    }
    return true;
  }
}

template <class T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

template <class T>
VariableTextCtrl<T>::VariableTextCtrl(wxWindow* parent, wxWindowID id, T* var, T mn, T mx, T def, int n,
                                      const wxPoint& pos, const wxSize&, long)
    : wxTextCtrl(parent, id, wxEmptyString, pos, wxSize(40, -1), wxTE_PROCESS_ENTER | wxTE_RIGHT),
      variable(var),
      min(mn),
      max(mx),
      defaultValue(def),
      steps(n),
      step(T(1)) {
  SetMaxLength(kMaxChars);
  ComputeStep();
  FitWidth();
  Bind(wxEVT_KILL_FOCUS, &VariableTextCtrl::ApplyText, this);
  Bind(wxEVT_TEXT_ENTER, &VariableTextCtrl::ApplyText, this);
  Bind(wxEVT_CHAR, &VariableTextCtrl::OnChar, this);
}

template <class T>
VariableTextCtrl<T>::~VariableTextCtrl() = default;

template <class T>
void VariableTextCtrl<T>::Configure(T* var, T mn, T mx, T def, int n) {
  variable = var;
  min = mn;
  max = mx;
  defaultValue = def;
  steps = n;
  SetupValidator();
  ComputeStep();
  FitWidth();
}

template <class T>
void VariableTextCtrl<T>::FitWidth() {
  // 40 pixels leave no room for text inside a GTK entry's padding: at least six digits fit.
  wxArrayString texts;
  texts.Add("000000");
  // An unbound field spans its whole type and shows no value yet.
  if (variable) {
    texts.Add(ToString(min));
    texts.Add(ToString(max));
    // Values next to the ends show every digit a value of that size can need.
    if constexpr (std::is_floating_point_v<T>) {
      texts.Add(ToString(std::nextafter(min, max)));
      texts.Add(ToString(std::nextafter(max, min)));
    }
  }
  pld_FitFieldWidth(this, texts, 40);
}

template <class T>
void VariableTextCtrl<T>::SetupValidator() {
  if (!variable) return;
  if constexpr (std::is_floating_point_v<T>)
    SetValidator(RealValidator<T>(*variable, min, max, true, true, wxEmptyString));
  else
    SetValidator(IntValidator<T>(*variable, min, max, false, true, true, "%d"));
}

template <class T>
void VariableTextCtrl<T>::ComputeStep() {
  const int n = std::max(steps, 1);
  if constexpr (std::is_floating_point_v<T>) {
    step = (max - min) / T(n);
  } else {
    // Counted in 64 bits, and at least 1, so that a range with fewer values than positions (or
    // more than an int holds) still steps and has positions.
    const std::int64_t s = (std::int64_t(max) - std::int64_t(min) + 1) / n;
    step = T(std::clamp<std::int64_t>(s, 1, std::int64_t(std::numeric_limits<T>::max())));
  }
}

template <class T>
wxString VariableTextCtrl<T>::ToString(T value) const {
  // Two significant digits; the field width of the format would only pad with blanks.
  if constexpr (std::is_same_v<T, double>) return FormatReal("%2.2g", value).Trim(false);
  // Enough digits that the shown text reads back as the value (an unedited field validates).
  else if constexpr (std::is_same_v<T, float>)
    return FormatRoundTrip("%2.2f", value);
  else
    return wxString::Format("%d", int(value));
}

template <class T>
void VariableTextCtrl<T>::ShowValue(T value) {
  const wxString text = ToString(value);
  // A long real text must not be cut by the typing limit.
  SetMaxLength(std::max<unsigned long>(kMaxChars, text.length()));
  ChangeValue(text);
  DiscardEdits();
}

template <class T>
bool VariableTextCtrl<T>::ParseText(T& value) const {
  return Parse(GetValue(), value);
}

template <class T>
int VariableTextCtrl<T>::GetPosition() const {
  T v = min;
  if (!ParseText(v)) v = min;
  if constexpr (std::is_floating_point_v<T>) {
    if (!(step > 0)) return v == min ? 0 : -1;
    const double q = std::trunc((double(v) - double(min)) / double(step));
    if (!std::isfinite(q) || q < double(std::numeric_limits<int>::min())) return -1;
    if (q > double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(q);
  } else {
    const std::int64_t q = (std::int64_t(v) - std::int64_t(min)) / std::int64_t(step);
    return int(std::clamp<std::int64_t>(q, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
}

template <class T>
void VariableTextCtrl<T>::SendValue(T value) {
  pld_VariableTextCtrlEvent event(GetId(), double(value));
  event.SetEventObject(this);
  if (wxWindow* parent = GetParent()) parent->ProcessWindowEvent(event);
}

template <class T>
void VariableTextCtrl<T>::ApplyText(wxEvent& event) {
  // The toolkit needs focus loss for its own bookkeeping; Enter stops here, so that it does not
  // press the dialog's default button.
  if (event.GetEventType() == wxEVT_KILL_FOCUS) event.Skip();
  if (!variable || !IsModified()) return;
  T v;
  if (ParseText(v))
    v = Clamp(v, min, max);
  else
    v = *variable;
  SendValue(v);
}

template <class T>
void VariableTextCtrl<T>::OnChar(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  T v;
  if (!variable || (key != WXK_UP && key != WXK_DOWN) || !ParseText(v)) {
    event.Skip();
    return;
  }
  // Sums are formed in a wider type, so that no step wraps around in T.
  if (key == WXK_UP && v < max) {
    if constexpr (std::is_floating_point_v<T>)
      SendValue(std::min<T>(v + step, max));
    else
      SendValue(T(std::min<std::int64_t>(std::int64_t(v) + step, max)));
  } else if (key == WXK_DOWN && v > min) {
    if constexpr (std::is_floating_point_v<T>)
      SendValue(std::max<T>(v - step, min));
    else
      SendValue(T(std::max<std::int64_t>(std::int64_t(v) - step, min)));
  }
}

#define PLD_INSTANTIATE_VARIABLE_TEXT_CTRL(T) template class VariableTextCtrl<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_INSTANTIATE_VARIABLE_TEXT_CTRL)
PLD_INSTANTIATE_VARIABLE_TEXT_CTRL(double)
#undef PLD_INSTANTIATE_VARIABLE_TEXT_CTRL

}  // namespace pld
