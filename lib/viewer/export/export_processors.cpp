/*
 * Each processor passes its stored dialog values and the file name to the matching canvas save,
 * converting the name with fn_str where the save takes a char pointer.
 */
#include "viewer/export/export_processors.h"

#include "viewer/pld_canvas.h"

namespace pld {

void ExportSave3dData_CanvasProcessor::operator()(const wxString& name) { m_canvas->Save3dData(name); }

void ExportSaveActualView_CanvasProcessor::operator()(const wxString& name) {
  m_canvas->SaveActualView(name.fn_str(), m_gap, m_projection);
}

void ExportSaveGalleryView_CanvasProcessor::operator()(const wxString& name) {
  m_canvas->SaveGalleryView(name.fn_str(), m_first, m_last, m_step, m_fixedRows, m_count, m_gap);
}

}  // namespace pld
