/*
 * Paints a strip of minimum, optional gamma and maximum triangle markers over a range of integer
 * positions, and turns mouse presses and drags into marker events for an owner window. MarkerX and
 * PositionAt convert between pixels and positions, and UpdateGammaPosition derives the gamma
 * marker from gamma and the two ends. A press picks the nearest marker with ChooseMarker and
 * captures the mouse. While a button stays held, moves send a pld_TriangleEvent with the new
 * position; releasing every button or losing capture ends the drag.
 */
#include "controls/triangles.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/control_events.h"
#include "controls/mouse_events.h"

namespace pld {

// Positions run from 0 to r - 1, and the markers start at both ends.
Triangles::Triangles(wxWindow* parent, wxWindow* own, bool withGamma, bool cross, const wxColour& minCol,
                     const wxColour& maxCol, int r, double g, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     long style)
    : wxPanel(parent, id, pos, size, style),
      range(r),
      minPos(0),
      maxPos(r - 1),
      gamma(g),
      gammaPos(0),
      hasGamma(withGamma),
      allowCross(cross),
      dragged(kNone),
      owner(own),
      minColour(minCol),
      maxColour(maxCol) {
  // Half the difference of the marker colours; a negative half is taken as 0.
  auto half = [](int hi, int lo) { return static_cast<unsigned char>(std::max(0, (hi - lo) / 2)); };
  // Example: a black minimum and a white maximum give a gamma marker of (127, 127, 127).
  gammaColour = wxColour(half(maxCol.Red(), minCol.Red()), half(maxCol.Green(), minCol.Green()),
                         half(maxCol.Blue(), minCol.Blue()), 255);
  if (hasGamma) UpdateGammaPosition();
  // Draw fills the whole client area, background included, so no separate erase is needed.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &Triangles::OnPaint, this);
  BindEveryMouseEvent(this, &Triangles::OnMouse);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &Triangles::OnCaptureLost, this);
}

Triangles::~Triangles() {
  if (HasCapture()) ReleaseMouse();
}

void Triangles::UpdateGammaPosition() {
  const float g = std::log10(float(gamma));
  // Example: with minPos 0 and maxPos 255, gamma 1 gives d = 127.5, rounded to 128; gamma 10 gives
  // 0 and gamma 0.1 gives 255.
  const double d = double(1.0f - g) * (double(float(maxPos - minPos)) * 0.5);
  // A gamma of 0 or below has no logarithm: its marker stays on the minimum.
  gammaPos = std::isfinite(d) ? minPos + int(std::lround(std::clamp(d, -1e9, 1e9))) : minPos;
}

int Triangles::MarkerX(int position, int w) const {
  // Markers span pixels 2 to w - 2: with w = 260 and range 256, position 0 is at 2 and position
  // 255 at 258.
  const float scale = float(w - 4) / float(std::max(range - 1, 1));
  return int(float(position) * scale + 2.0f);
}

int Triangles::PositionAt(int x, int w) const {
  // Truncates towards zero: with w = 260 and range 256, x = 131 gives 129 / 258 * 256 = 128.
  const float f = float(x - 2) / float(std::max(w - 2, 1)) * float(range);
  const int pos = std::isfinite(f) ? int(std::clamp(f, -1e9f, 1e9f)) : 0;
  return std::clamp(pos, 0, std::max(range - 1, 0));
}

namespace {
void DrawMarker(wxDC& dc, int x, const wxColour& c) {
  dc.SetPen(wxPen(c, 1, wxPENSTYLE_SOLID));
  for (int y = 0; y < 8; ++y) dc.DrawLine(x - y / 2, y, x + y / 2, y);
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawLine(x, 0, x - 3, 7);
  dc.DrawLine(x, 0, x + 3, 7);
  dc.DrawLine(x - 3, 7, x + 4, 7);
}
}  // namespace

void Triangles::Draw(wxDC& dc, int w, int h) const {
  if (w <= 0 || h <= 0) return;
  const wxColour bg = GetBackgroundColour();
  dc.SetPen(wxPen(bg, 1, wxPENSTYLE_SOLID));
  dc.SetBrush(wxBrush(bg, wxBRUSHSTYLE_SOLID));
  dc.DrawRectangle(0, 0, w, h);
  DrawMarker(dc, MarkerX(minPos, w), minColour);
  if (hasGamma) DrawMarker(dc, MarkerX(gammaPos, w), gammaColour);
  DrawMarker(dc, MarkerX(maxPos, w), maxColour);  // on top
}

void Triangles::OnPaint(wxPaintEvent&) {
  wxBufferedPaintDC dc(this);
  const wxSize s = GetClientSize();
  Draw(dc, s.x, s.y);
}

int Triangles::ChooseMarker(int pos) const {
  const int dMin = std::abs(pos - minPos), dMax = std::abs(pos - maxPos);
  if (!hasGamma) return dMin <= dMax ? kMin : kMax;
  const int dGamma = std::abs(pos - gammaPos);
  // When gamma sits on the minimum, a press right of them takes gamma so it can be pulled out, and
  // a press on them takes the minimum; minPos 0, gammaPos 0 and pos 5 give kGamma.
  if (dMin <= dGamma) return pos > minPos && gammaPos == minPos ? kGamma : kMin;
  if (dGamma <= dMax) return pos > gammaPos && gammaPos == maxPos ? kMax : kGamma;
  return kMax;
}

void Triangles::Send(int marker, int pos) {
  if (!owner) return;
  pld_TriangleEvent event(marker, pos);
  event.SetEventObject(this);
  owner->ProcessWindowEvent(event);
}

// A drag ends when another window takes the capture; wx expects this event handled by any window
// that captures the mouse.
void Triangles::OnCaptureLost(wxMouseCaptureLostEvent&) { dragged = kNone; }

void Triangles::OnMouse(wxMouseEvent& event) {
  const bool released = event.ButtonUp();
  bool held = event.ButtonDown() || event.LeftIsDown() || event.MiddleIsDown() || event.RightIsDown();
  if (released) {
    // Whatever the platform reports for the button just released, it is no longer held.
    held = (event.LeftIsDown() && !event.LeftUp()) || (event.MiddleIsDown() && !event.MiddleUp()) ||
           (event.RightIsDown() && !event.RightUp());
  }
  // Plain moves with no button and the release of the last button both end here.
  if (!held) {
    dragged = kNone;
    if (HasCapture()) ReleaseMouse();
    return;
  }
  const int pos = PositionAt(event.GetX(), GetClientSize().x);
  if (event.ButtonDown()) {
    if (!HasCapture()) CaptureMouse();
    // Only a press chooses the marker; a drag whose press was not seen keeps kNone and sends
    // nothing.
    dragged = ChooseMarker(pos);
  }
  switch (dragged) {
    case kMax:
      // Compared with maxPos as the owner last set it, so a move within the same position sends
      // nothing.
      if (pos == maxPos) return;
      // Without crossing, the maximum stops at the minimum: minPos 40 and pos 10 send 40.
      Send(kMax, allowCross ? pos : std::max(pos, minPos));
      break;
    case kMin:
      if (pos == minPos) return;
      Send(kMin, allowCross ? pos : std::min(pos, maxPos));
      break;
    case kGamma:
      // Gamma is not clamped: outside the two ends nothing is sent.
      if (pos < minPos || pos > maxPos) return;
      Send(kGamma, pos);
      break;
    default:
      break;
  }
}

}  // namespace pld
