#pragma once
// The "Sequence parameters" block of the save dialogs: a hidden panel on the dialog that keeps
// the block's controls consistent, checks the template or frame rate on OK, and afterwards runs
// the export: one file of the shown time point, or one file per time point of a range, named
// from the template, into a chosen folder.
#include "model/image_iterator.h"

#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

class wxCheckBox;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

namespace pld {

class pld_BrontelCanvas;
class ExportData_CanvasProcessor;

// Asks for the export's single file (a non-empty wildcard) or its folder; returns the dialog's
// result and fills path on wxID_OK.
using ExportChooser =
    std::function<int(wxWindow* parent, const wxString& message, const wxString& wildcard, long style, wxString& path)>;
// Puts a chooser in place of the toolkit's file and folder dialogs (tests answer them this
// way); an empty one restores the dialogs.
void SetExportChooser(ExportChooser chooser);

class ExportSequenceDialog : public wxPanel {
 public:
  // parent already holds the block's controls (ExportSequenceFunc, DecorationFunc or
  // GalleryFunc). Destroy the panel before its parent.
  ExportSequenceDialog(wxWindow* parent, pld_BrontelCanvas* canvas);
  ~ExportSequenceDialog() override;

  // Runs the export after the parent ended with OK. The files are named and counted from one
  // snapshot of the canvas's playback taken before the folder is asked for; nothing on the
  // canvas changes, and playback goes on, until the values, the folder, the template and any
  // overwriting have been confirmed; then playback stops and exactly those files are written.
  // A processor's exception is reported once with the file's name and ends the export.
  void DoExport(ExportData_CanvasProcessor& processor);

 private:
  void OnOutputFormat(wxCommandEvent& event);
  void OnSingleImage(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  bool CheckFPS();
  bool CheckNameTemplate();
  // The dialog's range, step and template or frame rate on the working iterator; throws the
  // iterator's qub::InternalException.
  void ApplyToIterator();
  void ShowError(const wxString& text) const;
  // The file or folder chooser's parent: this panel while its dialog shows, else the viewer.
  wxWindow* ChooserParent();
  // The names of the files the export writes from the iterator's time point on, in order,
  // each from its own time index.
  std::vector<std::string> OutputNames(hyx::ImageIterator it) const;

  wxWindow* m_parent;
  wxCheckBox* m_single;
  wxSpinCtrl* m_first;
  wxSpinCtrl* m_last;
  wxSpinCtrl* m_step;
  wxRadioButton* m_images;
  wxRadioButton* m_avi;
  wxRadioButton* m_gif;
  wxStaticText* m_fieldLabel;
  wxTextCtrl* m_field;
  wxString m_template;
  int m_fps;
  hyx::ImageIterator m_iterator;
  pld_BrontelCanvas* m_canvas;
  int m_outputMode = 0;  // 0 image sequence, 1 AVI video, 2 animated GIF
  bool m_singleImage = false;
};

}  // namespace pld
