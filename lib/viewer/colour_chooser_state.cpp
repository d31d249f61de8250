#include "viewer/colour_chooser_state.h"

#include <wx/colourdata.h>

namespace pld {

namespace {
// In the toolkit's default state from the moment the library is loaded.
wxColourData g_colourChooserState;
}  // namespace

wxColourData& ColourChooserState() { return g_colourChooserState; }

}  // namespace pld
