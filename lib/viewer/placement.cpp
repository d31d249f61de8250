/*
 * Wraps the screen-rectangle placement helpers for wx rectangles and applies them to top-level
 * windows, using the work area of the relevant display.
 */
#include "viewer/placement.h"

#include <wx/window.h>

namespace pld {

wxRect pld_RectInside(const wxRect& rect, const wxRect& area) {
  return ToWxRect(RectInside(ToScreenRect(rect), ToScreenRect(area)));
}

wxRect pld_RectClearOf(const wxSize& size, const wxRect& anchor, const wxRect& area) {
  return ToWxRect(RectClearOf(size.x, size.y, ToScreenRect(anchor), ToScreenRect(area)));
}

void pld_KeepInsideWorkArea(wxWindow* topLevel) {
  if (!topLevel) return;
  const wxRect now = topLevel->GetRect();
  const wxRect inside = pld_RectInside(now, pld_WorkAreaFor(now));
  // SetSize moves and resizes at once; a plain Move is used when only the position differs.
  if (inside.GetSize() != now.GetSize())
    topLevel->SetSize(inside);
  else if (inside.GetPosition() != now.GetPosition())
    topLevel->Move(inside.GetPosition());
}

void pld_PlaceClearOf(wxWindow* topLevel, const wxWindow* anchor) {
  if (!topLevel) return;
  // Without an anchor, the window only stays inside its own display's work area.
  if (!anchor) {
    pld_KeepInsideWorkArea(topLevel);
    return;
  }
  const wxRect around = anchor->GetScreenRect();
  // The work area comes from the anchor's display, not the window's.
  topLevel->SetSize(pld_RectClearOf(topLevel->GetSize(), around, pld_WorkAreaFor(around)));
}

}  // namespace pld
