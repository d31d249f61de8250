#pragma once
// Events of the levels and thresholding dialogs and of their controls. None is queued: each is
// handed synchronously to exactly one receiver.
#include "model/export.h"
#include <wx/event.h>

namespace pld {

// Preview of one levels record while the levels dialog is open. channel: the channel index, or
// the channel count for "All".
class pld_LevelsEvent : public wxEvent {
 public:
  pld_LevelsEvent(float inputMin = 0, float inputMax = 0, double gamma = 1.0, float outputMin = 0,
                  float outputMax = 255, int channel = 0);
  ~pld_LevelsEvent() override;
  wxEvent* Clone() const override { return new pld_LevelsEvent(*this); }

  float inputMin, inputMax;
  double gamma;
  float outputMin, outputMax;
  int channel;
};

// Preview of one threshold interval while the thresholding dialog is open.
class pld_ThresholdingEvent : public wxEvent {
 public:
  pld_ThresholdingEvent(float low = 0, float high = 0, int channel = 0);
  ~pld_ThresholdingEvent() override;
  wxEvent* Clone() const override { return new pld_ThresholdingEvent(*this); }

  float low, high;
  int channel;
};

// A value text field reports a new value to its parent; the id is the field's window id.
class pld_VariableTextCtrlEvent : public wxEvent {
 public:
  pld_VariableTextCtrlEvent(int id = 0, double value = 0);
  ~pld_VariableTextCtrlEvent() override;
  wxEvent* Clone() const override { return new pld_VariableTextCtrlEvent(*this); }

  double value;
};

// A marker of the marker strip is dragged; the id is the marker (0 maximum, 1 minimum, 2 gamma).
class pld_TriangleEvent : public wxEvent {
 public:
  pld_TriangleEvent(int marker = 0, int position = 0);
  ~pld_TriangleEvent() override;
  wxEvent* Clone() const override { return new pld_TriangleEvent(*this); }

  int position;
};

// The min-max control changed its bound variables.
class pld_MinMaxCtrlEvent : public wxNotifyEvent {
 public:
  pld_MinMaxCtrlEvent();
  ~pld_MinMaxCtrlEvent() override;
  wxEvent* Clone() const override { return new pld_MinMaxCtrlEvent(*this); }
};

wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_LEVELS_PREVIEW, pld_LevelsEvent);
wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_THRESHOLDING_PREVIEW, pld_ThresholdingEvent);
wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_VARIABLE_TEXTCTRL, pld_VariableTextCtrlEvent);
wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_TRIANGLE, pld_TriangleEvent);
wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_MINMAXCTRL, pld_MinMaxCtrlEvent);

}  // namespace pld
