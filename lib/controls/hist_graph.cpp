/*
 * Draws a histogram as a bar chart in a panel: a background, a framed grid, then one filled bar
 * per bin, scaled to the largest count either linearly or by logarithm. Paint events use a
 * buffered DC sized to the client area, and Draw can also target any other DC. The histogram
 * pointer is held, not copied, and read at every paint. A null or empty histogram leaves only the
 * background and grid.
 */
#include "controls/hist_graph.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <cmath>

namespace pld {

template <class T>
HistGraph<T>::HistGraph(wxWindow* parent, wxWindowID id, const Histogram<T>* h, const wxPoint& pos, const wxSize& size,
                        long style)
    : wxPanel(parent, id, pos, size, style), histogram(h) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &HistGraph::OnPaint, this);
}

template <class T>
HistGraph<T>::~HistGraph() = default;

template <class T>
void HistGraph<T>::OnPaint(wxPaintEvent&) {
  wxBufferedPaintDC dc(this);
  const wxSize s = GetClientSize();
  Draw(dc, s.x, s.y);
}

template <class T>
void HistGraph<T>::Draw(wxDC& dc, int w, int h) const {
  if (w <= 0 || h <= 0) return;
  dc.SetPen(wxPen(backgroundColour, 1, wxPENSTYLE_SOLID));
  dc.SetBrush(wxBrush(backgroundColour, wxBRUSHSTYLE_SOLID));
  dc.DrawRectangle(0, 0, w, h);
  dc.SetPen(wxPen(gridColour, 1, wxPENSTYLE_SOLID));
  // The frame is inset by a quarter of each margin on every side.
  dc.DrawRectangle(marginX / 4, marginY / 4, w - marginX / 2, h - marginY / 2);
  // The spacing includes the frame's offset, as the grid has always been drawn.
  const int dx = marginX / 4 + int(std::lround(float(w - marginX / 2) / float(std::max(columns, 1))));
  for (int k = 1; k < columns; ++k) dc.DrawLine(k * dx, marginY / 4, k * dx, h - marginY / 4);
  const int dy = marginY / 4 + int(std::lround(float(h - marginY / 2) / float(std::max(rows, 1))));
  for (int k = 1; k < rows; ++k) dc.DrawLine(marginX / 4, k * dy, w - marginX / 4, k * dy);

  // Bars are filled without an outline: a one-pixel bar must stay one pixel high on every kind
  // of device context (an outlined rectangle may be drawn one pixel smaller).
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(barColour, wxBRUSHSTYLE_SOLID));
  // The grid is drawn even when there is no data.
  if (!histogram || histogram->empty()) return;
  const auto* first = &(*histogram)[0];
  // last points at the final count itself, not one past it; DrawBars treats the range as
  // inclusive.
  const auto* last = &(*histogram)[histogram->size() - 1];
  if (type == kHistLinear)
    DrawBarsLinear(dc, first, last, w, h);
  else
    DrawBarsLog(dc, first, last, w, h);
}

template <class T>
void HistGraph<T>::DrawBarsLinear(wxDC& dc, const typename Histogram<T>::Count* first,
                                  const typename Histogram<T>::Count* last, int w, int h) const {
  DrawBars(dc, first, last, w, h, false);
}

template <class T>
void HistGraph<T>::DrawBarsLog(wxDC& dc, const typename Histogram<T>::Count* first,
                               const typename Histogram<T>::Count* last, int w, int h) const {
  DrawBars(dc, first, last, w, h, true);
}

template <class T>
void HistGraph<T>::DrawBars(wxDC& dc, const typename Histogram<T>::Count* first,
                            const typename Histogram<T>::Count* last, int w, int h, bool logarithmic) const {
  if (!first || !last || last < first) return;
  const size_t n = size_t(last - first) + 1;
  // The search ends at last + 1 so the final bin is included.
  const auto maxCount = *std::max_element(first, last + 1);
  // A single bin spans the whole width.
  const float spacing = float(w - marginX) / float(n > 1 ? n - 1 : 1);
  const int barWidth = int(std::ceil(spacing));
  const double full = double(h - marginY);
  for (size_t i = 0; i < n; ++i) {
    const double c = double(first[i]);
    int height = 0;
    // Only a positive count reaches a division, so an all-zero histogram (maxCount 0) draws no
    // bars and never divides by zero.
    if (c > 0) {
      double hh;
      if (!logarithmic) hh = full * c / double(maxCount);
      // With a largest count of 1 every non-empty bin is the largest.
      else
        hh = maxCount > 1 ? std::log(c) * full / std::log(double(maxCount)) : full;
      // Every non-empty bin gets at least one pixel; in log mode a count of 1 gives log(1) = 0,
      // which this lifts to 1.
      height = std::max(1, int(std::lround(hh)));
    }
    if (height == 0) continue;  // an empty bin has no bar
    // Bars stand on the baseline at h - marginY / 2, and each bin is placed at i * spacing from
    // the left margin.
    dc.DrawRectangle(int(float(i) * spacing) + marginX / 2, h - marginY / 2 - height, barWidth, height);
  }
}

#define PLD_INSTANTIATE_HIST_GRAPH(T) template class HistGraph<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_INSTANTIATE_HIST_GRAPH)
#undef PLD_INSTANTIATE_HIST_GRAPH

}  // namespace pld
