#pragma once
// Bar chart of one histogram over a light grid, with logarithmic or linear bar heights. The
// histogram belongs to the owner, which keeps it alive while it is shown.
#include <wx/colour.h>
#include <wx/panel.h>

#include "base/histogram.h"
#include "base/canvas_types.h"

class WXDLLIMPEXP_FWD_CORE wxDC;
class WXDLLIMPEXP_FWD_CORE wxPaintEvent;

namespace pld {

enum HistGraphType { kHistLogarithmic = 0, kHistLinear = 1 };

template <class T>
class HistGraph : public wxPanel {
 public:
  HistGraph(wxWindow* parent, wxWindowID id, const Histogram<T>* histogram, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
  ~HistGraph() override;

  void SetHistogram(const Histogram<T>* h) { histogram = h; }
  const Histogram<T>* GetHistogram() const { return histogram; }

  // Background, grid and bars over w x h pixels.
  void Draw(wxDC& dc, int w, int h) const;
  // Bars over the counts first .. last (last inclusive) into a w x h area.
  void DrawBarsLinear(wxDC& dc, const typename Histogram<T>::Count* first, const typename Histogram<T>::Count* last,
                      int w, int h) const;
  void DrawBarsLog(wxDC& dc, const typename Histogram<T>::Count* first, const typename Histogram<T>::Count* last, int w,
                   int h) const;

  wxColour backgroundColour{255, 255, 255};
  wxColour barColour{255, 0, 0};
  wxColour gridColour{158, 154, 145};
  int type = kHistLogarithmic;
  int columns = 10;
  int rows = 5;
  int marginX = 4;
  int marginY = 4;

 private:
  void OnPaint(wxPaintEvent& event);
  void DrawBars(wxDC& dc, const typename Histogram<T>::Count* first, const typename Histogram<T>::Count* last, int w,
                int h, bool logarithmic) const;

  const Histogram<T>* histogram;  // not owned
};

#define PLD_EXTERN_HIST_GRAPH(T) extern template class HistGraph<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_EXTERN_HIST_GRAPH)
#undef PLD_EXTERN_HIST_GRAPH

}  // namespace pld
