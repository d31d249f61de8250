#pragma once
// "Gallery parameters": the slices of the gallery, its grid and spacing; the caller attaches
// the sequence block's panel. The controls are read by id whenever needed.
#include <wx/dialog.h>

class WXDLLIMPEXP_FWD_CORE wxScrolledWindow;

namespace pld {

class GalleryDialog : public wxDialog {
 public:
  GalleryDialog(wxWindow* parent, int sliceCount);
  ~GalleryDialog() override;

  int GetStartingSlice() const;
  int GetEndingSlice() const;
  int GetStep() const;
  bool GetFixedRows() const;
  int GetRowColumnCount() const;
  int GetSpacing() const;

  // Runs after the sequence block's check; refuses a starting slice above the ending one.
  void OnOK(wxCommandEvent& event);

  // Sizes the dialog to lie within area (a display's work area): where its parameters are higher
  // than the room, they scroll, and the buttons stay in view below them. The constructor fits it
  // to the work area of the parent's display.
  void FitWithin(const wxRect& area);

 private:
  int SpinValue(int id) const;

  wxScrolledWindow* m_parameters;
};

}  // namespace pld
