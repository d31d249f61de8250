#pragma once
// The strip of triangle markers under the stripes of a min-max control: it paints the minimum,
// gamma and maximum markers and turns mouse drags into pld_TriangleEvent records for its owner.
// It never moves its own markers; the owner does.
#include <wx/colour.h>
#include <wx/panel.h>

class WXDLLIMPEXP_FWD_CORE wxDC;
class WXDLLIMPEXP_FWD_CORE wxPaintEvent;
class WXDLLIMPEXP_FWD_CORE wxMouseEvent;
class WXDLLIMPEXP_FWD_CORE wxMouseCaptureLostEvent;

namespace pld {

class Triangles : public wxPanel {
 public:
  enum Marker { kMax = 0, kMin = 1, kGamma = 2, kNone = 1000 };

  Triangles(wxWindow* parent, wxWindow* owner, bool hasGamma, bool allowCross, const wxColour& minColour,
            const wxColour& maxColour, int range, double gamma, wxWindowID id = wxID_ANY,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
  ~Triangles() override;

  // gammaPos from gamma, minPos and maxPos: gamma 1 halfway, 10 on the minimum, 0.1 on the maximum.
  void UpdateGammaPosition();
  // x of the marker at a position in a strip w pixels wide.
  int MarkerX(int position, int w) const;
  // The position a mouse x stands for (clamped into the range).
  int PositionAt(int x, int w) const;
  void Draw(wxDC& dc, int w, int h) const;

  int range;
  int minPos;
  int maxPos;
  double gamma;
  int gammaPos;
  bool hasGamma;
  bool allowCross;
  int dragged;
  wxWindow* owner;  // not owned
  wxColour minColour, maxColour, gammaColour;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  int ChooseMarker(int pos) const;
  void Send(int marker, int pos);
};

}  // namespace pld
