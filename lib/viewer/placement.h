#pragma once
// Where the program puts its windows: always inside the work area (the display's area without
// panels) of the display concerned, so that no row of a window is out of reach.
#include "controls/work_area.h"
#include "model/export.h"
#include <wx/gdicmn.h>

class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {

// rect moved (and shrunk where it is larger) so that it lies inside area.
PLD_EXPORT wxRect pld_RectInside(const wxRect& rect, const wxRect& area);

// A rectangle of the given size inside area, clear of anchor where there is room: below it,
// else above it, else centred in the area; centred on the anchor horizontally.
PLD_EXPORT wxRect pld_RectClearOf(const wxSize& size, const wxRect& anchor, const wxRect& area);

// Moves (and if need be shrinks) a top-level window so that it lies inside the work area of
// its display.
PLD_EXPORT void pld_KeepInsideWorkArea(wxWindow* topLevel);

// Places a top-level window clear of anchor's window, inside the work area of anchor's display.
PLD_EXPORT void pld_PlaceClearOf(wxWindow* topLevel, const wxWindow* anchor);

}  // namespace pld
