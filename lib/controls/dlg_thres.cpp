#include "controls/dlg_thres.h"

#include <wx/checkbox.h>
#include <wx/choice.h>

#include "controls/control_events.h"
#include "controls/dlg_levels.h"
#include "controls/hist_graph.h"
#include "controls/min_max_ctrl.h"
#include "wdr/dlg_thres_wdr.h"

namespace pld {

template <class T>
ThresholdingDialog<T>::ThresholdingDialog(wxWindow* parent, wxWindowID id,
                                          const std::vector<Histogram<T>*>& histograms,
                                          const std::vector<Params>& params, const wxArrayString& names,
                                          const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style), _HistData_vector(histograms), _params_vector(params) {
  wxASSERT(_HistData_vector.size());
  wxASSERT(_HistData_vector.size() == params.size());
  wxASSERT(_HistData_vector.size() == names.GetCount());
  _hist_graph = new HistGraph<T>(this, ID_THRES_HIST_GRAPH, histograms.empty() ? nullptr : histograms[0],
                                 wxDefaultPosition, wxSize(264, 72), wxBORDER_SUNKEN | wxCLIP_CHILDREN | wxTAB_TRAVERSAL);
  _hist_graph->columns = 8;
  _hist_graph->rows = 4;
  _hist_graph->barColour = wxColour(0, 0, 0, 255);
  // Black outside the interval and a flat white band inside: the thresholding mapping itself.
  _minmax_ctrl = new VariableMinMaxCtrl<T>(this, ID_THRES_MINMAX, false, false, false, *wxBLACK, *wxBLACK, *wxWHITE,
                                           wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL);
  const bool usable =
      !_HistData_vector.empty() && !_params_vector.empty() && _HistData_vector[0] && !_HistData_vector[0]->empty();
  if (usable) {
    const Histogram<T>& h = *_HistData_vector[0];
    _minmax_ctrl->SetVariables(&_params_vector[0].low, &_params_vector[0].high, nullptr, h.GetLeftCenter(),
                               h.GetRightCenter(), int(h.size()));
  }
  ThresholdFunc(this, true, true);

  _hist_type_choice = static_cast<wxChoice*>(FindWindow(ID_THRES_HIST_TYPE));
  _hist_type_choice->SetSelection(_hist_graph->type);
  _channel_choice = static_cast<wxChoice*>(FindWindow(ID_THRES_CHANNEL));
  _channel_choice->Clear();
  _channel_choice->Append(names);
  const bool all = CreateAllChannel();
  _preview_checkbox = static_cast<wxCheckBox*>(FindWindow(ID_THRES_PREVIEW));
  _preview_checkbox->SetValue(true);
  if (usable) {
    if (all) {
      _channel_choice->SetStringSelection("All");
      SelectChannel(-1);
    } else {
      _channel_choice->SetSelection(0);
      SelectChannel(0);
    }
  }

  Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { OnHistogramType(_hist_graph, e); }, ID_THRES_HIST_TYPE);
  Bind(wxEVT_CHOICE, &ThresholdingDialog::OnChannel, this, ID_THRES_CHANNEL);
  Bind(wxEVT_CHECKBOX, &ThresholdingDialog::OnPreview, this, ID_THRES_PREVIEW);
  Bind(wxEVT_BUTTON, &ThresholdingDialog::OnReset, this, ID_THRES_RESET);
  Bind(wxEVT_BUTTON, &ThresholdingDialog::OnOK, this, wxID_OK);
  Bind(pld_EVT_MINMAXCTRL, &ThresholdingDialog::OnMinMaxChange, this);
}

template <class T>
ThresholdingDialog<T>::~ThresholdingDialog() {
  // The fields hold pointers into the records: they go first, so that no late focus event of a
  // field being destroyed writes into freed records.
  DestroyChildren();
}

template <class T>
void ThresholdingDialog<T>::GetParams(std::vector<Params>& out) const {
  if (_params_vector.size() == 1) out.assign(3, _params_vector[0]);
  else out = _params_vector;
}

template <class T>
bool ThresholdingDialog<T>::CreateAllChannel() {
  const size_t n = _HistData_vector.size();
  if (n < 2) return false;
  for (size_t i = 1; i < n; ++i)
    if (!_HistData_vector[i - 1] || !_HistData_vector[i] || *_HistData_vector[i - 1] != *_HistData_vector[i])
      return false;
  _channel_choice->Append("All");
  All_histdata = std::make_unique<Histogram<T>>();
  All_histdata->GetCopy(*_HistData_vector[0]);
  for (size_t i = 1; i < n; ++i) *All_histdata += *_HistData_vector[i];
  bool equal = true;
  for (size_t i = 1; i < _params_vector.size(); ++i)
    equal = equal && _params_vector[i].low == _params_vector[i - 1].low &&
            _params_vector[i].high == _params_vector[i - 1].high;
  All_params = equal ? std::make_unique<Params>(_params_vector[0])
                     : std::make_unique<Params>(All_histdata->GetLeftCenter(), All_histdata->GetRightCenter());
  return true;
}

template <class T>
bool ThresholdingDialog<T>::AllSelected() const {
  return _channel_choice->GetStringSelection() == "All";
}

template <class T>
void ThresholdingDialog<T>::SelectChannel(int channel) {
  Histogram<T>* hist;
  Params* record;
  if (channel < 0) {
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
  _minmax_ctrl->SetVariables(&record->low, &record->high, nullptr, hist->GetLeftCenter(), hist->GetRightCenter(),
                             int(hist->size()));
  _hist_graph->Refresh(false);
  if (_preview_checkbox->IsChecked()) GeneratePreviewEvents(channel < 0);
}

template <class T>
void ThresholdingDialog<T>::SendPreview(const Params& p, int channel) {
  wxWindow* parent = GetParent();
  if (!parent) return;
  pld_ThresholdingEvent event(float(p.low), float(p.high), channel);
  event.SetEventObject(this);
  parent->GetEventHandler()->ProcessEvent(event);
}

template <class T>
void ThresholdingDialog<T>::DoPreview() {
  const Params* shown = nullptr;
  if (AllSelected() && All_params) {
    for (Params& p : _params_vector) p = *All_params;
    shown = All_params.get();
  } else {
    const int sel = _channel_choice->GetSelection();
    if (sel < 0 || size_t(sel) >= _params_vector.size()) return;
    shown = &_params_vector[size_t(sel)];
  }
  if (_preview_checkbox->IsChecked()) SendPreview(*shown, _channel_choice->GetSelection());
}

template <class T>
void ThresholdingDialog<T>::GeneratePreviewEvents(bool all) {
  if (all) {
    if (All_params) SendPreview(*All_params, _channel_choice->GetSelection());
    return;
  }
  for (size_t i = 0; i < _params_vector.size(); ++i) SendPreview(_params_vector[i], int(i));
}

template <class T>
void ThresholdingDialog<T>::OnChannel(wxCommandEvent& event) {
  SelectChannel(event.GetString() == "All" ? -1 : event.GetSelection());
}

template <class T>
void ThresholdingDialog<T>::OnPreview(wxCommandEvent& event) {
  if (event.IsChecked()) GeneratePreviewEvents(AllSelected());
}

template <class T>
void ThresholdingDialog<T>::OnMinMaxChange(pld_MinMaxCtrlEvent&) {
  DoPreview();
}

template <class T>
void ThresholdingDialog<T>::OnReset(wxCommandEvent&) {
  _minmax_ctrl->Reset();
  _hist_graph->type = kHistLogarithmic;
  _hist_type_choice->SetSelection(0);
  _hist_graph->Refresh(false);
  DoPreview();
}

template <class T>
void ThresholdingDialog<T>::OnOK(wxCommandEvent&) {
  if (!_minmax_ctrl->Validate() || !_minmax_ctrl->TransferDataFromWindow()) return;
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    SetReturnCode(wxID_OK);
    Show(false);
  }
}

template class ThresholdingDialog<unsigned char>;
template class ThresholdingDialog<unsigned short>;
template class ThresholdingDialog<int>;
template class ThresholdingDialog<float>;

}  // namespace pld
