#include "viewer/export/gallery_dialog.h"

#include "wdr/export_wdr.h"

#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

namespace pld {

GalleryDialog::GalleryDialog(wxWindow* parent, int sliceCount) : wxDialog(parent, wxID_ANY, "Gallery parameters") {
  Bind(wxEVT_BUTTON, &GalleryDialog::OnOK, this, wxID_OK);
  GalleryFunc(this, true, true);
  static_cast<wxStaticText*>(FindWindow(ID_GALLERY_COUNT_LABEL))
      ->SetLabel(wxString::Format("Slice count: %d", sliceCount));
  const int top = std::max(sliceCount - 1, 0);
  static_cast<wxSpinCtrl*>(FindWindow(ID_GALLERY_FIRST))->SetRange(0, top);
  static_cast<wxSpinCtrl*>(FindWindow(ID_GALLERY_LAST))->SetRange(0, top);
  // A step of 0 never reaches the gallery, even for a single slice.
  static_cast<wxSpinCtrl*>(FindWindow(ID_GALLERY_STEP))->SetRange(1, std::max(top, 1));
  Layout();
  GetSizer()->SetSizeHints(this);
}

GalleryDialog::~GalleryDialog() = default;

int GalleryDialog::SpinValue(int id) const { return static_cast<wxSpinCtrl*>(FindWindow(id))->GetValue(); }

int GalleryDialog::GetStartingSlice() const { return SpinValue(ID_GALLERY_FIRST); }
int GalleryDialog::GetEndingSlice() const { return SpinValue(ID_GALLERY_LAST); }
int GalleryDialog::GetStep() const { return SpinValue(ID_GALLERY_STEP); }
int GalleryDialog::GetRowColumnCount() const { return SpinValue(ID_GALLERY_COUNT); }
int GalleryDialog::GetSpacing() const { return SpinValue(ID_GALLERY_SPACING); }

bool GalleryDialog::GetFixedRows() const {
  return static_cast<wxRadioButton*>(FindWindow(ID_GALLERY_ROWS))->GetValue();
}

void GalleryDialog::OnOK(wxCommandEvent&) {
  if (GetStartingSlice() > GetEndingSlice()) {
    wxMessageBox("'Starting slice' must be less or equal to 'Ending slice'", "Bad input", wxOK | wxICON_EXCLAMATION,
                 this);
    return;
  }
  EndModal(wxID_OK);
}

}  // namespace pld
