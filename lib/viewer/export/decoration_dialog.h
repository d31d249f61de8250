#pragma once
// "Save view": which projection windows go into the saved picture and the border between them;
// the caller attaches the sequence block's panel.
#include "controls/canvas_settings.h"

#include <wx/dialog.h>

class wxRadioBox;
class wxSpinCtrl;

namespace pld {

class DecorationDialog : public wxDialog {
 public:
  // borderWidth receives the border shown in the dialog when its data are transferred.
  DecorationDialog(wxWindow* parent, long* borderWidth);
  ~DecorationDialog() override;

  // XY 1, XZ 2, YZ 4 or all 7, from the chosen item.
  pld_ProjectionType GetProjection() const;
  // A spin control is no text entry for a validator: its value is copied here.
  bool TransferDataFromWindow() override;

 private:
  wxSpinCtrl* m_border;
  wxRadioBox* m_projection;
  long* m_borderWidth;
};

}  // namespace pld
