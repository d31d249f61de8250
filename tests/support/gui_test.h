#pragma once
// Helpers for GUI tests: waiting on a condition while events flow, and window screenshots.
#include <wx/font.h>
#include <wx/image.h>
#include <wx/window.h>
#include <functional>
#include <string>

namespace pldtest {

// Processes events until pred() holds or ms milliseconds pass; returns pred()'s last value.
bool PumpUntil(const std::function<bool()>& pred, long ms = 3000);
// Processes events until nothing is left to do: the display has answered every request made so
// far, no event from it or of the toolkit's own is queued and idle handlers want no more, for the
// length of a frame (so that a paint asked for has run). For checks that something did not
// happen, and before reading the screen. False if still busy after ms.
bool PumpUntilIdle(long ms = 3000);
// Waits until the display shows win's top-level window (Show() only asks for it; a window manager
// may take a while), then until events are idle.
bool PumpUntilOnScreen(wxWindow* win, long ms = 5000);
// The X window of a shown top-level window ("0x400003"); empty when it has none.
std::string XidOf(wxWindow* top);
// Moves the pointer to a screen point with real input; waits until it is there and its events ran.
bool MovePointer(const wxPoint& to, long ms = 3000);
// The client area of a shown window as an image.
wxImage Screenshot(wxWindow* win);
// Pixels of the image that are pure white.
int WhitePixels(const wxImage& img);
// Pure white pixels of a text drawn white on black in a font, lying or turned to read upwards:
// what the text shows when it is drawn whole, wherever it lies.
int WhiteTextPixels(const wxString& text, const wxFont& font, bool upright = false);
// Pure white pixels of an L drawn white on black with a solid pen w wide: a leg of h pixels
// along and one of v pixels up from its corner (the scale bar's legs; the time bar with its
// marker at the first time point).
int LegPixels(int h, int v, int w);
// Destroys every top-level window and waits until they are gone.
void DestroyAllTopLevels();
// Presses a key (an X keysym name: "Return", "KP_Enter", "Escape") on the keyboard while w has
// the focus: the pointer goes over w's top-level window, w takes the focus, then the key goes
// down and up. False when w did not get the focus or the key could not be sent.
bool PressKeyIn(wxWindow* w, const char* keysym, long ms = 3000);
// Turns the mouse wheel by one notch (up or down) where the pointer is, through XTEST: the
// toolkit's simulator has no wheel. False when XTEST cannot be reached.
bool TurnWheel(bool up);

}  // namespace pldtest
