/*
 * Finds the work area of the display that a rectangle mostly lies on, and places top-level windows
 * beside their owner inside that area. pld_RectBeside only converts wx rectangles to ScreenRect
 * for RectBeside and converts the result back. PlaceBeside passes the owner's screen rectangle as
 * the area to keep free and prefers the point just right of the owner's top right corner.
 */
#include "controls/work_area.h"

#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

namespace pld {

namespace {

void PlaceBeside(wxWindow* topLevel, const wxWindow* owner) {
  const wxRect around = owner->GetScreenRect();
  topLevel->SetSize(
      pld_RectBeside(topLevel->GetSize(), {around}, pld_WorkAreaFor(around), wxPoint(around.GetRight() + 1, around.y)));
}

}  // namespace

wxRect pld_WorkAreaFor(const wxRect& rect) {
  const unsigned count = wxDisplay::GetCount();
  if (count == 0) return wxGetClientDisplayRect();
  unsigned best = 0;
  long bestShared = 0;
  for (unsigned i = 0; i < count; ++i) {
    const wxRect shared = wxDisplay(i).GetGeometry().Intersect(rect);
    // The product is taken in long so that large rectangles do not overflow int; because the
    // comparison is strict, a tie keeps the lower display index.
    const long area = shared.IsEmpty() ? 0 : static_cast<long>(shared.width) * shared.height;
    if (area > bestShared) {
      best = i;
      bestShared = area;
    }
  }
  if (bestShared == 0) {
    const int under = wxDisplay::GetFromPoint(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    if (under != wxNOT_FOUND) best = static_cast<unsigned>(under);
  }
  return wxDisplay(best).GetClientArea();
}

wxRect pld_RectBeside(const wxSize& size, const std::vector<wxRect>& keep, const wxRect& area,
                      const wxPoint& preferred) {
  std::vector<ScreenRect> kept;
  for (const wxRect& k : keep) kept.push_back(ToScreenRect(k));
  return ToWxRect(RectBeside(size.x, size.y, kept, ToScreenRect(area), preferred.x, preferred.y));
}

void pld_KeepBeside(wxWindow* topLevel, const wxWindow* owner) {
  if (!topLevel || !owner) return;
  wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(owner));
  if (!top) return;
  PlaceBeside(topLevel, top);
  wxWeakRef<wxWindow> ownerRef(top);
  topLevel->Bind(wxEVT_SHOW, [topLevel, ownerRef](wxShowEvent& e) {
    e.Skip();
    if (!e.IsShown()) return;
    // The placement is deferred until the show event has been processed, so it runs after the
    // window manager has put the window up; the weak reference makes it do nothing once the owner
    // is gone.
    topLevel->CallAfter([topLevel, ownerRef] {
      if (ownerRef && topLevel->IsShown()) PlaceBeside(topLevel, ownerRef);
    });
  });
}

}  // namespace pld
