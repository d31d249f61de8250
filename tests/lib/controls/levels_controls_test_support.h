#pragma once
// Helpers of the levels and thresholding control tests: a frame that records what its child
// controls report, user edits and key presses as the toolkit delivers them, and off-screen
// drawing of a panel.
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include <functional>
#include <vector>

#include "controls/control_events.h"

namespace pldtest {

// Parent of the controls under test; records the events they hand it.
class ControlHost : public wxFrame {
 public:
  ControlHost() : wxFrame(nullptr, wxID_ANY, "controls", wxPoint(40, 40), wxSize(400, 300)) {
    Bind(pld::pld_EVT_VARIABLE_TEXTCTRL, [this](pld::pld_VariableTextCtrlEvent& e) {
      values.push_back(e.value);
      fieldIds.push_back(e.GetId());
    });
    Bind(pld::pld_EVT_MINMAXCTRL, [this](pld::pld_MinMaxCtrlEvent&) { ++changes; });
    Bind(pld::pld_EVT_TRIANGLE, [this](pld::pld_TriangleEvent& e) { markers.push_back({e.GetId(), e.position}); });
    Bind(pld::pld_EVT_LEVELS_PREVIEW, [this](pld::pld_LevelsEvent& e) { levels.push_back(e); });
    Bind(pld::pld_EVT_THRESHOLDING_PREVIEW, [this](pld::pld_ThresholdingEvent& e) { thresholds.push_back(e); });
  }
  struct Marker {
    int id, position;
  };
  std::vector<double> values;
  std::vector<int> fieldIds;
  std::vector<Marker> markers;
  std::vector<pld::pld_LevelsEvent> levels;
  std::vector<pld::pld_ThresholdingEvent> thresholds;
  int changes = 0;
  void Clear() {
    values.clear();
    fieldIds.clear();
    markers.clear();
    levels.clear();
    thresholds.clear();
    changes = 0;
  }
};

// The user typed text into a field and pressed Enter.
inline void TypeAndEnter(wxTextCtrl* field, const wxString& text) {
  field->ChangeValue(text);
  field->MarkDirty();
  wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetId());
  enter.SetEventObject(field);
  field->GetEventHandler()->ProcessEvent(enter);
}

// A key press as a character event; true when the field consumed the key.
inline bool PressKey(wxTextCtrl* field, int keyCode) {
  wxKeyEvent key(wxEVT_CHAR);
  key.m_keyCode = keyCode;
  key.SetEventObject(field);
  field->GetEventHandler()->ProcessEvent(key);
  return !key.GetSkipped();
}

// What draw(dc) paints over w x h pixels on a grey background.
inline wxImage Render(int w, int h, const std::function<void(wxDC&)>& draw) {
  wxBitmap bmp(w, h, 24);
  {
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(100, 100, 100)));
    dc.Clear();
    draw(dc);
  }
  return bmp.ConvertToImage();
}

}  // namespace pldtest
