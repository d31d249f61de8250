#pragma once
// Save actions on a file name, one per kind of save, each bound to a canvas and the values of
// its dialog; the sequence export calls one once per output file. Plain values that live on the
// stack of the command that runs them, never deleted through the base.
#include "controls/canvas_settings.h"

#include <wx/string.h>

namespace pld {

class pld_BrontelCanvas;

class ExportData_CanvasProcessor {
 public:
  virtual void operator()(const wxString& name) = 0;

 protected:
  ~ExportData_CanvasProcessor() = default;
};

class ExportSave3dData_CanvasProcessor : public ExportData_CanvasProcessor {
 public:
  explicit ExportSave3dData_CanvasProcessor(pld_BrontelCanvas* canvas) : m_canvas(canvas) {}
  void operator()(const wxString& name) override;

 private:
  pld_BrontelCanvas* m_canvas;
};

class ExportSaveActualView_CanvasProcessor : public ExportData_CanvasProcessor {
 public:
  ExportSaveActualView_CanvasProcessor(pld_BrontelCanvas* canvas, int gap, pld_ProjectionType projection)
      : m_canvas(canvas), m_gap(gap), m_projection(projection) {}
  void operator()(const wxString& name) override;

 private:
  pld_BrontelCanvas* m_canvas;
  int m_gap;
  pld_ProjectionType m_projection;
};

class ExportSaveGalleryView_CanvasProcessor : public ExportData_CanvasProcessor {
 public:
  ExportSaveGalleryView_CanvasProcessor(pld_BrontelCanvas* canvas, int first, int last, int step, bool fixedRows,
                                        int count, int gap)
      : m_canvas(canvas),
        m_first(first),
        m_last(last),
        m_step(step),
        m_fixedRows(fixedRows),
        m_count(count),
        m_gap(gap) {}
  void operator()(const wxString& name) override;

 private:
  pld_BrontelCanvas* m_canvas;
  int m_first;
  int m_last;
  int m_step;
  bool m_fixedRows;
  int m_count;
  int m_gap;
};

}  // namespace pld
