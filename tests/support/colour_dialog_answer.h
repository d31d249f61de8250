#pragma once
// Answering the toolkit's colour chooser from a test hook. The GTK chooser reads its result back
// from the native widget once the hook has returned, so the answer goes into the widget too.
#include <wx/colordlg.h>
#include <wx/colourdata.h>

namespace pldtest {

inline void SetChosenColourData(wxColourDialog* dlg, const wxColourData& data) {
  struct Peek : wxColourDialog {
    using wxColourDialog::ColourDataToDialog;
  };
  dlg->GetColourData() = data;
  (dlg->*(&Peek::ColourDataToDialog))();
}

}  // namespace pldtest
