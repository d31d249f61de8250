#pragma once
// Enter confirms a dialog wherever the keyboard is in it: OK becomes the default button, and Enter
// (main or keypad) presses it, so that the dialog's own OK handling validates the fields first.
// Controls that use Enter themselves keep it: a button presses itself, a text field made to act on
// Enter (a value field that applies, a search field) acts, a multi-line text breaks the line, and
// a tree opens or activates its item. Escape keeps the toolkit's meaning: Cancel.
#include "model/export.h"
#include <wx/defs.h>

class WXDLLIMPEXP_FWD_CORE wxDialog;

namespace pld {

// Does nothing for a dialog without a wxID_OK button.
PLD_EXPORT void pld_ConfirmWithEnter(wxDialog* dialog);

}  // namespace pld
