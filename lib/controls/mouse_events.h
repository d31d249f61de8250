#pragma once
// Binds one handler to every mouse event of a window, the magnify gesture among them: wxEVT_MOUSE
// events have no common type to bind once.
#include <wx/event.h>

namespace pld {

template <class Window>
void BindEveryMouseEvent(Window* window, void (Window::*handler)(wxMouseEvent&)) {
  for (const wxEventTypeTag<wxMouseEvent>& type :
       {wxEVT_LEFT_DOWN,     wxEVT_LEFT_UP,      wxEVT_LEFT_DCLICK,  wxEVT_MIDDLE_DOWN,  wxEVT_MIDDLE_UP,
        wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN,   wxEVT_RIGHT_UP,     wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
        wxEVT_AUX1_UP,       wxEVT_AUX1_DCLICK,  wxEVT_AUX2_DOWN,    wxEVT_AUX2_UP,      wxEVT_AUX2_DCLICK,
        wxEVT_MOTION,        wxEVT_LEAVE_WINDOW, wxEVT_ENTER_WINDOW, wxEVT_MOUSEWHEEL,   wxEVT_MAGNIFY})
    window->Bind(type, handler, window);
}

}  // namespace pld
