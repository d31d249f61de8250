#pragma once
// The levels dialog: per channel an input interval with a gamma over the channel's histogram and
// an output interval. Every change is previewed through pld_LevelsEvent records handed to the
// parent's event handler (the viewer frame, whose top handler is the mapping module); the caller
// reads the edited records with GetParams after OK.
#include "controls/channel_dialog.h"
#include "base/canvas_types.h"

namespace pld {

template <class T>
class VariableMinMaxCtrl;

template <class T, class U>
class LevelsWidget : public ChannelDialog<T, TLevelsParams<T, U>> {
 public:
  using Params = TLevelsParams<T, U>;

  // histograms, params and channel names hold one entry per channel. The histograms are kept by
  // reference: the caller keeps them alive while the dialog exists.
  LevelsWidget(wxWindow* parent, wxWindowID id, const std::vector<Histogram<T>*>& histograms,
               const std::vector<Params>& params, const wxArrayString& channelNames, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxCLIP_CHILDREN,
               const std::vector<RangeLimits<T>>& limits = {});
  ~LevelsWidget() override;

  VariableMinMaxCtrl<T>* GetInputCtrl() const { return _input_ctrl; }
  VariableMinMaxCtrl<unsigned char>* GetOutputCtrl() const { return _output_ctrl; }

 private:
  void BindRecord(Params& record, const Histogram<T>& histogram, RangeLimits<T> bounds) override;
  void ResetControls() override;
  bool AcceptControls() override;

  VariableMinMaxCtrl<T>* _input_ctrl;
  VariableMinMaxCtrl<unsigned char>* _output_ctrl;
  RangeLimits<T> _resetInput{};  // the bound histogram's first and last bin centre
};

#define PLD_EXTERN_LEVELS_WIDGET(T) extern template class LevelsWidget<T, unsigned char>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_EXTERN_LEVELS_WIDGET)
#undef PLD_EXTERN_LEVELS_WIDGET

}  // namespace pld
