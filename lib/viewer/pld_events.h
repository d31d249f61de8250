#pragma once
// Events of the slice viewer's projection windows.
#include "model/export.h"
#include <wx/event.h>

namespace pld {

class pld_DrWin3d;

// A mouse event of a projection window, handed to the canvas together with the window.
class pld_Mouse3dEvent : public wxEvent {
 public:
  pld_Mouse3dEvent(wxEventType type = wxEVT_NULL, int id = 0, pld_DrWin3d* window = nullptr,
                   const wxMouseEvent& mouse = wxMouseEvent())
      : wxEvent(id, type), m_window(window), m_mouse(mouse) {}
  pld_Mouse3dEvent(const pld_Mouse3dEvent& o) : wxEvent(o), m_window(o.m_window), m_mouse(o.m_mouse) {}
  ~pld_Mouse3dEvent() override {}

  wxEvent* Clone() const override { return new pld_Mouse3dEvent(*this); }

  pld_DrWin3d* GetWindow() const { return m_window; }
  const wxMouseEvent& GetMouseEvent() const { return m_mouse; }

 private:
  pld_DrWin3d* m_window;
  wxMouseEvent m_mouse;
};

// Registered when the library is loaded.
wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_MOUSE3D, pld_Mouse3dEvent);

}  // namespace pld
