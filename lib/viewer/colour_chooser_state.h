#pragma once
// The colour chooser's state (custom colours, full mode) shared by every viewer frame of the
// process: a Preferences dialog confirmed with OK hands it on to the next one. Never stored.
#include <wx/defs.h>

class WXDLLIMPEXP_FWD_CORE wxColourData;

namespace pld {

wxColourData& ColourChooserState();

}  // namespace pld
