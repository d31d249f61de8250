#include "image_dir_tree.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/treectrl.h>

namespace pld {

bool MatchesAnyNoCase(const wxString& name, const wxString& patterns) {
  const wxString lower = name.Lower();
  wxStringTokenizer tokens(patterns.Lower(), ";");
  while (tokens.HasMoreTokens())
    if (wxMatchWild(tokens.GetNextToken(), lower, false)) return true;
  return false;
}

void ImageDirTree::ExpandDir(wxTreeItemId parentId) {
  wxTreeCtrl* tree = GetTreeCtrl();
  auto* data = dynamic_cast<wxDirItemData*>(tree->GetItemData(parentId));
  // The root lists sections, not files; an item filled before stays as it is.
  const bool listFiles = data && !data->m_isExpanded && parentId != GetRootId() && !HasFlag(wxDIRCTRL_DIR_ONLY);
  if (!listFiles) {
    wxGenericDirCtrl::ExpandDir(parentId);
    return;
  }
  // The folders from the toolkit, the files with its case-sensitive patterns left out. The
  // toolkit then marks a folder without sub-folders as childless, which a collapse would make
  // final: the item loses its expander once its files are gone.
  ToggleWindowStyle(wxDIRCTRL_DIR_ONLY);
  wxGenericDirCtrl::ExpandDir(parentId);
  ToggleWindowStyle(wxDIRCTRL_DIR_ONLY);

  wxString patterns, description;
  if (!ExtractWildcard(GetFilter(), GetFilterIndex(), patterns, description)) patterns = "*";
  const wxString folder = data->m_path;
  wxArrayString names;
  {
    wxLogNull quiet;  // an unreadable folder simply shows no files
    wxDir dir(folder);
    wxString name;
    if (dir.IsOpened() && dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | (GetShowHidden() ? wxDIR_HIDDEN : 0))) {
      do {
        if (MatchesAnyNoCase(name, patterns)) names.Add(name);
      } while (dir.GetNext(&name));
    }
  }
  names.Sort([](const wxString& a, const wxString& b) { return a.CmpNoCase(b); });
  for (const wxString& name : names) {
    const int icon = name.Find('.') == wxNOT_FOUND ? int(wxFileIconsTable::file)
                                                   : wxTheFileIconsTable->GetIconID(name.AfterLast('.'));
    AppendItem(parentId, name, icon, -1, new wxDirItemData(wxFileName(folder, name).GetFullPath(), name, false));
  }
  if (!names.empty()) tree->SetItemHasChildren(parentId, true);
}

}  // namespace pld
