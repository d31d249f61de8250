#pragma once
// A thin stripe that paints the mapping an interval describes: a flat colour beyond the minimum,
// a gamma ramp (or a flat band) between minimum and maximum, a flat colour beyond the maximum.
#include <wx/colour.h>
#include <wx/panel.h>

class WXDLLIMPEXP_FWD_CORE wxDC;
class WXDLLIMPEXP_FWD_CORE wxPaintEvent;

namespace pld {

class GradStripe : public wxPanel {
 public:
  GradStripe(wxWindow* parent, bool gradient, const wxColour& lowColour, const wxColour& highColour,
             const wxColour& rangeColour, int range, double gamma, wxWindowID id = wxID_ANY,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
  ~GradStripe() override;

  // Draws the stripe into dc over w x h pixels (what a paint copies to the window).
  void Draw(wxDC& dc, int w, int h) const;

  bool gradient;
  wxColour lowColour;
  wxColour highColour;
  wxColour rangeColour;
  double gamma;
  int range;
  int minPos;
  int maxPos;

 private:
  void OnPaint(wxPaintEvent& event);
};

}  // namespace pld
