#pragma once
// Helpers for GUI tests: waiting on a condition while events flow, and window screenshots.
#include <wx/image.h>
#include <wx/window.h>
#include <functional>

namespace pldtest {

// Processes events until pred() holds or ms milliseconds pass; returns pred()'s last value.
bool PumpUntil(const std::function<bool()>& pred, long ms = 3000);
// Processes pending events for about ms milliseconds.
void Pump(long ms = 50);
// The client area of a shown window as an image.
wxImage Screenshot(wxWindow* win);
// Destroys every top-level window and waits until they are gone.
void DestroyAllTopLevels();
// Turns the mouse wheel by one notch (up or down) where the pointer is, through XTEST: the
// toolkit's simulator has no wheel. False when XTEST cannot be reached.
bool TurnWheel(bool up);

}  // namespace pldtest
