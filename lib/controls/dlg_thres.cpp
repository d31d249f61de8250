#include "controls/dlg_thres.h"

#include "controls/min_max_ctrl.h"
#include "wdr/dlg_thres_wdr.h"

namespace pld {

template <class T>
ThresholdingDialog<T>::ThresholdingDialog(wxWindow* parent, wxWindowID id, const std::vector<Histogram<T>*>& histograms,
                                          const std::vector<Params>& params, const wxArrayString& names,
                                          const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                                          const std::vector<RangeLimits<T>>& limits)
    : ChannelDialog<T, Params>(parent, id, histograms, params, title, pos, size, style, limits) {
  // Black outside the interval and a flat white band inside: the thresholding mapping itself.
  _minmax_ctrl = new VariableMinMaxCtrl<T>(this, ID_THRES_MINMAX, false, false, false, *wxBLACK, *wxBLACK, *wxWHITE,
                                           wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL);
  if (this->Usable()) {
    const Histogram<T>& first = *this->_HistData_vector[0];
    BindRecord(this->_params_vector[0], first, this->Bounds(0, first));
  }
  ThresholdFunc(this, true, true);
  this->Setup(names, ID_THRES_RESET);
}

template <class T>
ThresholdingDialog<T>::~ThresholdingDialog() {
  // The fields hold pointers into the records: they go first, so that no late focus event of a
  // field being destroyed writes into freed records.
  this->DestroyChildren();
}

template <class T>
void ThresholdingDialog<T>::BindRecord(Params& record, const Histogram<T>& hist, RangeLimits<T> bounds) {
  _minmax_ctrl->SetVariables(&record.low, &record.high, nullptr, bounds.min, bounds.max, int(hist.size()));
  _resetInterval = {hist.GetLeftCenter(), hist.GetRightCenter()};
}

template <class T>
void ThresholdingDialog<T>::ResetControls() {
  _minmax_ctrl->Reset();
  // As in the levels dialog: the bounds may reach out to the range limits, Reset gives the
  // histogram's end bin centres.
  _minmax_ctrl->SetMin(_resetInterval.min);
  _minmax_ctrl->SetMax(_resetInterval.max);
  _minmax_ctrl->TransferDataFromWindow();
}

template <class T>
bool ThresholdingDialog<T>::AcceptControls() {
  return _minmax_ctrl->Validate() && _minmax_ctrl->TransferDataFromWindow();
}

#define PLD_INSTANTIATE_THRESHOLDING_DIALOG(T) template class ThresholdingDialog<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_INSTANTIATE_THRESHOLDING_DIALOG)
#undef PLD_INSTANTIATE_THRESHOLDING_DIALOG

}  // namespace pld
