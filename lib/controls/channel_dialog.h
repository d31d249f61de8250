#pragma once
// What the levels and thresholding dialogs share: per channel a histogram and a record, the
// channel choice with an "All" item where the channels' histograms are alike, the histogram type,
// live preview through events handed to the parent's event handler, Reset and OK. The dialogs
// add the controls that edit one record.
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

// A channel's displayed range. A stored record may sit on a range limit that lies beyond the
// histogram's end bin centres, so the fields accept the range whole besides those centres.
template <class T>
struct RangeLimits {
  T min;
  T max;
};

// Sets the graph's histogram type to the choice's selection and redraws it when it changed.
template <class T>
void OnHistogramType(HistGraph<T>* graph, wxCommandEvent& event);

template <class T, class Params>
class ChannelDialog : public wxDialog {
 public:
  // One record gives three copies of it; several give all of them in channel order.
  void GetParams(std::vector<Params>& out) const;

  void DoPreview();
  void GeneratePreviewEvents(bool all);
  // -1 selects the "All" channel.
  void SelectChannel(int channel);
  bool CreateAllChannel();

  HistGraph<T>* GetHistGraph() const { return _hist_graph; }

 protected:
  // histograms and params hold one entry per channel; the histograms are kept by reference, so
  // the caller keeps them alive while the dialog exists. Creates the histogram graph (10004).
  // limits: empty, or one range per channel that widens the fields' bounds.
  ChannelDialog(wxWindow* parent, wxWindowID id, const std::vector<Histogram<T>*>& histograms,
                const std::vector<Params>& params, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style, const std::vector<RangeLimits<T>>& limits);

  // After the layout: the channel names and "All", Preview checked, the first channel (or "All")
  // selected and previewed, the handlers bound.
  void Setup(const wxArrayString& names, int resetId);
  // Whether there is a first histogram with bins to edit.
  bool Usable() const;

  // The fields' bounds for a channel (-1: "All"): the histogram's first and last bin centre,
  // widened to the channel's range limits.
  RangeLimits<T> Bounds(int channel, const Histogram<T>& histogram) const;
  // Binds the dialog's controls to record over bounds with one position per bin of histogram.
  virtual void BindRecord(Params& record, const Histogram<T>& histogram, RangeLimits<T> bounds) = 0;
  // The controls back to their bound ranges (they write them into the record).
  virtual void ResetControls() = 0;
  // Validates the controls and writes them into the record; false keeps the dialog open.
  virtual bool AcceptControls() = 0;

  HistGraph<T>* _hist_graph;
  const std::vector<Histogram<T>*>& _HistData_vector;
  std::vector<Params> _params_vector;
  wxChoice* _hist_type_choice = nullptr;
  wxChoice* _channel_choice = nullptr;
  wxCheckBox* _preview_checkbox = nullptr;
  std::unique_ptr<Params> All_params;
  std::unique_ptr<Histogram<T>> All_histdata;
  std::vector<RangeLimits<T>> _limits;

 private:
  void OnChannel(wxCommandEvent& event);
  void OnPreview(wxCommandEvent& event);
  void OnReset(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void SendPreview(const Params& p, int channel);
  // Fields bound to a wider range may need more room; the dialog grows but never shrinks.
  void GrowToFit();
  bool AllSelected() const;
};

#define PLD_EXTERN_CHANNEL_DIALOG(T)                                       \
  extern template class ChannelDialog<T, TLevelsParams<T, unsigned char>>; \
  extern template class ChannelDialog<T, ThresParams<T>>;
PLD_EXTERN_CHANNEL_DIALOG(unsigned char)
PLD_EXTERN_CHANNEL_DIALOG(unsigned short)
PLD_EXTERN_CHANNEL_DIALOG(int)
PLD_EXTERN_CHANNEL_DIALOG(float)
#undef PLD_EXTERN_CHANNEL_DIALOG

}  // namespace pld
