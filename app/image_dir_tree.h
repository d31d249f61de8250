#pragma once
// The open-files dialog's directory tree: a wxGenericDirCtrl whose filters match file names
// without regard to case, so "*.tif" shows a.tif, b.TIF and c.Tif alike.
#include <wx/defs.h>  // before dirctrl.h, which tests wxUSE_DIRDLG
#include <wx/dirctrl.h>

namespace pld {

class ImageDirTree : public wxGenericDirCtrl {
 public:
  using wxGenericDirCtrl::wxGenericDirCtrl;

 protected:
  // The toolkit lists the folders; the files of the current filter are listed here, in one
  // pass over the folder whatever the number of patterns.
  void ExpandDir(wxTreeItemId parentId) override;
};

// Whether name matches one of the ';'-separated wildcards, ignoring case.
bool MatchesAnyNoCase(const wxString& name, const wxString& patterns);

}  // namespace pld
