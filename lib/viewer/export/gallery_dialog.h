#pragma once
// "Gallery parameters": the slices of the gallery, its grid and spacing; the caller attaches
// the sequence block's panel. The controls are read by id whenever needed.
#include <wx/dialog.h>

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

 private:
  int SpinValue(int id) const;
};

}  // namespace pld
