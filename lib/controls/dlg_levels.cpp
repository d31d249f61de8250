#include "controls/dlg_levels.h"

#include <wx/checkbox.h>
#include <wx/choice.h>

#include <algorithm>

#include "controls/control_events.h"
#include "controls/hist_graph.h"
#include "controls/min_max_ctrl.h"
#include "wdr/dlg_levels_wdr.h"

namespace pld {

template <class T>
void OnHistogramType(HistGraph<T>* graph, wxCommandEvent& event) {
  if (event.GetSelection() == graph->type) return;
  graph->type = event.GetSelection();
  graph->Refresh(false);
}

namespace {

template <class T>
HistGraph<T>* CreateGraph(wxWindow* parent, int id, const Histogram<T>* first) {
  auto* graph = new HistGraph<T>(parent, id, first, wxDefaultPosition, wxSize(264, 72),
                                 wxBORDER_SUNKEN | wxCLIP_CHILDREN | wxTAB_TRAVERSAL);
  graph->columns = 8;
  graph->rows = 4;
  graph->barColour = wxColour(0, 0, 0, 255);
  return graph;
}

}  // namespace

template <class T, class U>
LevelsWidget<T, U>::LevelsWidget(wxWindow* parent, wxWindowID id, const std::vector<Histogram<T>*>& histograms,
                                 const std::vector<Params>& params, const wxArrayString& names, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style), _HistData_vector(histograms), _params_vector(params) {
  wxASSERT(_HistData_vector.size());
  wxASSERT(_HistData_vector.size() == params.size());
  wxASSERT(_HistData_vector.size() == names.GetCount());
  _hist_graph = CreateGraph<T>(this, ID_LEVELS_HIST_GRAPH, histograms.empty() ? nullptr : histograms[0]);
  const long childStyle = wxCLIP_CHILDREN | wxTAB_TRAVERSAL;
  _input_ctrl = new VariableMinMaxCtrl<T>(this, ID_LEVELS_INPUT, true, false, true, *wxBLACK, *wxWHITE, *wxWHITE,
                                          wxDefaultPosition, wxDefaultSize, childStyle);
  _output_ctrl = new VariableMinMaxCtrl<unsigned char>(this, ID_LEVELS_OUTPUT, false, true, true, *wxBLACK, *wxWHITE,
                                                       *wxWHITE, wxDefaultPosition, wxDefaultSize, childStyle);
  LevelsFunc(this, true, true);

  _hist_type_choice = static_cast<wxChoice*>(FindWindow(ID_LEVELS_HIST_TYPE));
  _hist_type_choice->SetSelection(_hist_graph->type);
  _channel_choice = static_cast<wxChoice*>(FindWindow(ID_LEVELS_CHANNEL));
  _channel_choice->Clear();
  _channel_choice->Append(names);
  const bool all = CreateAllChannel();
  _preview_checkbox = static_cast<wxCheckBox*>(FindWindow(ID_LEVELS_PREVIEW));
  _preview_checkbox->SetValue(true);
  // Nothing to bind without a histogram and a record (a misuse the assertions above report).
  if (!_HistData_vector.empty() && !_params_vector.empty() && _HistData_vector[0] && !_HistData_vector[0]->empty()) {
    if (all) {
      _channel_choice->SetStringSelection("All");
      SelectChannel(-1);
    } else {
      _channel_choice->SetSelection(0);
      SelectChannel(0);
    }
  }

  Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { OnHistogramType(_hist_graph, e); }, ID_LEVELS_HIST_TYPE);
  Bind(wxEVT_CHOICE, &LevelsWidget::OnChannel, this, ID_LEVELS_CHANNEL);
  Bind(wxEVT_CHECKBOX, &LevelsWidget::OnPreview, this, ID_LEVELS_PREVIEW);
  Bind(wxEVT_BUTTON, &LevelsWidget::OnReset, this, ID_LEVELS_RESET);
  Bind(wxEVT_BUTTON, &LevelsWidget::OnOK, this, wxID_OK);
  Bind(pld_EVT_MINMAXCTRL, &LevelsWidget::OnMinMaxChange, this);
}

template <class T, class U>
LevelsWidget<T, U>::~LevelsWidget() {
  // The fields hold pointers into the records: they go first, so that no late focus event of a
  // field being destroyed writes into freed records.
  DestroyChildren();
}

template <class T, class U>
void LevelsWidget<T, U>::GetParams(std::vector<Params>& out) const {
  if (_params_vector.size() == 1) out.assign(3, _params_vector[0]);
  else out = _params_vector;
}

template <class T, class U>
bool LevelsWidget<T, U>::CreateAllChannel() {
  const size_t n = _HistData_vector.size();
  if (n < 2) return false;
  for (size_t i = 1; i < n; ++i)
    if (!_HistData_vector[i - 1] || !_HistData_vector[i] || *_HistData_vector[i - 1] != *_HistData_vector[i])
      return false;
  All_histdata = std::make_unique<Histogram<T>>();
  All_histdata->GetCopy(*_HistData_vector[0]);
  for (size_t i = 1; i < n; ++i) *All_histdata += *_HistData_vector[i];
  Params all = _params_vector[0];
  for (const Params& p : _params_vector) {
    all.inputMin = std::min(all.inputMin, p.inputMin);
    all.inputMax = std::max(all.inputMax, p.inputMax);
  }
  all.gamma = 1.0;
  all.outputMin = 0;
  all.outputMax = 255;
  All_params = std::make_unique<Params>(all);
  _channel_choice->Append("All");
  return true;
}

template <class T, class U>
bool LevelsWidget<T, U>::AllSelected() const {
  return _channel_choice->GetStringSelection() == "All";
}

template <class T, class U>
void LevelsWidget<T, U>::SelectChannel(int channel) {
  Histogram<T>* hist;
  Params* record;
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
  _input_ctrl->SetVariables(&record->inputMin, &record->inputMax, &record->gamma, hist->GetLeftCenter(),
                            hist->GetRightCenter(), int(hist->size()));
  _output_ctrl->SetVariables(&record->outputMin, &record->outputMax, nullptr, 0, 255, 256);
  _hist_graph->Refresh(false);
  if (_preview_checkbox->IsChecked()) GeneratePreviewEvents(channel < 0);
}

template <class T, class U>
void LevelsWidget<T, U>::SendPreview(const Params& p, int channel) {
  wxWindow* parent = GetParent();
  if (!parent) return;
  pld_LevelsEvent event(float(p.inputMin), float(p.inputMax), p.gamma, float(p.outputMin), float(p.outputMax),
                        channel);
  event.SetEventObject(this);
  parent->GetEventHandler()->ProcessEvent(event);
}

template <class T, class U>
void LevelsWidget<T, U>::DoPreview() {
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

template <class T, class U>
void LevelsWidget<T, U>::GeneratePreviewEvents(bool all) {
  if (all) {
    wxASSERT(All_params);
    if (All_params) SendPreview(*All_params, _channel_choice->GetSelection());
    return;
  }
  for (size_t i = 0; i < _params_vector.size(); ++i) SendPreview(_params_vector[i], int(i));
}

template <class T, class U>
void LevelsWidget<T, U>::OnChannel(wxCommandEvent& event) {
  SelectChannel(event.GetString() == "All" ? -1 : event.GetSelection());
}

template <class T, class U>
void LevelsWidget<T, U>::OnPreview(wxCommandEvent& event) {
  if (event.IsChecked()) GeneratePreviewEvents(AllSelected());
}

template <class T, class U>
void LevelsWidget<T, U>::OnMinMaxChange(pld_MinMaxCtrlEvent&) {
  DoPreview();
}

template <class T, class U>
void LevelsWidget<T, U>::OnReset(wxCommandEvent&) {
  _input_ctrl->Reset();
  _output_ctrl->Reset();
  _hist_graph->type = kHistLogarithmic;
  _hist_type_choice->SetSelection(0);
  _hist_graph->Refresh(false);
  DoPreview();
}

template <class T, class U>
void LevelsWidget<T, U>::OnOK(wxCommandEvent&) {
  if (!_input_ctrl->Validate() || !_input_ctrl->TransferDataFromWindow()) return;
  if (!_output_ctrl->Validate() || !_output_ctrl->TransferDataFromWindow()) return;
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    SetReturnCode(wxID_OK);
    Show(false);
  }
}

template void OnHistogramType<unsigned char>(HistGraph<unsigned char>*, wxCommandEvent&);
template void OnHistogramType<unsigned short>(HistGraph<unsigned short>*, wxCommandEvent&);
template void OnHistogramType<int>(HistGraph<int>*, wxCommandEvent&);
template void OnHistogramType<float>(HistGraph<float>*, wxCommandEvent&);

template class LevelsWidget<unsigned char, unsigned char>;
template class LevelsWidget<unsigned short, unsigned char>;
template class LevelsWidget<int, unsigned char>;
template class LevelsWidget<float, unsigned char>;

}  // namespace pld
