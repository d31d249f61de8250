/*
 * Shows the projection and border choice for a saved view. The border passes in and out through
 * the caller's pointer, and GetProjection maps the chosen radio item to a mask.
 */
#include "viewer/export/decoration_dialog.h"

#include "wdr/export_wdr.h"

#include <wx/radiobox.h>
#include <wx/spinctrl.h>

namespace pld {

DecorationDialog::DecorationDialog(wxWindow* parent, long* borderWidth)
    : wxDialog(parent, wxID_ANY, "Save view"), m_borderWidth(borderWidth) {
  // DecorationFunc creates the controls, so the FindWindow lookups must follow it.
  DecorationFunc(this, true, true);
  m_border = static_cast<wxSpinCtrl*>(FindWindow(ID_VIEW_BORDER));
  m_projection = static_cast<wxRadioBox*>(FindWindow(ID_VIEW_PROJECTION));
  if (m_borderWidth) m_border->SetValue(static_cast<int>(*m_borderWidth));
  m_projection->SetSelection(3);
}

DecorationDialog::~DecorationDialog() = default;

pld_ProjectionType DecorationDialog::GetProjection() const {
  static const pld_ProjectionType kMasks[] = {pld_PROJECTION_XY, pld_PROJECTION_XZ, pld_PROJECTION_YZ,
                                              pld_PROJECTION_ALL};
  const int i = m_projection->GetSelection();
  // A selection outside 0 to 3, such as no selection, gives all projections.
  return i >= 0 && i < 4 ? kMasks[i] : pld_PROJECTION_ALL;
}

bool DecorationDialog::TransferDataFromWindow() {
  if (m_borderWidth) *m_borderWidth = m_border->GetValue();
  return wxDialog::TransferDataFromWindow();
}

}  // namespace pld
