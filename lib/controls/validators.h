#pragma once
// Validators that bind one numeric variable to one text control: the variable's value is shown
// with a printf-style format, and on confirmation the text is checked against inclusive limits
// ("Validation conflict" message box) before it is converted back into the variable.
#include "model/export.h"
#include <wx/string.h>
#include <wx/textentry.h>
#include <wx/valtext.h>

namespace pld {

// A double as the float a field stores: the nearest float, beyond float's range an infinity (as
// the hardware conversion gives), without the undefined behaviour of an out-of-range conversion.
float ToFloat(double d);

// What the integer and real validators share: the bound variable (not owned), its limits and
// which of them are checked, the format, and the moves between variable and field.
template <class T>
class PLD_EXPORT NumberValidator : public wxTextValidator {
 public:
  bool TransferToWindow() override;
  bool TransferFromWindow() override;
  // The text in which the field shows v.
  wxString Text(T v) const { return Show(v); }

 protected:
  NumberValidator(long style, T& value, T min, T max, bool checkMin, bool checkMax, const wxString& format)
      : wxTextValidator(style, nullptr),
        checkMin(checkMin),
        checkMax(checkMax),
        min(min),
        max(max),
        value(&value),
        format(format) {}
  NumberValidator(const NumberValidator& other) = default;
  ~NumberValidator() override;

  // The variable's value as the field shows it.
  virtual wxString Show(T v) const = 0;
  // The field's text into *out; true only when the whole text is one number.
  virtual bool Read(wxTextEntry* ctrl, T* out) = 0;

  bool checkMin;
  bool checkMax;
  T min;
  T max;
  T* value;
  wxString format;
};

template <class T>
class PLD_EXPORT IntValidator : public NumberValidator<T> {
 public:
  // Digits and, unless noMinus, "-" may be typed.
  IntValidator(T& value, T min, T max, bool noMinus, bool checkMin, bool checkMax, const wxString& format);
  // No limits checked; numeric characters may be typed.
  IntValidator(T& value, const wxString& format);
  IntValidator(const IntValidator& other) = default;
  ~IntValidator() override;

  wxObject* Clone() const override { return new IntValidator(*this); }
  bool Validate(wxWindow* parent) override;

 protected:
  // Converts the control's text into *out; true only when the whole text is one number. A
  // number followed by other characters is still stored.
  bool GetIntValue(wxTextEntry* ctrl, T* out);
  wxString Show(T v) const override;
  bool Read(wxTextEntry* ctrl, T* out) override { return GetIntValue(ctrl, out); }

 private:
  using NumberValidator<T>::checkMin;
  using NumberValidator<T>::checkMax;
  using NumberValidator<T>::min;
  using NumberValidator<T>::max;
  using NumberValidator<T>::format;
};

template <class T>
class PLD_EXPORT RealValidator : public NumberValidator<T> {
 public:
  // An empty format becomes "%f" for float and "%g" for double.
  RealValidator(T& value, T min, T max, bool checkMin, bool checkMax, const wxString& format);
  RealValidator(T& value, const wxString& format);
  RealValidator(const RealValidator& other) = default;
  ~RealValidator() override;

  wxObject* Clone() const override { return new RealValidator(*this); }
  bool Validate(wxWindow* parent) override;

  T GetMin() const { return min; }
  T GetMax() const { return max; }
  void SetMin(T v) { min = v; }
  void SetMax(T v) { max = v; }

 protected:
  bool GetRealValue(wxTextEntry* ctrl, T* out);
  wxString Show(T v) const override;
  bool Read(wxTextEntry* ctrl, T* out) override { return GetRealValue(ctrl, out); }

 private:
  using NumberValidator<T>::checkMin;
  using NumberValidator<T>::checkMax;
  using NumberValidator<T>::min;
  using NumberValidator<T>::max;
  using NumberValidator<T>::format;
};

#define PLD_EXTERN_NUMBER_VALIDATOR(T) extern template class NumberValidator<T>;
PLD_EXTERN_NUMBER_VALIDATOR(unsigned char)
PLD_EXTERN_NUMBER_VALIDATOR(unsigned short)
PLD_EXTERN_NUMBER_VALIDATOR(int)
PLD_EXTERN_NUMBER_VALIDATOR(unsigned int)
PLD_EXTERN_NUMBER_VALIDATOR(long)
PLD_EXTERN_NUMBER_VALIDATOR(unsigned long)
PLD_EXTERN_NUMBER_VALIDATOR(unsigned long long)
PLD_EXTERN_NUMBER_VALIDATOR(float)
PLD_EXTERN_NUMBER_VALIDATOR(double)
#undef PLD_EXTERN_NUMBER_VALIDATOR
extern template class IntValidator<unsigned char>;
extern template class IntValidator<unsigned short>;
extern template class IntValidator<int>;
extern template class IntValidator<unsigned int>;
extern template class IntValidator<long>;
extern template class IntValidator<unsigned long>;
extern template class IntValidator<unsigned long long>;
extern template class RealValidator<float>;
extern template class RealValidator<double>;

}  // namespace pld
