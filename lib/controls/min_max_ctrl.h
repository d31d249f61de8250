#pragma once
// The panel with which the levels and thresholding dialogs edit an interval (and optionally a
// gamma): a mapping stripe, a reference stripe, a marker strip and the value fields. Dragging a
// marker, typing a value or stepping it all end in SetMin / SetMax / SetGamma; the control then
// lets the fields' validators write the bound variables and tells its parent with a
// pld_MinMaxCtrlEvent.
#include <wx/panel.h>

#include "controls/variable_text_ctrl.h"
#include "base/canvas_types.h"

namespace pld {

class GradStripe;
class Triangles;
class pld_VariableTextCtrlEvent;
class pld_TriangleEvent;

enum MinMaxFieldId { ID_MINMAX_MAX = 20000, ID_MINMAX_MIN = 20001, ID_MINMAX_GAMMA = 20002 };

template <class T>
class VariableMinMaxCtrl : public wxPanel {
 public:
  VariableMinMaxCtrl(wxWindow* parent, wxWindowID id, bool hasGamma, bool allowCross, bool gradient,
                     const wxColour& lowColour, const wxColour& highColour, const wxColour& rangeColour,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxCLIP_CHILDREN | wxTAB_TRAVERSAL);
  ~VariableMinMaxCtrl() override;

  // Binds the control to the caller's variables and range (gamma may be null without a gamma
  // field). Values shown for the variables bound so far are first written into them.
  void SetVariables(T* min, T* max, double* gamma, T lo, T hi, int steps);
  // Show a value and move stripe and markers; no variable is written, no event sent.
  void SetMin(T value);
  void SetMax(T value);
  void SetGamma(double value);
  // Fields, stripe and markers back to the bound range and gamma 1; the variables take them.
  void Reset();
  // Writes the shown values into the bound variables and tells the parent.
  void SendChanged();
  // The fields show the bound variables in their own format.
  bool TransferDataToWindow() override;

  VariableTextCtrl<T>* GetMinField() const { return minField; }
  VariableTextCtrl<T>* GetMaxField() const { return maxField; }
  VariableTextCtrl<double>* GetGammaField() const { return gammaField; }
  GradStripe* GetMapStripe() const { return mapStripe; }
  Triangles* GetMarkers() const { return markers; }

 private:
  void OnTextCtrl(pld_VariableTextCtrlEvent& event);
  void OnTriangle(pld_TriangleEvent& event);
  bool IsBound() const { return minField->GetVariable() && maxField->GetVariable(); }

  bool hasGamma;
  bool allowCross;
  VariableTextCtrl<T>* minField;
  VariableTextCtrl<T>* maxField;
  VariableTextCtrl<double>* gammaField = nullptr;
  GradStripe* mapStripe;
  Triangles* markers;
};

#define PLD_EXTERN_VARIABLE_MIN_MAX_CTRL(T) extern template class VariableMinMaxCtrl<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_EXTERN_VARIABLE_MIN_MAX_CTRL)
#undef PLD_EXTERN_VARIABLE_MIN_MAX_CTRL

}  // namespace pld
