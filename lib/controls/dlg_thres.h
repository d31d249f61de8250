#pragma once
// The thresholding dialog: per channel an interval [low, high] over the channel's histogram.
// Every change is previewed through pld_ThresholdingEvent records handed to the parent's event
// handler; the caller reads the edited records with GetParams after OK.
#include "controls/channel_dialog.h"
#include "base/canvas_types.h"

namespace pld {

template <class T>
class VariableMinMaxCtrl;

template <class T>
class ThresholdingDialog : public ChannelDialog<T, ThresParams<T>> {
 public:
  using Params = ThresParams<T>;

  // histograms, params and channel names hold one entry per channel; the histograms are kept by
  // reference.
  ThresholdingDialog(wxWindow* parent, wxWindowID id, const std::vector<Histogram<T>*>& histograms,
                     const std::vector<Params>& params, const wxArrayString& channelNames, const wxString& title,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxCLIP_CHILDREN,
                     const std::vector<RangeLimits<T>>& limits = {});
  ~ThresholdingDialog() override;

  VariableMinMaxCtrl<T>* GetMinMaxCtrl() const { return _minmax_ctrl; }

 private:
  void BindRecord(Params& record, const Histogram<T>& histogram, RangeLimits<T> bounds) override;
  void ResetControls() override;
  bool AcceptControls() override;

  VariableMinMaxCtrl<T>* _minmax_ctrl;
  RangeLimits<T> _resetInterval{};  // the bound histogram's first and last bin centre
};

#define PLD_EXTERN_THRESHOLDING_DIALOG(T) extern template class ThresholdingDialog<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_EXTERN_THRESHOLDING_DIALOG)
#undef PLD_EXTERN_THRESHOLDING_DIALOG

}  // namespace pld
