/*
 * Implements the channel dialog base shared by the levels and thresholding dialogs. The
 * constructor creates the histogram graph. Setup, which runs after a derived dialog has laid out
 * its controls, fills the channel choice, adds "All" when every channel's histogram compares
 * equal, selects a channel and binds the handlers. Selecting a channel passes its histogram,
 * record and field bounds to the derived BindRecord. Control edits arrive as pld_EVT_MINMAXCTRL
 * and go out as preview events that the parent's handler processes synchronously. The
 * instantiations at the end cover four sample types.
 */
#include "controls/channel_dialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>

#include <algorithm>

#include "controls/control_events.h"
#include "controls/dialog_keys.h"
#include "controls/field_width.h"
#include "controls/hist_graph.h"
#include "controls/min_max_ctrl.h"
#include "controls/work_area.h"
#include "wdr/dlg_levels_wdr.h"

namespace pld {

namespace {

// The preview event of a record.
template <class T, class U>
pld_LevelsEvent PreviewEvent(const TLevelsParams<T, U>& p, int channel) {
  // The channel is passed through as given. For "All", callers pass the choice's selection, and
  // because "All" is appended after the names, that selection equals the channel count.
  return pld_LevelsEvent(float(p.inputMin), float(p.inputMax), p.gamma, float(p.outputMin), float(p.outputMax),
                         channel);
}
template <class T>
pld_ThresholdingEvent PreviewEvent(const ThresParams<T>& p, int channel) {
  return pld_ThresholdingEvent(float(p.low), float(p.high), channel);
}

// The record of the "All" channel: for levels the input interval spanning all channels' with
// gamma 1 and the whole output; for thresholds the common record, or the whole range of the
// summed histogram when the channels differ.
template <class T, class U>
TLevelsParams<T, U> AllRecord(const std::vector<TLevelsParams<T, U>>& records, const Histogram<T>&) {
  // Starts from channel 0 and only widens, so records must not be empty. Inputs [10,200] and
  // [30,250] give [10,250]. Gamma and the output are reset whatever the channels hold.
  TLevelsParams<T, U> all = records[0];
  for (const auto& p : records) {
    all.inputMin = std::min(all.inputMin, p.inputMin);
    all.inputMax = std::max(all.inputMax, p.inputMax);
  }
  all.gamma = 1.0;
  all.outputMin = 0;
  all.outputMax = 255;
  return all;
}
template <class T>
ThresParams<T> AllRecord(const std::vector<ThresParams<T>>& records, const Histogram<T>& sum) {
  // Only neighbours are compared. Lows of 5, 5, 7 fail at the second pair and give the summed
  // histogram's first to last bin centre.
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i].low != records[i - 1].low || records[i].high != records[i - 1].high)
      return ThresParams<T>(sum.GetLeftCenter(), sum.GetRightCenter());
  return records[0];
}

}  // namespace

template <class T>
void OnHistogramType(HistGraph<T>* graph, wxCommandEvent& event) {
  // An unchanged selection causes no redraw.
  if (event.GetSelection() == graph->type) return;
  graph->type = event.GetSelection();
  graph->Refresh(false);
}

template <class T, class Params>
ChannelDialog<T, Params>::ChannelDialog(wxWindow* parent, wxWindowID id, const std::vector<Histogram<T>*>& histograms,
                                        const std::vector<Params>& params, const wxString& title, const wxPoint& pos,
                                        const wxSize& size, long style, const std::vector<RangeLimits<T>>& limits)
    : wxDialog(parent, id, title, pos, size, style),
      _HistData_vector(histograms),
      _params_vector(params),
      _limits(limits) {
  // The assertions only report a problem. In release builds, Usable and the checks in
  // SelectChannel are what stop an empty or mismatched list from being used.
  wxASSERT(_HistData_vector.size());
  wxASSERT(_HistData_vector.size() == params.size());
  _hist_graph =
      new HistGraph<T>(this, ID_LEVELS_HIST_GRAPH, histograms.empty() ? nullptr : histograms[0], wxDefaultPosition,
                       wxSize(264, 72), wxBORDER_SUNKEN | wxCLIP_CHILDREN | wxTAB_TRAVERSAL);
  _hist_graph->columns = 8;
  _hist_graph->rows = 4;
  _hist_graph->barColour = wxColour(0, 0, 0, 255);
}

template <class T, class Params>
RangeLimits<T> ChannelDialog<T, Params>::Bounds(int channel, const Histogram<T>& histogram) const {
  // Starts at the histogram's end bin centres and only widens. With centres 0..255 and a limit of
  // [-10,300], the bounds become [-10,300]. Channel -1 takes the union of all channels' limits,
  // and empty limits leave the centres unchanged.
  RangeLimits<T> bounds{histogram.GetLeftCenter(), histogram.GetRightCenter()};
  for (size_t c = 0; c < _limits.size(); ++c) {
    if (channel >= 0 && c != size_t(channel)) continue;
    bounds.min = std::min(bounds.min, _limits[c].min);
    bounds.max = std::max(bounds.max, _limits[c].max);
  }
  return bounds;
}

template <class T, class Params>
bool ChannelDialog<T, Params>::Usable() const {
  // Nothing to bind without a histogram and a record (a misuse the assertions report).
  return !_HistData_vector.empty() && !_params_vector.empty() && _HistData_vector[0] && !_HistData_vector[0]->empty();
}

template <class T, class Params>
void ChannelDialog<T, Params>::Setup(const wxArrayString& names, int resetId) {
  wxASSERT(_HistData_vector.size() == names.GetCount());
  _hist_type_choice = static_cast<wxChoice*>(FindWindow(ID_LEVELS_HIST_TYPE));
  _hist_type_choice->SetSelection(_hist_graph->type);
  _channel_choice = static_cast<wxChoice*>(FindWindow(ID_LEVELS_CHANNEL));
  _channel_choice->Clear();
  _channel_choice->Append(names);
  // The names go in first, so "All" lands at index names.GetCount(). The widths are fitted only
  // after both are in.
  const bool all = CreateAllChannel();
  pld_FitChoiceWidth(_hist_type_choice);
  pld_FitChoiceWidth(_channel_choice);
  GrowToFit();
  _preview_checkbox = static_cast<wxCheckBox*>(FindWindow(ID_LEVELS_PREVIEW));
  _preview_checkbox->SetValue(true);
  // Without a usable first histogram nothing gets selected or previewed, but the handlers below
  // are still bound.
  if (Usable()) {
    if (all) {
      _channel_choice->SetStringSelection("All");
      SelectChannel(-1);
    } else {
      _channel_choice->SetSelection(0);
      SelectChannel(0);
    }
  }
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent& e) { OnHistogramType(_hist_graph, e); }, ID_LEVELS_HIST_TYPE);
  Bind(wxEVT_CHOICE, &ChannelDialog::OnChannel, this, ID_LEVELS_CHANNEL);
  Bind(wxEVT_CHECKBOX, &ChannelDialog::OnPreview, this, ID_LEVELS_PREVIEW);
  Bind(wxEVT_BUTTON, &ChannelDialog::OnReset, this, resetId);
  Bind(wxEVT_BUTTON, &ChannelDialog::OnOK, this, wxID_OK);
  // Every change in a min-max control triggers a fresh preview.
  Bind(pld_EVT_MINMAXCTRL, [this](pld_MinMaxCtrlEvent&) { DoPreview(); });
  pld_ConfirmWithEnter(this);
  // The preview shows in the parent viewer: the dialog opens beside it, not over it.
  pld_KeepBeside(this, GetParent());
}

template <class T, class Params>
void ChannelDialog<T, Params>::GetParams(std::vector<Params>& out) const {
  if (_params_vector.size() == 1)
    out.assign(3, _params_vector[0]);
  else
    out = _params_vector;
}

template <class T, class Params>
bool ChannelDialog<T, Params>::CreateAllChannel() {
  const size_t n = _HistData_vector.size();
  // "All" needs at least two channels, none of them null, whose histograms compare equal pairwise.
  // The sum is then a copy of the first histogram plus each of the others.
  if (n < 2) return false;
  for (size_t i = 1; i < n; ++i)
    if (!_HistData_vector[i - 1] || !_HistData_vector[i] || *_HistData_vector[i - 1] != *_HistData_vector[i])
      return false;
  All_histdata = std::make_unique<Histogram<T>>();
  All_histdata->GetCopy(*_HistData_vector[0]);
  for (size_t i = 1; i < n; ++i) *All_histdata += *_HistData_vector[i];
  // The sum has to exist first, because the thresholding record may fall back to its end bin
  // centres.
  All_params = std::make_unique<Params>(AllRecord(_params_vector, *All_histdata));
  _channel_choice->Append("All");
  return true;
}

template <class T, class Params>
bool ChannelDialog<T, Params>::AllSelected() const {
  return _channel_choice->GetStringSelection() == "All";
}

template <class T, class Params>
void ChannelDialog<T, Params>::SelectChannel(int channel) {
  Histogram<T>* hist;
  Params* record;
  // -1 uses the combined histogram and record. An invalid index, a null histogram or an empty
  // histogram returns early and leaves the previous binding in place.
  if (channel < 0) {
    wxASSERT(All_histdata);
    wxASSERT(All_params);
    if (!All_histdata || !All_params) return;
    hist = All_histdata.get();
    record = All_params.get();
  } else {
    if (size_t(channel) >= _params_vector.size() || !_HistData_vector[size_t(channel)]) return;
    hist = _HistData_vector[size_t(channel)];
    record = &_params_vector[size_t(channel)];
  }
  if (hist->empty()) return;
  _hist_graph->SetHistogram(hist);
  // Binding may widen the fields, so the dialog is grown afterwards.
  BindRecord(*record, *hist, Bounds(channel, *hist));
  GrowToFit();
  _hist_graph->Refresh(false);
  // When a single channel is selected, a preview is still sent for every channel's record, not
  // just the selected one.
  if (_preview_checkbox->IsChecked()) GeneratePreviewEvents(channel < 0);
}

template <class T, class Params>
void ChannelDialog<T, Params>::GrowToFit() {
  wxSizer* sizer = GetSizer();
  if (!sizer) return;
  // The minimum becomes the fitting size, and each dimension is only ever raised. With 300x200 on
  // hand and 320x180 needed, the result is 320x200.
  const wxSize need = sizer->ComputeFittingClientSize(this);
  SetMinClientSize(need);
  const wxSize have = GetClientSize();
  if (have.x < need.x || have.y < need.y) SetClientSize(wxSize(std::max(have.x, need.x), std::max(have.y, need.y)));
  Layout();
}

template <class T, class Params>
void ChannelDialog<T, Params>::SendPreview(const Params& p, int channel) {
  wxWindow* parent = GetParent();
  if (!parent) return;
  auto event = PreviewEvent(p, channel);
  event.SetEventObject(this);
  // The event is processed synchronously, so the parent has handled the preview before this
  // returns.
  parent->GetEventHandler()->ProcessEvent(event);
}

template <class T, class Params>
void ChannelDialog<T, Params>::DoPreview() {
  const Params* shown = nullptr;
  // Under "All", each change overwrites every channel's record with the combined one, so GetParams
  // returns the "All" values for each channel.
  if (AllSelected() && All_params) {
    for (Params& p : _params_vector) p = *All_params;
    shown = All_params.get();
  } else {
    const int sel = _channel_choice->GetSelection();
    // With no valid selection (-1 or out of range), nothing is previewed.
    if (sel < 0 || size_t(sel) >= _params_vector.size()) return;
    shown = &_params_vector[size_t(sel)];
  }
  if (_preview_checkbox->IsChecked()) SendPreview(*shown, _channel_choice->GetSelection());
}

template <class T, class Params>
void ChannelDialog<T, Params>::GeneratePreviewEvents(bool all) {
  if (all) {
    wxASSERT(All_params);
    if (All_params) SendPreview(*All_params, _channel_choice->GetSelection());
    return;
  }
  // Sends one event per channel, with that channel's index.
  for (size_t i = 0; i < _params_vector.size(); ++i) SendPreview(_params_vector[i], int(i));
}

template <class T, class Params>
void ChannelDialog<T, Params>::OnChannel(wxCommandEvent& event) {
  // "All" is recognised by its label. Any other item's index is the channel index, since the names
  // were appended in channel order.
  SelectChannel(event.GetString() == "All" ? -1 : event.GetSelection());
}

template <class T, class Params>
void ChannelDialog<T, Params>::OnPreview(wxCommandEvent& event) {
  // Unchecking sends nothing. Checking the box sends the current records again.
  if (event.IsChecked()) GeneratePreviewEvents(AllSelected());
}

template <class T, class Params>
void ChannelDialog<T, Params>::OnReset(wxCommandEvent&) {
  ResetControls();
  _hist_graph->type = kHistLogarithmic;
  _hist_type_choice->SetSelection(0);
  _hist_graph->Refresh(false);
  DoPreview();
}

template <class T, class Params>
void ChannelDialog<T, Params>::OnOK(wxCommandEvent&) {
  // If validation fails, the dialog stays open. A modal dialog ends with wxID_OK, and a modeless
  // one hides with that return code set.
  if (!AcceptControls()) return;
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    SetReturnCode(wxID_OK);
    Show(false);
  }
}

// These pair with the extern declarations in the header, so the templates compile only here.
#define PLD_INSTANTIATE_CHANNEL_DIALOG(T)                           \
  template void OnHistogramType<T>(HistGraph<T>*, wxCommandEvent&); \
  template class ChannelDialog<T, TLevelsParams<T, unsigned char>>; \
  template class ChannelDialog<T, ThresParams<T>>;
PLD_INSTANTIATE_CHANNEL_DIALOG(unsigned char)
PLD_INSTANTIATE_CHANNEL_DIALOG(unsigned short)
PLD_INSTANTIATE_CHANNEL_DIALOG(int)
PLD_INSTANTIATE_CHANNEL_DIALOG(float)
#undef PLD_INSTANTIATE_CHANNEL_DIALOG

}  // namespace pld
