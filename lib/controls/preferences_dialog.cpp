/*
 * Lets the user edit a caller-owned canvas settings record in place. Radio boxes, spin controls
 * and the colour and font choosers write into the record as soon as they change. Name, resolution
 * and aspect fields act when they lose focus. The resolution and scale-bar-length fields reach the
 * record only through their validators, which OnOK runs after its own resolution checks. Each
 * resolution field and its aspect field mirror each other, relative to the record's X scale,
 * whichever the user edits. The destructor unbinds the focus and spin handlers before the child
 * windows are torn down.
 */
#include "controls/preferences_dialog.h"

#include <wx/colordlg.h>
#include <wx/colourdata.h>
#include <wx/fontdata.h>
#include <wx/fontdlg.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>

#include "base/view_geometry.h"
#include "base/view_layout.h"
#include "controls/canvas_settings.h"
#include "controls/dialog_keys.h"
#include "controls/field_width.h"
#include "controls/validators.h"
#include "controls/value_format.h"
#include "wdr/preferences_wdr.h"

namespace pld {

namespace {

// Each of these arrays is indexed by axis (X, Y, Z) or by window (XY, XZ, YZ), so CommitField can
// pair a resolution field with the aspect field at the same index.
const int kResolutionIds[3] = {ID_RESOLUTION_X, ID_RESOLUTION_Y, ID_RESOLUTION_Z};
const int kAspectIds[3] = {ID_ASPECT_X, ID_ASPECT_Y, ID_ASPECT_Z};
const int kNameIds[3] = {ID_XY_NAME, ID_XZ_NAME, ID_YZ_NAME};
const int kCornerIds[3] = {ID_XY_CORNER, ID_XZ_CORNER, ID_YZ_CORNER};
// Offsets come in x, y pairs per window: index k belongs to window k / 2 and is the x offset when
// k is even; k = 3, for example, is the y offset of XZ.
const int kOffsetIds[6] = {ID_XY_OFFSET_X, ID_XY_OFFSET_Y, ID_XZ_OFFSET_X,
                           ID_XZ_OFFSET_Y, ID_YZ_OFFSET_X, ID_YZ_OFFSET_Y};
// The six annotation offsets plus the seven scale and time bar spins; the constructor binds each,
// the destructor unbinds each, and OnOK commits each.
const int kSpinIds[13] = {ID_XY_OFFSET_X,        ID_XY_OFFSET_Y,     ID_XZ_OFFSET_X,     ID_XZ_OFFSET_Y,
                          ID_YZ_OFFSET_X,        ID_YZ_OFFSET_Y,     ID_SCALE_BAR_WIDTH, ID_SCALE_BAR_OFFSET_X,
                          ID_SCALE_BAR_OFFSET_Y, ID_TIME_BAR_LENGTH, ID_TIME_BAR_WIDTH,  ID_TIME_BAR_OFFSET_X,
                          ID_TIME_BAR_OFFSET_Y};
const char* const kAxisNames[3] = {"X", "Y", "Z"};

// A missing control, or one of another type, gives null from the cast; the assertion reports the
// id and the null is still returned.
template <class W>
W* Find(wxWindow* dlg, int id) {
  W* w = dynamic_cast<W*>(dlg->FindWindow(id));
  wxASSERT_MSG(w, wxString::Format("control %d", id));
  return w;
}

// The whole text as one number.
bool ReadNumber(const wxTextCtrl* field, double& d) { return field->GetValue().ToDouble(&d); }

// Sets a field from the program: the toolkit forgets that the user edited it.
void SetText(wxTextCtrl* field, double value) { field->SetValue(FormatRoundTrip("%f", ToFloat(value))); }

// A colour chooser over data; the chosen colour replaces colour only on OK.
void ChooseColour(wxWindow* parent, wxColour& colour, bool fullChooser) {
  // A local colour state, so custom colours picked here are not kept once the chooser closes,
  // unlike the pointer colour, which uses the caller's state.
  wxColourData data;
  data.SetChooseFull(fullChooser);
  data.SetColour(colour);
  wxColourDialog dialog(parent, &data);
  if (dialog.ShowModal() == wxID_OK) colour = dialog.GetColourData().GetColour();
}

}  // namespace

// clang-format off
// clang-format on

PreferencesDialog::PreferencesDialog(wxWindow* parent, pld_CanvasSettings* settings, wxColourData* colourData)
    : wxDialog(parent, wxID_ANY, "Screen options dialog", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_settings(settings),
      m_colourData(colourData) {
  // Handlers are bound on the dialog by control id; command events from controls on the pages
  // propagate up to it.
  Bind(wxEVT_RADIOBOX, &PreferencesDialog::OnPointerType, this, ID_POINTER_TYPE);
  Bind(wxEVT_RADIOBOX, &PreferencesDialog::OnAnnotationCornerXY, this, ID_XY_CORNER);
  Bind(wxEVT_RADIOBOX, &PreferencesDialog::OnAnnotationCornerXZ, this, ID_XZ_CORNER);
  Bind(wxEVT_RADIOBOX, &PreferencesDialog::OnAnnotationCornerYZ, this, ID_YZ_CORNER);
  Bind(wxEVT_BUTTON, &PreferencesDialog::OnPointerColour, this, ID_POINTER_COLOUR);
  Bind(wxEVT_BUTTON, &PreferencesDialog::OnAnnotationFont, this, ID_TEXT_FONT);
  Bind(wxEVT_BUTTON, &PreferencesDialog::OnAnnotationColour, this, ID_TEXT_COLOUR);
  Bind(wxEVT_BUTTON, &PreferencesDialog::OnScaleBarColour, this, ID_SCALE_BAR_COLOUR);
  Bind(wxEVT_BUTTON, &PreferencesDialog::OnTimeBarColour, this, ID_TIME_BAR_COLOUR);
  Bind(wxEVT_RADIOBOX, &PreferencesDialog::OnScaleBarCorner, this, ID_SCALE_BAR_CORNER);
  Bind(wxEVT_RADIOBOX, &PreferencesDialog::OnTimeBarCorner, this, ID_TIME_BAR_CORNER);
  Bind(wxEVT_BUTTON, &PreferencesDialog::OnOK, this, wxID_OK);
  // The fields sit on notebook pages.
  SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
  // The controls are created here, so every Find below must come after this call.
  PreferencesFunc(this, true, true);
  pld_ConfirmWithEnter(this);

  pld_CanvasSettings& s = *m_settings;
  for (int a = 0; a < 3; ++a) {
    m_resolution[a] = Find<wxTextCtrl>(this, kResolutionIds[a]);
    // The resolution text is shown and written back by the validator, whereas the aspect fields
    // below are filled directly.
    m_resolution[a]->SetValidator(RealValidator<float>(Axis(s.baseScale, a), wxEmptyString));
    m_resolution[a]->Bind(wxEVT_KILL_FOCUS, &PreferencesDialog::OnTextKillFocus, this);
  }
  for (int a = 0; a < 3; ++a) {
    m_aspect[a] = Find<wxTextCtrl>(this, kAspectIds[a]);
    // An aspect is that axis's scale over the X scale, so X is always 1: a base scale of (2, 2, 6)
    // shows 1, 1, 3.
    SetText(m_aspect[a], a == 0 ? 1.0 : double(Axis(s.baseScale, a) / s.baseScale.x));
    m_aspect[a]->Bind(wxEVT_KILL_FOCUS, &PreferencesDialog::OnTextKillFocus, this);
  }

  m_pointerType = Find<wxRadioBox>(this, ID_POINTER_TYPE);
  m_pointerType->SetSelection(s.pointerStyle.type);
  m_pointerSwatch = Find<wxStaticText>(this, ID_POINTER_COLOUR);
  PaintSwatch();

  for (int w = 0; w < 3; ++w) {
    m_names[w] = Find<wxTextCtrl>(this, kNameIds[w]);
    m_names[w]->SetValue(s.annotationStyle.names[w]);
    m_names[w]->Bind(wxEVT_KILL_FOCUS, &PreferencesDialog::OnTextKillFocus, this);
  }
  for (int w = 0; w < 3; ++w) {
    m_corners[w] = Find<wxRadioBox>(this, kCornerIds[w]);
    m_corners[w]->SetSelection(s.annotationStyle.corners[w]);
  }
  for (int k = 0; k < 6; ++k) {
    m_offsets[k] = Find<wxSpinCtrl>(this, kOffsetIds[k]);
    // The same k / 2 and parity mapping as kOffsetIds picks the window's point and its coordinate.
    const wxPoint& p = s.annotationStyle.offsets[k / 2];
    m_offsets[k]->SetValue(k % 2 == 0 ? p.x : p.y);
  }

  m_scaleBarLength = Find<wxTextCtrl>(this, ID_SCALE_BAR_LENGTH);
  m_scaleBarLength->SetValidator(
      RealValidator<float>(s.scaleBarStyle.length, 0.f, 1000000.f, true, true, wxEmptyString));
  m_scaleBarWidth = Find<wxSpinCtrl>(this, ID_SCALE_BAR_WIDTH);
  m_scaleBarWidth->SetValue(s.scaleBarStyle.width);
  m_scaleBarCorner = Find<wxRadioBox>(this, ID_SCALE_BAR_CORNER);
  m_scaleBarCorner->SetSelection(s.scaleBarStyle.corner);
  m_scaleBarOffset[0] = Find<wxSpinCtrl>(this, ID_SCALE_BAR_OFFSET_X);
  m_scaleBarOffset[1] = Find<wxSpinCtrl>(this, ID_SCALE_BAR_OFFSET_Y);
  m_scaleBarOffset[0]->SetValue(s.scaleBarStyle.offset.x);
  m_scaleBarOffset[1]->SetValue(s.scaleBarStyle.offset.y);

  m_timeBarLength = Find<wxSpinCtrl>(this, ID_TIME_BAR_LENGTH);
  m_timeBarLength->SetValue(s.timeBarStyle.length);
  m_timeBarWidth = Find<wxSpinCtrl>(this, ID_TIME_BAR_WIDTH);
  m_timeBarWidth->SetValue(s.timeBarStyle.width);
  m_timeBarCorner = Find<wxRadioBox>(this, ID_TIME_BAR_CORNER);
  m_timeBarCorner->SetSelection(s.timeBarStyle.corner);
  m_timeBarOffset[0] = Find<wxSpinCtrl>(this, ID_TIME_BAR_OFFSET_X);
  m_timeBarOffset[1] = Find<wxSpinCtrl>(this, ID_TIME_BAR_OFFSET_Y);
  m_timeBarOffset[0]->SetValue(s.timeBarStyle.offset.x);
  m_timeBarOffset[1]->SetValue(s.timeBarStyle.offset.y);

  for (int id : kSpinIds) Bind(wxEVT_SPINCTRL, &PreferencesDialog::OnSpinCtrl, this, id);

  // The numbers change while the dialog is open (a ratio follows its resolution): room for the
  // longest a float can be shown in.
  for (wxTextCtrl* f :
       {m_resolution[0], m_resolution[1], m_resolution[2], m_aspect[0], m_aspect[1], m_aspect[2], m_scaleBarLength})
    pld_FitFieldWidth(f, pld_WidestFloatTexts(), f->GetMinSize().x);
  // Runs after the fields are widened, so the dialog's minimum size includes the new widths.
  GetSizer()->SetSizeHints(this);
}

PreferencesDialog::~PreferencesDialog() {
  // The fields go with the window tree after this body: a focus change then must not reach a
  // dialog that is half gone.
  for (wxTextCtrl* const* group : {m_resolution, m_aspect, m_names})
    for (int k = 0; k < 3; ++k) group[k]->Unbind(wxEVT_KILL_FOCUS, &PreferencesDialog::OnTextKillFocus, this);
  // Spin handlers are unbound by the same ids they were bound with.
  for (int id : kSpinIds) Unbind(wxEVT_SPINCTRL, &PreferencesDialog::OnSpinCtrl, this, id);
}

void PreferencesDialog::PaintSwatch() {
  // The swatch has no text: its background shows the colour.
  m_pointerSwatch->SetBackgroundColour(m_settings->pointerStyle.colour);
  m_pointerSwatch->SetForegroundColour(m_settings->pointerStyle.colour);
  // Clearing and refreshing repaints the swatch now rather than at the next paint.
  m_pointerSwatch->ClearBackground();
  m_pointerSwatch->Refresh();
}

// ---- selections ----

void PreferencesDialog::OnPointerType(wxCommandEvent&) {
  // Each selection goes into the record at once; nothing in this dialog restores the old value if
  // it is not accepted.
  m_settings->pointerStyle.type = m_pointerType->GetSelection();
}
void PreferencesDialog::OnAnnotationCornerXY(wxCommandEvent&) {
  m_settings->annotationStyle.corners[0] = m_corners[0]->GetSelection();
}
void PreferencesDialog::OnAnnotationCornerXZ(wxCommandEvent&) {
  m_settings->annotationStyle.corners[1] = m_corners[1]->GetSelection();
}
void PreferencesDialog::OnAnnotationCornerYZ(wxCommandEvent&) {
  m_settings->annotationStyle.corners[2] = m_corners[2]->GetSelection();
}
void PreferencesDialog::OnScaleBarCorner(wxCommandEvent&) {
  m_settings->scaleBarStyle.corner = m_scaleBarCorner->GetSelection();
}
void PreferencesDialog::OnTimeBarCorner(wxCommandEvent&) {
  m_settings->timeBarStyle.corner = m_timeBarCorner->GetSelection();
}

void PreferencesDialog::OnSpinCtrl(wxSpinEvent& event) { CommitSpin(event.GetId()); }

// Offsets are found by scanning the table: ID_XZ_OFFSET_Y matches k = 3 and sets offsets[1].y. The
// bar spins go through the switch, and any other id changes nothing.
void PreferencesDialog::CommitSpin(int id) {
  pld_ProjectionAnnotationStyle& a = m_settings->annotationStyle;
  pld_ScaleBarStyle& sb = m_settings->scaleBarStyle;
  pld_TimeBarStyle& tb = m_settings->timeBarStyle;
  for (int k = 0; k < 6; ++k) {
    if (id != kOffsetIds[k]) continue;
    wxPoint& p = a.offsets[k / 2];
    (k % 2 == 0 ? p.x : p.y) = m_offsets[k]->GetValue();
    return;
  }
  switch (id) {
    case ID_SCALE_BAR_WIDTH:
      sb.width = m_scaleBarWidth->GetValue();
      break;
    case ID_SCALE_BAR_OFFSET_X:
      sb.offset.x = m_scaleBarOffset[0]->GetValue();
      break;
    case ID_SCALE_BAR_OFFSET_Y:
      sb.offset.y = m_scaleBarOffset[1]->GetValue();
      break;
    case ID_TIME_BAR_LENGTH:
      tb.length = m_timeBarLength->GetValue();
      break;
    case ID_TIME_BAR_WIDTH:
      tb.width = m_timeBarWidth->GetValue();
      break;
    case ID_TIME_BAR_OFFSET_X:
      tb.offset.x = m_timeBarOffset[0]->GetValue();
      break;
    case ID_TIME_BAR_OFFSET_Y:
      tb.offset.y = m_timeBarOffset[1]->GetValue();
      break;
    default:
      break;
  }
}

// ---- fields ----

void PreferencesDialog::OnTextKillFocus(wxFocusEvent& event) {
  // Skipping lets the default focus handling still run after the commit.
  event.Skip();  // the toolkit's own focus handling goes on
  CommitField(event.GetId());
}

void PreferencesDialog::CommitField(int id) {
  for (int a = 0; a < 3; ++a) {
    // Leaving a resolution field updates its aspect field, and leaving an aspect field updates its
    // resolution field.
    if (id == kResolutionIds[a]) return ResolutionToAspect(m_resolution[a], m_aspect[a]);
    if (id == kAspectIds[a]) return AspectToResolution(m_aspect[a], m_resolution[a]);
    if (id == kNameIds[a]) {
      m_settings->annotationStyle.names[a] = m_names[a]->GetValue();
      return;
    }
  }
}

// Ratios stay relative to the X scale of the record, which changes only when OK is accepted.
void PreferencesDialog::ResolutionToAspect(wxTextCtrl* resolution, wxTextCtrl* aspect) {
  double d = 0;
  // Setting text from the program clears the modified flag, so a partner's text written by SetText
  // does not echo back on its own focus loss. With an X scale of 0.25, typing 0.5 as a resolution
  // shows an aspect of 2.
  if (!resolution->IsModified() || !ReadNumber(resolution, d)) return;
  SetText(aspect, d / double(m_settings->baseScale.x));
}

void PreferencesDialog::AspectToResolution(wxTextCtrl* aspect, wxTextCtrl* resolution) {
  double d = 0;
  if (!aspect->IsModified() || !ReadNumber(aspect, d)) return;
  // With an X scale of 0.25, an aspect of 3 shows a resolution of 0.75.
  SetText(resolution, double(m_settings->baseScale.x) * d);
}

// Reads the texts itself rather than through the validators. The first failing axis stops the
// check, shows one message and takes the focus, so the user lands on the field at fault.
bool PreferencesDialog::CheckResolutions() {
  auto refuse = [this](int a, const wxString& message) {
    wxMessageBox(message, "Validation conflict", wxOK | wxICON_EXCLAMATION, this);
    m_resolution[a]->SetFocus();
    return false;
  };
  qub::Vector3d<float> scale;
  for (int a = 0; a < 3; ++a) {
    double d = 0;
    if (!ReadNumber(m_resolution[a], d))
      return refuse(a, wxString::Format("The value '%s' cannot be converted to a double", m_resolution[a]->GetValue()));
    // The negated comparison rejects zero, negatives and NaN alike.
    if (!(d > 0)) return refuse(a, wxString::Format("The %s axis resolution must be greater than 0.", kAxisNames[a]));
    // The record holds floats, and the views divide by them and multiply them by pixel counts:
    // being finite and above zero as a double is not enough.
    Axis(scale, a) = ToFloat(d);
    // The float must also fit the range FitScale accepts; only then does the next axis get
    // checked.
    switch (FitScale(Axis(scale, a))) {
      case ScaleFit::TooSmall:
        return refuse(a, wxString::Format("The %s axis resolution is too small.", kAxisNames[a]));
      case ScaleFit::TooLarge:
        return refuse(a, wxString::Format("The %s axis resolution is too large.", kAxisNames[a]));
      case ScaleFit::Fits:
        break;
    }
  }
  int blamed = 0, other = 0;
  // Even with every axis valid, the pair may still be refused; blamed gets the focus and both
  // names go into the message.
  if (ScalesTooFarApart(scale, blamed, other))
    return refuse(blamed, wxString::Format("The %s axis resolution is too far from the %s axis resolution: their "
                                           "aspect ratio cannot be drawn.",
                                           kAxisNames[blamed], kAxisNames[other]));
  return true;
}

void PreferencesDialog::OnOK(wxCommandEvent&) {
  // Enter confirms without leaving the field: its edit counts as if the focus had left it.
  wxWindow* focus = FindFocus();
  // The descendant check keeps a focused window outside this dialog from being committed under a
  // matching id.
  if (focus && IsDescendant(focus)) CommitField(focus->GetId());
  // Names are copied whether or not they were edited, as Enter may leave an edit uncommitted.
  for (int w = 0; w < 3; ++w) m_settings->annotationStyle.names[w] = m_names[w]->GetValue();
  // A number typed into a spin control may not have raised a spin event, so each spin is read
  // again here.
  for (int id : kSpinIds) CommitSpin(id);  // a number typed into a spin counts as well
  // Resolution checks come first, then the validators, and only then the transfer that writes the
  // resolutions and scale bar length into the record. On any failure the dialog stays open, though
  // the values committed above stay in the record.
  if (!CheckResolutions() || !Validate() || !TransferDataFromWindow()) return;
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    // Shown modeless, the dialog is hidden rather than ended, with the same return code set.
    SetReturnCode(wxID_OK);
    Hide();
  }
}

// ---- choosers ----

void PreferencesDialog::OnPointerColour(wxCommandEvent&) {
  // The caller's colour state is used, with the full chooser, so custom colours carry over between
  // openings.
  m_colourData->SetChooseFull(true);
  m_colourData->SetColour(m_settings->pointerStyle.colour);
  wxColourDialog dialog(this, m_colourData);
  if (dialog.ShowModal() != wxID_OK) return;
  *m_colourData = dialog.GetColourData();
  m_settings->pointerStyle.colour = m_colourData->GetColour();
  PaintSwatch();
}

void PreferencesDialog::OnAnnotationColour(wxCommandEvent&) {
  ChooseColour(this, m_settings->annotationStyle.colour, false);
}
void PreferencesDialog::OnScaleBarColour(wxCommandEvent&) {
  ChooseColour(this, m_settings->scaleBarStyle.colour, false);
}
// Only the time bar colour opens the full chooser.
void PreferencesDialog::OnTimeBarColour(wxCommandEvent&) { ChooseColour(this, m_settings->timeBarStyle.colour, true); }

void PreferencesDialog::OnAnnotationFont(wxCommandEvent&) {
  pld_ProjectionAnnotationStyle& a = m_settings->annotationStyle;
  wxFontData data;
  // The font chooser also carries the annotation colour, so accepting it replaces the colour
  // chosen by the annotation colour button.
  data.SetColour(a.colour);
  data.SetInitialFont(a.font);
  wxFontDialog dialog(this, data);
  if (dialog.ShowModal() != wxID_OK) return;
  a.colour = dialog.GetFontData().GetColour();
  a.font = dialog.GetFontData().GetChosenFont();
}

}  // namespace pld
