#pragma once
// A check of the info frame as a person sees it.
#include "wdr/info_wdr.h"

#include <gtest/gtest.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <algorithm>

namespace pldtest {

// Whether every text and the swatch of the shown page lie whole in the room the page gives them:
// each text, at its own (the toolkit's) font, ends before the next item of its row begins and
// within the page, and page, notebook and frame hold one another.
inline ::testing::AssertionResult PageShowsEachTextWhole(wxFrame* info) {
  auto* nb = dynamic_cast<wxNotebook*>(info->FindWindow(pld::ID_INFO_NOTEBOOK));
  wxWindow* page = nb->GetCurrentPage();
  const wxSize room = page->GetClientSize();
  const wxRect frameClient(info->ClientToScreen(wxPoint(0, 0)), info->GetClientSize());
  if (!nb->GetScreenRect().Contains(page->GetScreenRect()) || !frameClient.Contains(nb->GetScreenRect()))
    return ::testing::AssertionFailure() << "the page reaches out of the frame";
  const wxWindowList& items = page->GetChildren();
  // In page coordinates, from the screen: the toolkit's own positions of notebook pages are not.
  const auto rect = [origin = page->ClientToScreen(wxPoint(0, 0))](const wxWindow* w) {
    wxRect r = w->GetScreenRect();
    r.Offset(-origin.x, -origin.y);
    return r;
  };
  for (const wxWindow* item : items) {
    const wxRect r = rect(item);
    wxSize need = r.GetSize();
    if (const auto* text = dynamic_cast<const wxStaticText*>(item)) {
      wxScreenDC dc;
      dc.SetFont(text->GetFont());
      need = dc.GetMultiLineTextExtent(text->GetLabel());
    }
    const wxString what =
        item->GetId() == pld::ID_INFO_COLOUR_SWATCH ? wxString("the swatch") : "\"" + item->GetLabel() + "\"";
    int end = room.x;  // where the next item of its row begins
    for (const wxWindow* other : items) {
      const wxRect o = rect(other);
      if (other != item && o.x > r.x && o.y < r.y + need.y && r.y < o.y + o.height) end = std::min(end, o.x);
    }
    if (r.x < 0 || r.y < 0 || r.x + need.x > end || r.y + need.y > room.y)
      return ::testing::AssertionFailure() << what << " needs " << need.x << " x " << need.y << " at (" << r.x << ", "
                                           << r.y << "); the page gives it up to (" << end << ", " << room.y << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pldtest
