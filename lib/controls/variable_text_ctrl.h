#pragma once
// A small right-aligned numeric field bound to one variable with a range divided into positions.
// It never writes the variable itself: new values (Enter, focus loss, Up/Down arrows) go to the
// parent as pld_VariableTextCtrlEvent, and the variable is written by the field's validator when
// the parent transfers data from its windows.
#include <wx/textctrl.h>
#include "base/canvas_types.h"

namespace pld {

template <class T>
class VariableTextCtrl : public wxTextCtrl {
 public:
  // size and style are accepted for the usual window signature but not used: the field is always
  // 40 pixels wide, right-aligned and processes Enter.
  VariableTextCtrl(wxWindow* parent, wxWindowID id, T* variable, T min, T max, T defaultValue, int steps,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxTE_PROCESS_ENTER);
  ~VariableTextCtrl() override;

  // Binds the field to a variable and range and installs its validator; the field's minimum
  // width grows to the longest text a value of the range shows.
  void Configure(T* variable, T min, T max, T defaultValue, int steps);
  void SetupValidator();

  // The text in which the field shows a value.
  wxString ToString(T value) const;
  // Shows a value set by the program (not a user edit).
  void ShowValue(T value);
  void ShowDefault() { ShowValue(defaultValue); }
  // Position of the shown value: (value - min) / step; text that does not parse counts as min.
  // The caller checks the result against its position range.
  int GetPosition() const;
  // The shown text as a value of T; false when it does not parse.
  bool ParseText(T& value) const;
  // Has the parent process a pld_VariableTextCtrlEvent with this value at once.
  void SendValue(T value);

  T* GetVariable() const { return variable; }
  T GetMin() const { return min; }
  T GetMax() const { return max; }
  T GetStep() const { return step; }

 private:
  void ApplyText(wxEvent& event);
  void OnChar(wxKeyEvent& event);
  void ComputeStep();
  // Wide enough for the longest text a value of the range shows.
  void FitWidth();

  T* variable = nullptr;  // not owned
  T min;
  T max;
  T defaultValue;
  int steps;
  T step;
};

#define PLD_EXTERN_VARIABLE_TEXT_CTRL(T) extern template class VariableTextCtrl<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_EXTERN_VARIABLE_TEXT_CTRL)
PLD_EXTERN_VARIABLE_TEXT_CTRL(double)
#undef PLD_EXTERN_VARIABLE_TEXT_CTRL

}  // namespace pld
