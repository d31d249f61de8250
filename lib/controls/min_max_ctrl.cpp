/*
 * Builds a range editor: min and max fields, with an optional gamma field between them, under a
 * sunken panel that holds a mapping stripe, a reference stripe and draggable triangle markers.
 * Typed values and dragged markers both go through SetMin, SetMax and SetGamma. Each of these
 * shows the value in its field, reads back the field's position and moves the stripe ends and
 * markers to it. SendChanged then writes the fields into the bound variables and hands a min-max
 * event to the parent. Until SetVariables gives the fields their variables and range, IsBound is
 * false, so nothing is written or sent.
 */
#include "controls/min_max_ctrl.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "controls/control_events.h"
#include "controls/grad_stripe.h"
#include "controls/triangles.h"

namespace pld {

namespace {

// Range and step count given to the gamma field; OnTriangle clamps to the same range and uses
// kGammaMax as the base of its power.
constexpr double kGammaMin = 0.1;
constexpr double kGammaMax = 10.0;
constexpr int kGammaSteps = 99;

// An unbound field spans the whole type (for reals from the smallest positive normal value).
template <class T>
T UnboundMin() {
  if constexpr (std::is_floating_point_v<T>)
    return std::numeric_limits<T>::min();
  else
    return std::numeric_limits<T>::lowest();
}

// A double as T, truncated toward zero for the integer types and saturated at T's limits.
template <class T>
T FromDouble(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    const double top = double(std::numeric_limits<T>::max());
    return T(std::clamp(v, -top, top));
  } else {
    if (std::isnan(v)) return T();
    // Truncated before the comparisons, e.g. 300.7 for a uint8_t is 300, which saturates to 255,
    // and -3.9 for an int is -3. For 64-bit types double(max) rounds up, so the >= test catches
    // values the conversion could not hold.
    const double t = std::trunc(v);
    if (t <= double(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    if (t >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return T(t);
  }
}

// position * step + min, kept inside [min, max].
template <class T>
T ValueAt(const VariableTextCtrl<T>& field, int position) {
  if constexpr (std::is_floating_point_v<T>) {
    // E.g. step 0.5, min 1 and position 4 give 3.
    return std::clamp<T>(T(position) * field.GetStep() + field.GetMin(), field.GetMin(), field.GetMax());
  } else {
    // Computed in 64 bits so the product cannot overflow the narrower types, e.g. position 10,
    // step 25, min 0 gives 250 before the clamp.
    const std::int64_t v = std::int64_t(position) * std::int64_t(field.GetStep()) + std::int64_t(field.GetMin());
    return T(std::clamp<std::int64_t>(v, field.GetMin(), field.GetMax()));
  }
}

}  // namespace

template <class T>
VariableMinMaxCtrl<T>::VariableMinMaxCtrl(wxWindow* parent, wxWindowID id, bool withGamma, bool cross, bool gradient,
                                          const wxColour& low, const wxColour& high, const wxColour& rangeColour,
                                          const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style), hasGamma(withGamma), allowCross(cross) {
  wxPanel* inner = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(100, 60), wxBORDER_SUNKEN | wxCLIP_CHILDREN);
  wxFlexGridSizer* stripes = new wxFlexGridSizer(1, 0, 0);
  stripes->AddGrowableCol(0);
  const long childStyle = wxCLIP_CHILDREN | wxTAB_TRAVERSAL;
  // Only mapStripe follows the ends and the gamma; referenceStripe is always a gradient and is
  // never touched after construction.
  mapStripe = new GradStripe(inner, gradient, low, high, rangeColour, 256, 1.0, wxID_ANY, wxDefaultPosition,
                             wxSize(256, 6), childStyle);
  stripes->Add(mapStripe, 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
  auto* referenceStripe = new GradStripe(inner, true, low, high, rangeColour, 256, 1.0, wxID_ANY, wxDefaultPosition,
                                         wxSize(256, 6), childStyle);
  stripes->Add(referenceStripe, 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
  markers = new Triangles(inner, this, hasGamma, allowCross, low, rangeColour, 256, 1.0, wxID_ANY, wxDefaultPosition,
                          wxSize(260, 8), childStyle);
  stripes->Add(markers, 0, wxEXPAND | wxBOTTOM, 0);
  inner->SetSizer(stripes);
  stripes->SetSizeHints(inner);

  // Placeholder limits while the fields have no variable; SetVariables replaces them.
  const T lo = UnboundMin<T>(), hi = std::numeric_limits<T>::max();
  wxBoxSizer* root = new wxBoxSizer(wxVERTICAL);
  root->Add(inner, 0, wxEXPAND, 5);
  wxGridSizer* fields = new wxGridSizer(1, 0, 0, 0);
  minField = new VariableTextCtrl<T>(this, ID_MINMAX_MIN, nullptr, lo, hi, lo, 1);
  fields->Add(minField, 0, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
  if (hasGamma) {
    gammaField = new VariableTextCtrl<double>(this, ID_MINMAX_GAMMA, nullptr, UnboundMin<double>(),
                                              std::numeric_limits<double>::max(), UnboundMin<double>(), 1);
    fields->Add(gammaField, 0, wxTOP | wxBOTTOM | wxALIGN_CENTER, 5);
  } else {
    // Spacer that keeps the max field in the third column when there is no gamma field.
    fields->Add(40, -1, 0, wxTOP | wxBOTTOM | wxALIGN_CENTER, 5);
  }
  maxField = new VariableTextCtrl<T>(this, ID_MINMAX_MAX, nullptr, lo, hi, lo, 1);
  fields->Add(maxField, 0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
  root->Add(fields, 0, wxEXPAND, 5);
  SetSizer(root);
  root->SetSizeHints(this);

  Bind(pld_EVT_VARIABLE_TEXTCTRL, &VariableMinMaxCtrl::OnTextCtrl, this);
  Bind(pld_EVT_TRIANGLE, &VariableMinMaxCtrl::OnTriangle, this);
}

template <class T>
VariableMinMaxCtrl<T>::~VariableMinMaxCtrl() = default;

template <class T>
void VariableMinMaxCtrl<T>::SetVariables(T* min, T* max, double* gamma, T lo, T hi, int steps) {
  // Writes the current values into the old variables before the fields are pointed at new ones.
  if (IsBound()) TransferDataFromWindow();
  // The min field defaults to lo and the max field to hi, so Reset shows the whole range.
  minField->Configure(min, lo, hi, lo, steps);
  maxField->Configure(max, lo, hi, hi, steps);
  // Without a gamma variable the gamma field keeps its previous configuration and the markers keep
  // their gamma.
  const bool withGamma = hasGamma && gamma;
  if (withGamma) gammaField->Configure(gamma, kGammaMin, kGammaMax, 1.0, kGammaSteps);
  // The fields fit the new range's values: the panel asks for the room they need.
  SetMinSize(GetSizer()->GetMinSize());
  Layout();
  // Ends whose values lie beyond the positions (the maximum of a real range) show at the ends.
  mapStripe->range = steps;
  mapStripe->minPos = 0;
  mapStripe->maxPos = steps - 1;
  markers->range = steps;
  markers->minPos = 0;
  markers->maxPos = steps - 1;
  SetMin(*min);
  SetMax(*max);
  if (withGamma) SetGamma(*gamma);
}

template <class T>
void VariableMinMaxCtrl<T>::SetMin(T value) {
  minField->ShowValue(value);
  const int pos = minField->GetPosition();
  // GetPosition can lie outside [0, range), and such a value leaves the stripe end where it was.
  if (pos >= 0 && pos < mapStripe->range) {
    mapStripe->minPos = pos;
    mapStripe->Refresh(false);
  }
  if (pos >= 0 && pos < markers->range) markers->minPos = pos;
  // The gamma marker's place depends on both ends, so it moves with them.
  if (hasGamma) markers->UpdateGammaPosition();
  markers->Refresh(false);
}

template <class T>
void VariableMinMaxCtrl<T>::SetMax(T value) {
  maxField->ShowValue(value);
  const int pos = maxField->GetPosition();
  if (pos >= 0 && pos < mapStripe->range) {
    mapStripe->maxPos = pos;
    mapStripe->Refresh(false);
  }
  if (pos >= 0 && pos < markers->range) markers->maxPos = pos;
  if (hasGamma) markers->UpdateGammaPosition();
  markers->Refresh(false);
}

template <class T>
void VariableMinMaxCtrl<T>::SetGamma(double value) {
  // Without gamma, gammaField was never created.
  if (!hasGamma) return;
  gammaField->ShowValue(value);
  mapStripe->gamma = value;
  mapStripe->Refresh(false);
  markers->gamma = value;
  markers->UpdateGammaPosition();
  markers->Refresh(false);
}

template <class T>
void VariableMinMaxCtrl<T>::Reset() {
  minField->ShowDefault();
  maxField->ShowDefault();
  if (hasGamma) gammaField->ShowDefault();
  mapStripe->gamma = 1.0;
  mapStripe->minPos = 0;
  mapStripe->maxPos = mapStripe->range - 1;
  mapStripe->Refresh(false);
  markers->minPos = 0;
  markers->maxPos = markers->range - 1;
  if (hasGamma) {
    markers->gamma = 1.0;
    markers->UpdateGammaPosition();
  }
  markers->Refresh(false);
  // Unlike the edit handlers, Reset writes the defaults into the variables but sends no event.
  if (IsBound()) TransferDataFromWindow();
}

template <class T>
void VariableMinMaxCtrl<T>::SendChanged() {
  if (!IsBound()) return;
  TransferDataFromWindow();
  pld_MinMaxCtrlEvent event;
  event.SetEventObject(this);
  // Goes straight to the parent's handlers, not through this panel's own.
  if (wxWindow* parent = GetParent()) parent->ProcessWindowEvent(event);
}

template <class T>
bool VariableMinMaxCtrl<T>::TransferDataToWindow() {
  // With no variables there is nothing to show; this still reports success.
  if (!IsBound()) return true;
  SetMin(*minField->GetVariable());
  SetMax(*maxField->GetVariable());
  if (hasGamma && gammaField->GetVariable()) SetGamma(*gammaField->GetVariable());
  return true;
}

template <class T>
void VariableMinMaxCtrl<T>::OnTextCtrl(pld_VariableTextCtrlEvent& event) {
  switch (event.GetId()) {
    case ID_MINMAX_MAX: {
      T v = FromDouble<T>(event.value);
      T shownMin;
      // Compares against the text shown in the other field; if that text does not parse, the new
      // value stands as typed.
      if (!minField->ParseText(shownMin)) shownMin = v;
      // E.g. with 50 shown as min, a typed max of 30 becomes 50.
      if (!allowCross && v < shownMin) v = shownMin;
      SetMax(v);
      break;
    }
    case ID_MINMAX_MIN: {
      T v = FromDouble<T>(event.value);
      T shownMax;
      if (!maxField->ParseText(shownMax)) shownMax = v;
      if (!allowCross && v > shownMax) v = shownMax;
      SetMin(v);
      break;
    }
    case ID_MINMAX_GAMMA:
      SetGamma(event.value);
      break;
    default:
      // Events from other ids send nothing.
      return;
  }
  SendChanged();
}

template <class T>
void VariableMinMaxCtrl<T>::OnTriangle(pld_TriangleEvent& event) {
  // Half the span between the two end markers.
  const float half = float(double(markers->maxPos - markers->minPos) * 0.5);
  switch (event.GetId()) {
    case Triangles::kMax:
      SetMax(ValueAt(*maxField, event.position));
      break;
    case Triangles::kMin:
      SetMin(ValueAt(*minField, event.position));
      break;
    case Triangles::kGamma:
      // With both ends on one position the gamma marker has no span to stand for a value.
      if (hasGamma && half > 0) {
        // E.g. ends at 0 and 200: half and r are 100, so a marker at 100 gives gamma 1, at 0 gives
        // 10, and at 200 gives 0.1. With an odd span such as 0 to 5, r is 3, and a marker at 3
        // gives 1.
        const float r = std::round(half);
        const float e = float(double(r) + markers->minPos - event.position) / half;
        const double g = std::pow(float(kGammaMax), e);
        SetGamma(std::clamp(g, kGammaMin, kGammaMax));
      }
      break;
    default:
      return;
  }
  SendChanged();
}

// One explicit instantiation for each type the channel macro lists.
#define PLD_INSTANTIATE_VARIABLE_MIN_MAX_CTRL(T) template class VariableMinMaxCtrl<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_INSTANTIATE_VARIABLE_MIN_MAX_CTRL)
#undef PLD_INSTANTIATE_VARIABLE_MIN_MAX_CTRL

}  // namespace pld
