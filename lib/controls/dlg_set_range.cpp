/*
 * Three "Set Range" dialogs (long, float, and per-channel RGB) each build their controls, attach
 * validators bound by reference to the caller's minimum and maximum, and widen the fields to fit
 * the texts they will show. Pressing OK runs the validators, then parses both texts again and
 * refuses unless the minimum is strictly below the maximum. Only after that check does it transfer
 * data into the caller's variables and end the dialog. The RGB dialog keeps copies of the limits
 * so its Apply buttons can copy one channel's texts to the others, enabled only while those texts
 * fit there. The entry functions show a dialog modally and report whether OK ended it.
 */
#include "controls/dlg_set_range.h"

#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "wdr/set_range_wdr.h"
#include "controls/dialog_keys.h"
#include "controls/field_width.h"
#include "controls/validators.h"
#include "controls/value_format.h"

namespace pld {

namespace {

constexpr long kRangeStyle = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER;

// The assert message names which of the two limit labels is missing; without asserts, a missing
// label is skipped rather than dereferenced.
void SetLimitLabel(wxWindow* dlg, int id, const wxString& text) {
  wxWindow* label = dlg->FindWindow(id);
  wxASSERT_MSG(label, id == ID_RANGE_MIN_LIMIT ? "min_limit_text" : "max_limit_text");
  if (label) label->SetLabel(text);
}

// Returns null when no child has this id or the child is not a text control; the constructors only
// assert on that.
wxTextCtrl* FindField(wxWindow* dlg, int id) { return dynamic_cast<wxTextCtrl*>(dlg->FindWindow(id)); }

// Ends with OK: the modal loop when there is one, else the return code and hiding.
void Accept(wxDialog* dlg) {
  if (dlg->IsModal()) {
    dlg->EndModal(wxID_OK);
  } else {
    dlg->SetReturnCode(wxID_OK);
    dlg->Hide();
  }
}

// Each field as wide as the longest text its validator shows for any of the values, never
// narrower than laid out. The dialog's size hints follow, which the limits' texts need too.
template <class T>
void FitFields(wxDialog* dlg, std::initializer_list<wxTextCtrl*> fields, const std::vector<T>& values) {
  for (wxTextCtrl* field : fields) {
    // A field whose validator is not a NumberValidator<T> keeps its laid-out width untouched.
    const auto* validator = dynamic_cast<const NumberValidator<T>*>(field->GetValidator());
    if (!validator) continue;
    wxArrayString texts;
    // Measuring the validator's own Text output makes the measured strings exactly what the field
    // can display, e.g. "%ld" output in the long dialog.
    for (T v : values) texts.Add(validator->Text(v));
    pld_FitFieldWidth(field, texts, field->GetMinSize().x);
  }
  dlg->GetSizer()->SetSizeHints(dlg);
}

// Only informs the user; the calling handler returns afterwards, so the dialog stays open with the
// fields as typed.
void RefuseOrder() { wxMessageBox("Min value must be less than max value.", wxMessageBoxCaptionStr, wxOK | wxCENTRE); }

}  // namespace

// ---- long ----

SetLongRangeDlg::SetLongRangeDlg(wxWindow* parent, long min_limit, long max_limit, long& minimum, long& maximum)
    : wxDialog(parent, -1, "Set Range", wxDefaultPosition, wxDefaultSize, kRangeStyle) {
  // The handler never skips the event, so it replaces wxDialog's default OK processing and nothing
  // reaches the caller's variables before the order check passes.
  Bind(wxEVT_BUTTON, &SetLongRangeDlg::OnOK, this, wxID_OK);
  // Checked only in debug builds; the dialog is built either way.
  wxASSERT_MSG(min_limit < max_limit, "min_limit < max_limit");
  RangeFunc(this, true, true);
  pld_ConfirmWithEnter(this);
  _min_value_ctrl = FindField(this, ID_RANGE_MIN_VALUE);
  _max_value_ctrl = FindField(this, ID_RANGE_MAX_VALUE);
  wxASSERT_MSG(_min_value_ctrl, "_min_value_ctrl");
  wxASSERT_MSG(_max_value_ctrl, "_max_value_ctrl");
  // Shown with the same "%ld" the validators below format with.
  SetLimitLabel(this, ID_RANGE_MIN_LIMIT, wxString::Format("%ld", min_limit));
  SetLimitLabel(this, ID_RANGE_MAX_LIMIT, wxString::Format("%ld", max_limit));
  // Both fields accept the full limit range each; the order between them is checked only in OnOK.
  _min_value_ctrl->SetValidator(IntValidator<long>(minimum, min_limit, max_limit, false, true, true, "%ld"));
  _max_value_ctrl->SetValidator(IntValidator<long>(maximum, min_limit, max_limit, false, true, true, "%ld"));
  // The widest of the two limits and the two starting values sets both widths, e.g. a limit of
  // -2000000000 widens both fields alike.
  FitFields<long>(this, {_min_value_ctrl, _max_value_ctrl}, {min_limit, max_limit, minimum, maximum});
}

void SetLongRangeDlg::OnOK(wxCommandEvent&) {
  // Per-field limit checks come first, so only texts that passed them reach the parse below.
  if (!Validate()) return;
  long lo = 0, hi = 0;
  // A text that does not parse as a base-10 long, or equal values such as 5 and 5, give the same
  // refusal message.
  if (!_min_value_ctrl->GetValue().ToLong(&lo, 10) || !_max_value_ctrl->GetValue().ToLong(&hi, 10) || !(lo < hi)) {
    RefuseOrder();
    return;
  }
  // The transfer writes both caller variables; if it fails the dialog stays open.
  if (TransferDataFromWindow()) Accept(this);
}

// ---- float ----

SetFloatRangeDlg::SetFloatRangeDlg(wxWindow* parent, float min_limit, float max_limit, float& minimum, float& maximum)
    : wxDialog(parent, -1, "Set Range", wxDefaultPosition, wxDefaultSize, kRangeStyle) {
  Bind(wxEVT_BUTTON, &SetFloatRangeDlg::OnOK, this, wxID_OK);
  // Checked only in debug builds, as in the long dialog.
  wxASSERT_MSG(min_limit < max_limit, "min_limit < max_limit");
  RangeFunc(this, true, true);
  pld_ConfirmWithEnter(this);
  _min_value_ctrl = FindField(this, ID_RANGE_MIN_VALUE);
  _max_value_ctrl = FindField(this, ID_RANGE_MAX_VALUE);
  wxASSERT_MSG(_min_value_ctrl, "_min_value_ctrl");
  wxASSERT_MSG(_max_value_ctrl, "_max_value_ctrl");
  // The limits read as the fields would show them: a limit that six decimals round (or a
  // denormal they show as 0) is shown exactly, and a huge one without its 39 digits.
  SetLimitLabel(this, ID_RANGE_MIN_LIMIT, FormatRoundTrip("%f", min_limit));
  SetLimitLabel(this, ID_RANGE_MAX_LIMIT, FormatRoundTrip("%f", max_limit));
  _min_value_ctrl->SetValidator(RealValidator<float>(minimum, min_limit, max_limit, true, true, wxEmptyString));
  _max_value_ctrl->SetValidator(RealValidator<float>(maximum, min_limit, max_limit, true, true, wxEmptyString));
  // The values next to the limits take every digit that reads back.
  FitFields<float>(this, {_min_value_ctrl, _max_value_ctrl},
                   {min_limit, max_limit, minimum, maximum, std::nextafter(min_limit, max_limit),
                    std::nextafter(max_limit, min_limit)});
}

void SetFloatRangeDlg::OnOK(wxCommandEvent&) {
  if (!Validate()) return;
  // Parsed as double and then narrowed, so "1.00000001" and "1.00000002" both become 1.0f and are
  // refused as not ordered.
  double lo = 0, hi = 0;
  // Compared as the floats they are stored in: two texts that differ may round to one value.
  if (!_min_value_ctrl->GetValue().ToDouble(&lo) || !_max_value_ctrl->GetValue().ToDouble(&hi) ||
      !(ToFloat(lo) < ToFloat(hi))) {
    RefuseOrder();
    return;
  }
  if (TransferDataFromWindow()) Accept(this);
}

// ---- RGB ----

namespace {
// These id tables are indexed by channel, 0 red, 1 green, 2 blue, the same order as Component and
// the member arrays in the dialog.
const int kMinIds[3] = {ID_RED_MIN_VALUE, ID_GREEN_MIN_VALUE, ID_BLUE_MIN_VALUE};
const int kMaxIds[3] = {ID_RED_MAX_VALUE, ID_GREEN_MAX_VALUE, ID_BLUE_MAX_VALUE};
const int kMinLimitIds[3] = {ID_RED_MIN_LIMIT, ID_GREEN_MIN_LIMIT, ID_BLUE_MIN_LIMIT};
const int kMaxLimitIds[3] = {ID_RED_MAX_LIMIT, ID_GREEN_MAX_LIMIT, ID_BLUE_MAX_LIMIT};
const int kApplyIds[3] = {ID_RED_APPLY, ID_GREEN_APPLY, ID_BLUE_APPLY};

// Returns -1 for any id that is not an Apply button; both Apply handlers return early then.
int ChannelOfApply(int id) {
  for (int c = 0; c < 3; ++c)
    if (kApplyIds[c] == id) return c;
  return -1;
}

template <class T>
T& Component(qub::RGB_generic<T>& v, int c) {
  // Any c other than 0 or 1 selects blue; the reference lets each validator write straight into
  // the caller's channel.
  return c == 0 ? v.red : (c == 1 ? v.green : v.blue);
}
}  // namespace

template <class T>
SetRGBRangeDlg<T>::SetRGBRangeDlg(wxWindow* parent, const qub::RGB_generic<T>& min_limit,
                                  const qub::RGB_generic<T>& max_limit, qub::RGB_generic<T>& minimum,
                                  qub::RGB_generic<T>& maximum)
    : wxDialog(parent, -1, "Set Range", wxDefaultPosition, wxDefaultSize, kRangeStyle),
      _min_limit(min_limit),
      _max_limit(max_limit) {
  // This only requires that at least one channel has lo < hi, not every channel, and it is checked
  // only in debug builds.
  wxASSERT_MSG(min_limit.red < max_limit.red || min_limit.green < max_limit.green || min_limit.blue < max_limit.blue,
               "min_limit < max_limit");
  RGBRangeFunc(this, true, true);
  pld_ConfirmWithEnter(this);
  // Pointers to the members let one loop fill all three channels' fields and buttons.
  wxTextCtrl** mins[3] = {&_red_min_value_ctrl, &_green_min_value_ctrl, &_blue_min_value_ctrl};
  wxTextCtrl** maxs[3] = {&_red_max_value_ctrl, &_green_max_value_ctrl, &_blue_max_value_ctrl};
  wxWindow** applies[3] = {&_red_apply_button, &_green_apply_button, &_blue_apply_button};
  for (int c = 0; c < 3; ++c) {
    const T lo = _min_limit.GetComponent(c), hi = _max_limit.GetComponent(c);
    // Formatted as int to match the validators' "%d"; unsigned short values up to 65535 fit in an
    // int.
    this->FindWindow(kMinLimitIds[c])->SetLabel(wxString::Format("%d", int(lo)));
    this->FindWindow(kMaxLimitIds[c])->SetLabel(wxString::Format("%d", int(hi)));
    *mins[c] = FindField(this, kMinIds[c]);
    *maxs[c] = FindField(this, kMaxIds[c]);
    (*mins[c])->SetValidator(IntValidator<T>(Component(minimum, c), lo, hi, false, true, true, "%d"));
    (*maxs[c])->SetValidator(IntValidator<T>(Component(maximum, c), lo, hi, false, true, true, "%d"));
    *applies[c] = this->FindWindow(kApplyIds[c]);
  }
  // Texts move between the channels (Apply): every field fits every channel's values.
  std::vector<T> values;
  // Four values per channel, twelve in all, because Apply can move any channel's text into any
  // field.
  for (int c = 0; c < 3; ++c)
    for (const qub::RGB_generic<T>& v : {min_limit, max_limit, minimum, maximum}) values.push_back(v.GetComponent(c));
  FitFields<T>(this,
               {_red_min_value_ctrl, _red_max_value_ctrl, _green_min_value_ctrl, _green_max_value_ctrl,
                _blue_min_value_ctrl, _blue_max_value_ctrl},
               values);
  // One OnApply and one OnUpdateApply binding per channel; both handlers map the button id back to
  // its channel.
  this->Bind(wxEVT_BUTTON, &SetRGBRangeDlg::OnOK, this, wxID_OK);
  for (int c = 0; c < 3; ++c) {
    this->Bind(wxEVT_BUTTON, &SetRGBRangeDlg::OnApply, this, kApplyIds[c]);
    this->Bind(wxEVT_UPDATE_UI, &SetRGBRangeDlg::OnUpdateApply, this, kApplyIds[c]);
  }
}

template <class T>
SetRGBRangeDlg<T>::~SetRGBRangeDlg() = default;

template <class T>
void SetRGBRangeDlg<T>::OnOK(wxCommandEvent&) {
  if (!this->Validate()) return;
  wxTextCtrl* mins[3] = {_red_min_value_ctrl, _green_min_value_ctrl, _blue_min_value_ctrl};
  wxTextCtrl* maxs[3] = {_red_max_value_ctrl, _green_max_value_ctrl, _blue_max_value_ctrl};
  // Channels are checked in order red, green, blue; the first failing channel shows one message
  // and nothing is transferred.
  for (int c = 0; c < 3; ++c) {
    long lo = 0, hi = 0;
    if (!mins[c]->GetValue().ToLong(&lo, 10) || !maxs[c]->GetValue().ToLong(&hi, 10) || !(lo < hi)) {
      RefuseOrder();
      return;
    }
  }
  if (this->TransferDataFromWindow()) Accept(this);
}

template <class T>
void SetRGBRangeDlg<T>::OnApply(wxCommandEvent& event) {
  const int from = ChannelOfApply(event.GetId());
  if (from < 0) return;
  wxTextCtrl* mins[3] = {_red_min_value_ctrl, _green_min_value_ctrl, _blue_min_value_ctrl};
  wxTextCtrl* maxs[3] = {_red_max_value_ctrl, _green_max_value_ctrl, _blue_max_value_ctrl};
  // Texts are copied as typed; a copied text that is out of range for its channel is caught by
  // Validate when OK is pressed.
  for (int c = 0; c < 3; ++c) {
    if (c == from) continue;
    mins[c]->SetValue(mins[from]->GetValue());
    maxs[c]->SetValue(maxs[from]->GetValue());
  }
}

template <class T>
void SetRGBRangeDlg<T>::OnUpdateApply(wxUpdateUIEvent& event) {
  const int from = ChannelOfApply(event.GetId());
  if (from < 0) return;
  wxTextCtrl* mins[3] = {_red_min_value_ctrl, _green_min_value_ctrl, _blue_min_value_ctrl};
  wxTextCtrl* maxs[3] = {_red_max_value_ctrl, _green_max_value_ctrl, _blue_max_value_ctrl};
  long lo = 0, hi = 0;
  // Both texts of the pressed channel must parse before any other channel is considered.
  bool enable = mins[from]->GetValue().ToLong(&lo, 10) && maxs[from]->GetValue().ToLong(&hi, 10);
  for (int c = 0; c < 3 && enable; ++c) {
    if (c == from) continue;
    // For example, red set to 0..300 while green's limits are 0..255 disables red's Apply; equal
    // values still enable it, and OK refuses them later.
    enable = lo <= hi && lo >= long(_min_limit.GetComponent(c)) && hi <= long(_max_limit.GetComponent(c));
  }
  event.Enable(enable);
}

// Explicit instantiations for the two channel types that the header declares extern.
template class SetRGBRangeDlg<unsigned char>;
template class SetRGBRangeDlg<unsigned short>;

// ---- entry functions ----

bool GetLongRangeFromUser(wxWindow* parent, long min_limit, long max_limit, long& minimum, long& maximum) {
  SetLongRangeDlg dlg(parent, min_limit, max_limit, minimum, maximum);
  // ShowModal returns the wxID_OK set by Accept; minimum and maximum are written only by the
  // transfer in OnOK, so any other ending leaves them unchanged.
  return dlg.ShowModal() == wxID_OK;
}

bool GetFloatRangeFromUser(wxWindow* parent, float min_limit, float max_limit, float& minimum, float& maximum) {
  SetFloatRangeDlg dlg(parent, min_limit, max_limit, minimum, maximum);
  return dlg.ShowModal() == wxID_OK;
}

template <class T>
bool GetRGBRangeFromUser(wxWindow* parent, const qub::RGB_generic<T>& min_limit, const qub::RGB_generic<T>& max_limit,
                         qub::RGB_generic<T>& minimum, qub::RGB_generic<T>& maximum) {
  SetRGBRangeDlg<T> dlg(parent, min_limit, max_limit, minimum, maximum);
  return dlg.ShowModal() == wxID_OK;
}

template bool GetRGBRangeFromUser<unsigned char>(wxWindow*, const qub::RGB_generic<unsigned char>&,
                                                 const qub::RGB_generic<unsigned char>&,
                                                 qub::RGB_generic<unsigned char>&, qub::RGB_generic<unsigned char>&);
template bool GetRGBRangeFromUser<unsigned short>(wxWindow*, const qub::RGB_generic<unsigned short>&,
                                                  const qub::RGB_generic<unsigned short>&,
                                                  qub::RGB_generic<unsigned short>&, qub::RGB_generic<unsigned short>&);

}  // namespace pld
