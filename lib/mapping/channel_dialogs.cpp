/*
 * Runs the modal levels, thresholding and bit-depth dialogs over a set of channel mappings and
 * writes what the user accepted back into them. EditLevels and EditThresholds share one template:
 * it copies each channel's sub-histogram, stored record and range into the dialog and, on OK,
 * stores the edited records through a member pointer. AskBitDepth asks for one depth and sets
 * every channel's range maximum from it. The functions are instantiated for unsigned char,
 * unsigned short, int and float.
 */
#include "mapping/channel_dialogs.h"

#include <wx/numdlg.h>

#include <algorithm>
#include <limits>

#include "controls/dlg_levels.h"
#include "controls/dlg_thres.h"

namespace pld {

namespace {

template <class Dialog, class T, class Record>
bool Edit(wxWindow* parent, const std::vector<ChannelMapping<T>*>& channels, const wxArrayString& names,
          const wxString& title, Record ChannelMapping<T>::*stored) {
  // The dialog refers to the histograms while it exists, so they are declared before it.
  std::vector<Histogram<T>> subs;
  // records and limits run parallel to channels: entry i belongs to channels[i], as do the
  // histogram pointers built below.
  std::vector<Record> records;
  std::vector<RangeLimits<T>> limits;
  for (const ChannelMapping<T>* c : channels) {
    subs.push_back(c->SubHistogram());
    records.push_back(c->*stored);
    limits.push_back({c->rangeMin, c->rangeMax});
  }
  std::vector<Histogram<T>*> histograms;
  for (Histogram<T>& h : subs) histograms.push_back(&h);
  std::vector<Record> edited;
  {
    Dialog dlg(parent, wxID_ANY, histograms, records, names, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxCLIP_CHILDREN, limits);
    if (dlg.ShowModal() != wxID_OK) return false;
    dlg.GetParams(edited);
  }
  // If the dialog returned fewer records than there are channels, nothing changes.
  if (edited.size() < channels.size()) return false;
  for (size_t i = 0; i < channels.size(); ++i) channels[i]->*stored = edited[i];
  return true;
}

}  // namespace

template <class T>
bool EditLevels(wxWindow* parent, const std::vector<ChannelMapping<T>*>& channels, const wxArrayString& names) {
  return Edit<LevelsWidget<T, unsigned char>>(parent, channels, names, "Adjust Levels", &ChannelMapping<T>::levels);
}

template <class T>
bool EditThresholds(wxWindow* parent, const std::vector<ChannelMapping<T>*>& channels, const wxArrayString& names) {
  return Edit<ThresholdingDialog<T>>(parent, channels, names, "Adjust Thresholds", &ChannelMapping<T>::thresholds);
}

template <class T>
bool AskBitDepth(wxWindow* parent, const std::vector<ChannelMapping<T>*>& channels) {
  bool any = false;
  T smallestMax = std::numeric_limits<T>::max(), smallestLast = std::numeric_limits<T>::max();
  for (const ChannelMapping<T>* c : channels) {
    smallestMax = std::min(smallestMax, c->rangeMax);
    // The range maximum counts for every channel, but the last histogram centre counts only for
    // channels whose histogram is not empty; if no channel has a histogram, nothing is asked.
    if (c->GetHistogram().empty()) continue;
    smallestLast = std::min(smallestLast, c->GetHistogram().GetRightCenter());
    any = true;
  }
  if (!any) return false;
  const int maximum = SignificantBits(smallestLast);
  const int current = std::min(SignificantBits(smallestMax), maximum);
  const long n =
      wxGetNumberFromUser("Set image bit depth", "Bit depth = ", "Image Bit Depth", current, 1, maximum, parent);
  if (n == -1 || n == current) return false;
  // Example: n = 10 gives a top of 1023, so a channel with the range 1100 .. 4095 becomes 0 ..
  // 1023.
  const T top = AllOnes<T>(n);
  for (ChannelMapping<T>* c : channels) {
    c->rangeMax = top;
    if (c->rangeMin > top) c->rangeMin = T();  // no inverted range
  }
  return true;
}

#define PLD_INSTANTIATE_CHANNEL_DIALOGS(T)                                                                  \
  template bool EditLevels<T>(wxWindow*, const std::vector<ChannelMapping<T>*>&, const wxArrayString&);     \
  template bool EditThresholds<T>(wxWindow*, const std::vector<ChannelMapping<T>*>&, const wxArrayString&); \
  template bool AskBitDepth<T>(wxWindow*, const std::vector<ChannelMapping<T>*>&);
PLD_INSTANTIATE_CHANNEL_DIALOGS(unsigned char)
PLD_INSTANTIATE_CHANNEL_DIALOGS(unsigned short)
PLD_INSTANTIATE_CHANNEL_DIALOGS(int)
PLD_INSTANTIATE_CHANNEL_DIALOGS(float)
#undef PLD_INSTANTIATE_CHANNEL_DIALOGS

}  // namespace pld
