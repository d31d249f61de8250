#pragma once
// The thresholding dialog: per channel an interval [low, high] over the channel's histogram.
// Every change is previewed through pld_ThresholdingEvent records handed to the parent's event
// handler; the caller reads the edited records with GetParams after OK.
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

template <class T>
class ThresholdingDialog : public wxDialog {
 public:
  using Params = ThresParams<T>;

  // histograms, params and channel names hold one entry per channel; the histograms are kept by
  // reference.
  ThresholdingDialog(wxWindow* parent, wxWindowID id, const std::vector<Histogram<T>*>& histograms,
                     const std::vector<Params>& params, const wxArrayString& channelNames, const wxString& title,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxCLIP_CHILDREN);
  ~ThresholdingDialog() override;

  // One record gives three copies of it; several give all of them in channel order.
  void GetParams(std::vector<Params>& out) const;

  void DoPreview();
  void GeneratePreviewEvents(bool all);
  // -1 selects the "All" channel.
  void SelectChannel(int channel);
  bool CreateAllChannel();

  HistGraph<T>* GetHistGraph() const { return _hist_graph; }
  VariableMinMaxCtrl<T>* GetMinMaxCtrl() const { return _minmax_ctrl; }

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
  VariableMinMaxCtrl<T>* _minmax_ctrl;
  std::unique_ptr<Params> All_params;
  std::unique_ptr<Histogram<T>> All_histdata;
};

extern template class ThresholdingDialog<unsigned char>;
extern template class ThresholdingDialog<unsigned short>;
extern template class ThresholdingDialog<int>;
extern template class ThresholdingDialog<float>;

}  // namespace pld
