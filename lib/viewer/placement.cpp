#include "viewer/placement.h"

#include <wx/display.h>
#include <wx/window.h>

#include <algorithm>

namespace pld {

namespace {

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

wxRect pld_RectInside(const wxRect& rect, const wxRect& area) {
  wxRect r = rect;
  r.width = std::min(r.width, area.width);
  r.height = std::min(r.height, area.height);
  r.x = Clamp(r.x, area.x, area.x + area.width - r.width);
  r.y = Clamp(r.y, area.y, area.y + area.height - r.height);
  return r;
}

wxRect pld_RectClearOf(const wxSize& size, const wxRect& anchor, const wxRect& area) {
  wxRect r(wxPoint(0, 0), size);
  r.x = anchor.x + (anchor.width - r.width) / 2;
  if (anchor.y + anchor.height + r.height <= area.y + area.height)
    r.y = anchor.y + anchor.height;
  else if (anchor.y - r.height >= area.y)
    r.y = anchor.y - r.height;
  else
    r.y = area.y + (area.height - r.height) / 2;
  return pld_RectInside(r, area);
}

wxRect pld_WorkAreaFor(const wxRect& rect) {
  const unsigned count = wxDisplay::GetCount();
  if (count == 0) return wxGetClientDisplayRect();
  unsigned best = 0;
  long bestShared = 0;
  for (unsigned i = 0; i < count; ++i) {
    const wxRect shared = wxDisplay(i).GetGeometry().Intersect(rect);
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

void pld_KeepInsideWorkArea(wxWindow* topLevel) {
  if (!topLevel) return;
  const wxRect now = topLevel->GetRect();
  const wxRect inside = pld_RectInside(now, pld_WorkAreaFor(now));
  if (inside.GetSize() != now.GetSize())
    topLevel->SetSize(inside);
  else if (inside.GetPosition() != now.GetPosition())
    topLevel->Move(inside.GetPosition());
}

void pld_PlaceClearOf(wxWindow* topLevel, const wxWindow* anchor) {
  if (!topLevel) return;
  if (!anchor) {
    pld_KeepInsideWorkArea(topLevel);
    return;
  }
  const wxRect around = anchor->GetScreenRect();
  topLevel->SetSize(pld_RectClearOf(topLevel->GetSize(), around, pld_WorkAreaFor(around)));
}

}  // namespace pld
