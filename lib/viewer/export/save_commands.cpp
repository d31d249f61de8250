/*
 * Each save command builds its dialog, attaches a hidden ExportSequenceDialog panel that finds the
 * dialog's controls by id, and shows the dialog modally. After OK it builds a canvas processor
 * from the dialog's values and hands it to the panel's DoExport. On Cancel nothing is exported,
 * and the panel is deleted before its dialog.
 */
#include "viewer/export/save_commands.h"

#include "viewer/export/canvas_saving.h"
#include "viewer/export/decoration_dialog.h"
#include "viewer/export/export_processors.h"
#include "viewer/export/export_sequence_dialog.h"
#include "viewer/export/gallery_dialog.h"
#include "viewer/pld_canvas.h"
#include "wdr/export_wdr.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include <memory>

namespace pld {

namespace {

// The sequence panel goes before its dialog.
struct PanelDeleter {
  // Declared after the dialog, a SequencePanel is destroyed before it, while the parent its
  // destructor unbinds from still exists.
  void operator()(ExportSequenceDialog* panel) const { delete panel; }
};
using SequencePanel = std::unique_ptr<ExportSequenceDialog, PanelDeleter>;

}  // namespace

void RunSave3dDataCommand(wxWindow* frame, pld_BrontelCanvas* canvas) {
  wxDialog dialog(frame, wxID_ANY, "Save 3D image data as...");
  // The controls must exist before the panel is constructed, because its constructor looks them up
  // by id on the dialog.
  ExportSequenceFunc(&dialog, true, true);
  SequencePanel sequence(new ExportSequenceDialog(&dialog, canvas));
  if (dialog.ShowModal() != wxID_OK) return;
  ExportSave3dData_CanvasProcessor processor(canvas);
  sequence->DoExport(processor);
}

void RunSaveViewCommand(wxWindow* frame, pld_BrontelCanvas* canvas) {
  long border = 10;
  DecorationDialog dialog(frame, &border);
  SequencePanel sequence(new ExportSequenceDialog(&dialog, canvas));
  if (dialog.ShowModal() != wxID_OK) return;
  // border is handed to the processor only after this transfer from the dialog's controls.
  dialog.TransferDataFromWindow();
  ExportSaveActualView_CanvasProcessor processor(canvas, static_cast<int>(border), dialog.GetProjection());
  sequence->DoExport(processor);
}

void RunSaveGalleryCommand(wxWindow* frame, pld_BrontelCanvas* canvas) {
  GalleryDialog dialog(frame, static_cast<int>(canvas->GetImageSize().z));
  SequencePanel sequence(new ExportSequenceDialog(&dialog, canvas));
  if (dialog.ShowModal() != wxID_OK) return;
  // Once, before a file or folder is asked for, rather than at every time point of an export.
  const wxString refusal = GalleryRefusal(*canvas, dialog.GetStartingSlice(), dialog.GetEndingSlice(), dialog.GetStep(),
                                          dialog.GetFixedRows(), dialog.GetRowColumnCount(), dialog.GetSpacing());
  // A non-empty refusal stops the command before any chooser is shown.
  if (!refusal.empty()) {
    wxMessageBox(refusal, "Error", wxOK | wxICON_ERROR, nullptr);
    return;
  }
  ExportSaveGalleryView_CanvasProcessor processor(canvas, dialog.GetStartingSlice(), dialog.GetEndingSlice(),
                                                  dialog.GetStep(), dialog.GetFixedRows(), dialog.GetRowColumnCount(),
                                                  dialog.GetSpacing());
  sequence->DoExport(processor);
}

}  // namespace pld
