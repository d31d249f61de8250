/*
 * Defines the library's dialog event types and their constructors. Each event carries its values
 * as public fields and gets its event type from its constructor.
 */
#include "controls/control_events.h"

namespace pld {

// Registered while the library loads, before any window exists.
wxDEFINE_EVENT(pld_EVT_LEVELS_PREVIEW, pld_LevelsEvent);
wxDEFINE_EVENT(pld_EVT_THRESHOLDING_PREVIEW, pld_ThresholdingEvent);
wxDEFINE_EVENT(pld_EVT_VARIABLE_TEXTCTRL, pld_VariableTextCtrlEvent);
wxDEFINE_EVENT(pld_EVT_TRIANGLE, pld_TriangleEvent);
wxDEFINE_EVENT(pld_EVT_MINMAXCTRL, pld_MinMaxCtrlEvent);

// Levels and thresholding previews use id 0, so receivers tell them apart by event type and the
// channel field.
pld_LevelsEvent::pld_LevelsEvent(float inMin, float inMax, double g, float outMin, float outMax, int ch)
    : wxEvent(0, pld_EVT_LEVELS_PREVIEW),
      inputMin(inMin),
      inputMax(inMax),
      gamma(g),
      outputMin(outMin),
      outputMax(outMax),
      channel(ch) {}
pld_LevelsEvent::~pld_LevelsEvent() = default;

pld_ThresholdingEvent::pld_ThresholdingEvent(float lo, float hi, int ch)
    : wxEvent(0, pld_EVT_THRESHOLDING_PREVIEW), low(lo), high(hi), channel(ch) {}
pld_ThresholdingEvent::~pld_ThresholdingEvent() = default;

// Field events carry the field's window id, and triangle events carry the marker number as their
// id.
pld_VariableTextCtrlEvent::pld_VariableTextCtrlEvent(int id, double v)
    : wxEvent(id, pld_EVT_VARIABLE_TEXTCTRL), value(v) {}
pld_VariableTextCtrlEvent::~pld_VariableTextCtrlEvent() = default;

pld_TriangleEvent::pld_TriangleEvent(int marker, int pos) : wxEvent(marker, pld_EVT_TRIANGLE), position(pos) {}
pld_TriangleEvent::~pld_TriangleEvent() = default;

// wxNotifyEvent takes the event type before the id, which is the reverse of the wxEvent order used
// above.
pld_MinMaxCtrlEvent::pld_MinMaxCtrlEvent() : wxNotifyEvent(pld_EVT_MINMAXCTRL, 0) {}
pld_MinMaxCtrlEvent::~pld_MinMaxCtrlEvent() = default;

}  // namespace pld
