#pragma once
// The work area of a display (its area without panels) and the placement of windows beside the
// window they belong to, inside that area (the arithmetic is base/placement_geometry.h).
#include "base/placement_geometry.h"
#include "model/export.h"

#include <wx/gdicmn.h>

#include <vector>

class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {

inline ScreenRect ToScreenRect(const wxRect& r) { return {r.x, r.y, r.width, r.height}; }
inline wxRect ToWxRect(const ScreenRect& r) { return {r.x, r.y, r.w, r.h}; }

// The work area of the display that shows most of rect (screen coordinates); the display under
// its centre, or the first display, when none does.
PLD_EXPORT wxRect pld_WorkAreaFor(const wxRect& rect);

// A rectangle of size inside area that covers as little of keep as area allows, nearest to
// preferred among equals (see RectBeside).
wxRect pld_RectBeside(const wxSize& size, const std::vector<wxRect>& keep, const wxRect& area,
                      const wxPoint& preferred);

// Places a top-level window beside owner's top-level window (to its right where there is room),
// inside the work area of owner's display, covering as little of owner as that area allows; and
// again once the window is on screen, where a window manager may have placed it anew.
void pld_KeepBeside(wxWindow* topLevel, const wxWindow* owner);

}  // namespace pld
