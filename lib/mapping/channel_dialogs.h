#pragma once
// The dialogs of a mapping module over its channels. Levels and thresholding: one sub-histogram
// and one stored record per channel go in; on OK the edited records replace the stored ones; the
// dialogs are modal children of parent and preview through its event handler.
#include <wx/arrstr.h>

#include <vector>

#include "base/channel_mapping.h"

class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {

// True when the user accepted the dialog; otherwise no record changed.
template <class T>
bool EditLevels(wxWindow* parent, const std::vector<ChannelMapping<T>*>& channels, const wxArrayString& names);
template <class T>
bool EditThresholds(wxWindow* parent, const std::vector<ChannelMapping<T>*>& channels, const wxArrayString& names);

// Asks for the image's real bit depth, from 1 to that of the smallest last histogram centre,
// starting at that of the smallest range maximum. A new depth n sets every range maximum to
// 2^n - 1 (a range minimum above it to 0) and gives true; Cancel or the same depth false.
template <class T>
bool AskBitDepth(wxWindow* parent, const std::vector<ChannelMapping<T>*>& channels);

}  // namespace pld
