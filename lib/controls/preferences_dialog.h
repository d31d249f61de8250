#pragma once
// The modal "Screen options dialog": display scale (as pixels per micron or as aspect ratios to
// X), cut pointer, window names, scale bar and time bar of one canvas. It edits a settings record
// and a colour-chooser state that the caller owns; the caller applies them only after OK.
#include <wx/dialog.h>

class WXDLLIMPEXP_FWD_CORE wxColourData;
class WXDLLIMPEXP_FWD_CORE wxRadioBox;
class WXDLLIMPEXP_FWD_CORE wxSpinCtrl;
class WXDLLIMPEXP_FWD_CORE wxSpinEvent;
class WXDLLIMPEXP_FWD_CORE wxStaticText;
class WXDLLIMPEXP_FWD_CORE wxTextCtrl;

namespace pld {

struct pld_CanvasSettings;

class PreferencesDialog : public wxDialog {
 public:
  PreferencesDialog(wxWindow* parent, pld_CanvasSettings* settings, wxColourData* colourData);
  ~PreferencesDialog() override;

 private:
  void OnPointerType(wxCommandEvent& event);
  void OnAnnotationCornerXY(wxCommandEvent& event);
  void OnAnnotationCornerXZ(wxCommandEvent& event);
  void OnAnnotationCornerYZ(wxCommandEvent& event);
  void OnPointerColour(wxCommandEvent& event);
  void OnAnnotationFont(wxCommandEvent& event);
  void OnAnnotationColour(wxCommandEvent& event);
  void OnScaleBarColour(wxCommandEvent& event);
  void OnTimeBarColour(wxCommandEvent& event);
  void OnScaleBarCorner(wxCommandEvent& event);
  void OnTimeBarCorner(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnTextKillFocus(wxFocusEvent& event);
  void OnSpinCtrl(wxSpinEvent& event);

  // The partner field gets the value of a field the user has edited; nothing happens for an
  // unedited field or a text that is not a number.
  void ResolutionToAspect(wxTextCtrl* resolution, wxTextCtrl* aspect);
  void AspectToResolution(wxTextCtrl* aspect, wxTextCtrl* resolution);
  // What leaving the field does, for the field with this id.
  void CommitField(int id);
  // The spin's value into the record.
  void CommitSpin(int id);
  // Every display scale field holds a number above 0; otherwise one message and false.
  bool CheckResolutions();
  void PaintSwatch();

  pld_CanvasSettings* m_settings;  // not owned
  wxRadioBox* m_pointerType;
  wxStaticText* m_pointerSwatch;
  wxColourData* m_colourData;  // not owned
  wxTextCtrl* m_resolution[3];
  wxTextCtrl* m_aspect[3];
  wxTextCtrl* m_names[3];
  wxRadioBox* m_corners[3];
  wxSpinCtrl* m_offsets[6];  // x and y of XY, XZ, YZ
  wxTextCtrl* m_scaleBarLength;
  wxSpinCtrl* m_scaleBarWidth;
  wxRadioBox* m_scaleBarCorner;
  wxSpinCtrl* m_scaleBarOffset[2];
  wxSpinCtrl* m_timeBarLength;
  wxSpinCtrl* m_timeBarWidth;
  wxRadioBox* m_timeBarCorner;
  wxSpinCtrl* m_timeBarOffset[2];
};

}  // namespace pld
