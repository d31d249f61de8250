/*
 * Installs a char hook that turns an unmodified Enter into a click on the OK button, unless the
 * focused control or any parent below the dialog uses Enter itself.
 */
#include "controls/dialog_keys.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

namespace pld {

namespace {

// Buttons, trees, and text fields that process Enter or span several lines keep the key.
bool UsesEnter(const wxWindow* w) {
  if (dynamic_cast<const wxAnyButton*>(w) || dynamic_cast<const wxTreeCtrl*>(w)) return true;
  if (const auto* text = dynamic_cast<const wxTextCtrl*>(w))
    return text->HasFlag(wxTE_PROCESS_ENTER) || text->IsMultiLine();
  return false;
}

}  // namespace

void pld_ConfirmWithEnter(wxDialog* dialog) {
  auto* ok = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
  if (!ok) return;
  ok->SetDefault();
  dialog->Bind(wxEVT_CHAR_HOOK, [dialog, ok](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Other keys, and Enter pressed with any modifier, pass on untouched.
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.HasAnyModifiers()) {
      event.Skip();
      return;
    }
    // The focused control, or one it is a part of, may use Enter itself.
    for (const wxWindow* w = wxWindow::FindFocus(); w && w != dialog; w = w->GetParent()) {
      if (UsesEnter(w)) {
        event.Skip();
        return;
      }
    }
    // While OK is disabled, Enter is swallowed.
    if (!ok->IsEnabled()) return;
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(ok);
    // The click goes through OK's own handlers, so the dialog's OK handling, such as validation,
    // still runs.
    ok->ProcessWindowEvent(click);
  });
}

}  // namespace pld
