/*
 * Paints a horizontal stripe showing how an interval maps positions to colours: lowColour left of
 * minPos, highColour right of maxPos, and between them either a flat rangeColour or a gamma-shaped
 * ramp from black up to rangeColour. When minPos exceeds maxPos, the two outer bands swap sides.
 * The public fields are read only at paint time, so any change shows at the next repaint. Paint
 * events go through a buffered DC to Draw, which can also render into any other DC.
 */
#include "controls/grad_stripe.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <cmath>

namespace pld {

GradStripe::GradStripe(wxWindow* parent, bool grad, const wxColour& low, const wxColour& high, const wxColour& rangeCol,
                       int r, double g, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style),
      gradient(grad),
      lowColour(low),
      highColour(high),
      rangeColour(rangeCol),
      gamma(g),
      range(r),
      minPos(0),
      maxPos(r - 1) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);  // the paint covers everything; no erase, no flicker
  Bind(wxEVT_PAINT, &GradStripe::OnPaint, this);
}

GradStripe::~GradStripe() = default;

void GradStripe::OnPaint(wxPaintEvent&) {
  wxBufferedPaintDC dc(this);
  const wxSize s = GetClientSize();
  Draw(dc, s.x, s.y);
}

namespace {
void Fill(wxDC& dc, const wxColour& c, int x, int y, int w, int h) {
  dc.SetPen(wxPen(c, 1, wxPENSTYLE_SOLID));
  dc.SetBrush(wxBrush(c, wxBRUSHSTYLE_SOLID));
  dc.DrawRectangle(x, y, w, h);
}
}  // namespace

void GradStripe::Draw(wxDC& dc, int w, int h) const {
  if (w <= 0 || h <= 0) return;
  const int positions = std::max(range, 1);
  // With w = 256 and range = 256, scale is 1, so position 100 falls at x = 100.
  const float scale = float(w) / float(positions);
  int left = 0;
  int right = w;
  const bool normal = minPos <= maxPos;
  if (normal) {
    if (minPos != 0) {
      const float xl = float(minPos) * scale;
      // The fill width is rounded up while the ramp's left edge is truncated, so the band and the
      // ramp overlap rather than leave a gap.
      Fill(dc, lowColour, 0, 0, int(std::ceil(xl)), h);
      left = int(xl);
    }
    if (maxPos != positions - 1) {
      const float xr = float(maxPos) * scale;
      Fill(dc, highColour, int(xr), 0, int(std::ceil(float(w) - xr)), h);
      right = int(std::ceil(xr));
    }
  } else {
    if (maxPos != 0) {
      const float xl = float(maxPos) * scale;
      Fill(dc, highColour, 0, 0, int(std::ceil(xl)), h);
      left = int(xl);
    }
    if (minPos != positions - 1) {
      const float xr = float(minPos) * scale;
      Fill(dc, lowColour, int(xr), 0, int(std::ceil(float(w) - xr)), h);
      right = int(std::ceil(xr));
    }
  }
  if (!gradient) {
    Fill(dc, rangeColour, left, 0, right - left + 1, h);
    return;
  }
  const int n = right - left;
  // A gamma of zero or less falls back to a linear ramp.
  const double exponent = gamma > 0 ? 1.0 / gamma : 1.0;
  for (int i = 0; i < n; ++i) {
    // With n = 100, gamma 2 and i = 25, f = 0.25^0.5 = 0.5, giving half brightness.
    const float f = float(std::pow(double(i) / double(n), exponent));
    const wxColour c(static_cast<unsigned char>(std::lround(rangeColour.Red() * f)),
                     static_cast<unsigned char>(std::lround(rangeColour.Green() * f)),
                     static_cast<unsigned char>(std::lround(rangeColour.Blue() * f)));
    dc.SetPen(wxPen(c, 1, wxPENSTYLE_SOLID));
    // In both orientations the ramp runs from black at the minPos side to full rangeColour at the
    // maxPos side.
    const int x = normal ? left + 1 + i : right - 1 - i;
    dc.DrawLine(x, 0, x, h);
  }
}

}  // namespace pld
