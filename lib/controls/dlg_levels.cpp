#include "controls/dlg_levels.h"

#include "controls/min_max_ctrl.h"
#include "wdr/dlg_levels_wdr.h"

namespace pld {

template <class T, class U>
LevelsWidget<T, U>::LevelsWidget(wxWindow* parent, wxWindowID id, const std::vector<Histogram<T>*>& histograms,
                                 const std::vector<Params>& params, const wxArrayString& names, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style,
                                 const std::vector<RangeLimits<T>>& limits)
    : ChannelDialog<T, Params>(parent, id, histograms, params, title, pos, size, style, limits) {
  const long childStyle = wxCLIP_CHILDREN | wxTAB_TRAVERSAL;
  _input_ctrl = new VariableMinMaxCtrl<T>(this, ID_LEVELS_INPUT, true, false, true, *wxBLACK, *wxWHITE, *wxWHITE,
                                          wxDefaultPosition, wxDefaultSize, childStyle);
  _output_ctrl = new VariableMinMaxCtrl<unsigned char>(this, ID_LEVELS_OUTPUT, false, true, true, *wxBLACK, *wxWHITE,
                                                       *wxWHITE, wxDefaultPosition, wxDefaultSize, childStyle);
  LevelsFunc(this, true, true);
  this->Setup(names, ID_LEVELS_RESET);
}

template <class T, class U>
LevelsWidget<T, U>::~LevelsWidget() {
  // The fields hold pointers into the records: they go first, so that no late focus event of a
  // field being destroyed writes into freed records.
  this->DestroyChildren();
}

template <class T, class U>
void LevelsWidget<T, U>::BindRecord(Params& record, const Histogram<T>& hist, RangeLimits<T> bounds) {
  _input_ctrl->SetVariables(&record.inputMin, &record.inputMax, &record.gamma, bounds.min, bounds.max,
                            int(hist.size()));
  _resetInput = {hist.GetLeftCenter(), hist.GetRightCenter()};
  _output_ctrl->SetVariables(&record.outputMin, &record.outputMax, nullptr, 0, 255, 256);
}

template <class T, class U>
void LevelsWidget<T, U>::ResetControls() {
  _input_ctrl->Reset();
  // The bounds may reach out to the range limits so that a stored record passes unedited; Reset
  // still gives the histogram's end bin centres.
  _input_ctrl->SetMin(_resetInput.min);
  _input_ctrl->SetMax(_resetInput.max);
  _input_ctrl->TransferDataFromWindow();
  _output_ctrl->Reset();
}

template <class T, class U>
bool LevelsWidget<T, U>::AcceptControls() {
  return _input_ctrl->Validate() && _input_ctrl->TransferDataFromWindow() && _output_ctrl->Validate() &&
         _output_ctrl->TransferDataFromWindow();
}

#define PLD_INSTANTIATE_LEVELS_WIDGET(T) template class LevelsWidget<T, unsigned char>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_INSTANTIATE_LEVELS_WIDGET)
#undef PLD_INSTANTIATE_LEVELS_WIDGET

}  // namespace pld
