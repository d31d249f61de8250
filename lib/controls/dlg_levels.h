#pragma once
// The levels dialog: per channel an input interval with a gamma over the channel's histogram and
// an output interval. Every change is previewed through pld_LevelsEvent records handed to the
// parent's event handler (the viewer frame, whose top handler is the mapping module); the caller
// reads the edited records with GetParams after OK.
#include <wx/arrstr.h>
#include <wx/dialog.h>

#include <memory>
#include <vector>

#include "base/histogram.h"
#include "base/levels_params.h"

class WXDLLIMPEXP_FWD_CORE wxChoice;
class WXDLLIMPEXP_FWD_CORE wxCheckBox;

namespace pld {

template <class T>
class HistGraph;
template <class T>
class VariableMinMaxCtrl;
class pld_MinMaxCtrlEvent;

// Sets the graph's histogram type to the choice's selection and redraws it when it changed.
template <class T>
void OnHistogramType(HistGraph<T>* graph, wxCommandEvent& event);

template <class T, class U>
class LevelsWidget : public wxDialog {
 public:
  using Params = TLevelsParams<T, U>;

  // histograms, params and channel names hold one entry per channel. The histograms are kept by
  // reference: the caller keeps them alive while the dialog exists.
  LevelsWidget(wxWindow* parent, wxWindowID id, const std::vector<Histogram<T>*>& histograms,
               const std::vector<Params>& params, const wxArrayString& channelNames, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxCLIP_CHILDREN);
  ~LevelsWidget() override;

  // One record gives three copies of it; several give all of them in channel order.
  void GetParams(std::vector<Params>& out) const;

  void DoPreview();
  void GeneratePreviewEvents(bool all);
  // -1 selects the "All" channel.
  void SelectChannel(int channel);
  bool CreateAllChannel();

  HistGraph<T>* GetHistGraph() const { return _hist_graph; }
  VariableMinMaxCtrl<T>* GetInputCtrl() const { return _input_ctrl; }
  VariableMinMaxCtrl<unsigned char>* GetOutputCtrl() const { return _output_ctrl; }

 private:
  void OnChannel(wxCommandEvent& event);
  void OnPreview(wxCommandEvent& event);
  void OnReset(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnMinMaxChange(pld_MinMaxCtrlEvent& event);
  void SendPreview(const Params& p, int channel);
  bool AllSelected() const;

  HistGraph<T>* _hist_graph;
  const std::vector<Histogram<T>*>& _HistData_vector;
  std::vector<Params> _params_vector;
  wxChoice* _hist_type_choice;
  wxChoice* _channel_choice;
  wxCheckBox* _preview_checkbox;
  VariableMinMaxCtrl<T>* _input_ctrl;
  VariableMinMaxCtrl<unsigned char>* _output_ctrl;
  std::unique_ptr<Params> All_params;
  std::unique_ptr<Histogram<T>> All_histdata;
};

extern template class LevelsWidget<unsigned char, unsigned char>;
extern template class LevelsWidget<unsigned short, unsigned char>;
extern template class LevelsWidget<int, unsigned char>;
extern template class LevelsWidget<float, unsigned char>;

}  // namespace pld
