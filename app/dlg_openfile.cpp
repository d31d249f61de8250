/*
 * Builds the open-files dialog from a generated layout, finds its controls by id, and keeps
 * imageList in step with the list control. Each handler reads the rows with Rows(), which pairs
 * the paths with the control's selection, changes them with a function of image_list.h, then
 * redraws either everything with ShowRows, which also writes imageList back, or only the selection
 * with ShowSelection. OK runs CheckOpenRequest and closes only when nothing is refused; the
 * downsampling factors are edited in a second dialog whose validators write to xFactor, yFactor
 * and zFactor.
 */
#include "dlg_openfile.h"

#include <qub/exceptions.h>
#include <wx/checkbox.h>
#include <wx/dirctrl.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "controls/dialog_keys.h"
#include "controls/validators.h"
#include "wdr/dlg_openfile_wdr.h"

namespace pld {

namespace {

const wxColour kTinted(200, 255, 255);

// Throws when the id is missing or the control has another type, so the constructor fails instead
// of leaving a null member.
template <class W>
W* Find(wxWindow* in, int id, const char* failure) {
  auto* w = dynamic_cast<W*>(in->FindWindow(id));
  if (!w) throw qub::InternalException(failure);
  return w;
}

// The folder the tree opens at: that of the first existing file the dialog was started with,
// else the last path itself when it is a folder, or the folder of the file it names. So the
// tree stays where the user left it instead of climbing one folder with every dialog.
wxString StartFolder(const wxString& lastPath, const wxArrayString* files) {
  if (files) {
    for (const wxString& f : *files) {
      wxFileName name(f);
      // A start file that does not exist, or cannot be made absolute, is skipped: for
      // {"/gone.tif", "rel/a.tif"} the tree opens at the current directory's "rel" folder.
      if (!wxFileExists(f) || !name.MakeAbsolute()) continue;
      return name.GetPath();
    }
  }
  if (lastPath.empty()) return wxGetCwd();
  if (wxDirExists(lastPath)) return lastPath;
  const wxString folder = wxFileName(lastPath).GetPath();
  // A last path whose file was deleted still opens at its folder when that folder exists;
  // otherwise at the working directory.
  return !folder.empty() && wxDirExists(folder) ? folder : wxGetCwd();
}

void ResetTree(wxGenericDirCtrl* tree, const wxString& folder) {
  // Clearing the selection keeps the Add button disabled until the user picks files in the new
  // folder.
  tree->UnselectAll();
  tree->CollapseTree();
  tree->ExpandPath(folder);
}

bool IsReadableFile(const wxString& path) {
  if (wxFileExists(path) && wxIsReadable(path)) return true;
  wxLogWarning("File not readable: %s", path);
  return false;
}

}  // namespace

OpenFileDialog::OpenFileDialog(wxWindow* parent, const wxString* lastPath, const wxArrayString* files)
    : wxDialog(parent, wxID_ANY, "Open files...", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_samplingDialog(this, wxID_ANY, "Downsampling rates", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  // The layout must be built first: every Find below searches the controls it creates.
  OpenSequenceFunc(this, true, true);
  pld_ConfirmWithEnter(this);

  const char* const missing = "OpenDialog: Couldn't retrieve handlers to some control...";
  dirTree = Find<wxGenericDirCtrl>(this, ID_OPEN_DIR_TREE, missing);
  separatorSpin = Find<wxSpinCtrl>(this, ID_OPEN_SEPARATORS, missing);
  fileList = Find<wxListCtrl>(this, ID_OPEN_LIST, missing);
  expressionField = Find<wxTextCtrl>(this, ID_OPEN_EXPRESSION, missing);
  wholeGroupBox = Find<wxCheckBox>(this, ID_OPEN_WHOLE_GROUP, missing);
  countText = Find<wxStaticText>(this, ID_OPEN_COUNT, missing);
  groupModeBox = Find<wxRadioBox>(this, ID_OPEN_GROUP_MODE, missing);
  swapBox = Find<wxCheckBox>(this, ID_OPEN_SWAP, missing);
  ownWindowBox = Find<wxCheckBox>(this, ID_OPEN_OWN_WINDOW, missing);

  ResetTree(dirTree, StartFolder(lastPath ? *lastPath : wxString(), files));

  fileList->InsertColumn(0, "Type", wxLIST_FORMAT_LEFT, 80);
  // The second column takes the list width minus 85 (80 for Type plus a margin), at least 10: a
  // 400-pixel list gives 315.
  fileList->InsertColumn(1, "Image files", wxLIST_FORMAT_RIGHT, std::max(fileList->GetSize().GetWidth() - 85, 10));

  DownsampleDialogFunc(&m_samplingDialog, true, true);
  pld_ConfirmWithEnter(&m_samplingDialog);
  xFactor = yFactor = zFactor = 1.0f;
  const char* const noField = "OpenDialog: Couldn't retrieve handlers to the sampling control...";
  // Pairs each text field with the factor its validator writes, so one loop sets up all three.
  const struct {
    int id;
    float* factor;
  } fields[] = {{ID_SAMPLING_X, &xFactor}, {ID_SAMPLING_Y, &yFactor}, {ID_SAMPLING_Z, &zFactor}};
  for (const auto& f : fields)
    Find<wxTextCtrl>(&m_samplingDialog, f.id, noField)
        ->SetValidator(RealValidator<float>(*f.factor, 1.0f, 1000000.0f, true, true, wxEmptyString));

  // Unreadable start files are warned about by IsReadableFile and left out of the list.
  if (files) {
    for (const wxString& f : *files)
      if (IsReadableFile(f)) imageList.Add(f);
  }
  // The control is still empty, so Rows keeps its default selection, which false then clears.
  RefreshList(false);

  Bind(wxEVT_DIRCTRL_FILEACTIVATED, &OpenFileDialog::OnAddFiles, this, ID_OPEN_DIR_TREE);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnAddFiles, this, ID_OPEN_ADD);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnChangeDir, this, ID_OPEN_CHANGE_DIR);
  Bind(wxEVT_SPINCTRL, &OpenFileDialog::OnRefreshList, this, ID_OPEN_SEPARATORS);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnSelectRegex, this, ID_OPEN_SELECT);
  Bind(wxEVT_TEXT_ENTER, &OpenFileDialog::OnSelectRegex, this, ID_OPEN_EXPRESSION);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnInvert, this, ID_OPEN_INVERT);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnDeselect, this, ID_OPEN_DESELECT);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnSort, this, ID_OPEN_SORT);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnMoveToFirst, this, ID_OPEN_MOVE_FIRST);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnMoveToSecond, this, ID_OPEN_MOVE_SECOND);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnMoveToThird, this, ID_OPEN_MOVE_THIRD);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnMoveUp, this, ID_OPEN_MOVE_UP);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnMoveDown, this, ID_OPEN_MOVE_DOWN);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnRemove, this, ID_OPEN_REMOVE);
  Bind(wxEVT_RADIOBOX, &OpenFileDialog::OnRefreshList, this, ID_OPEN_GROUP_MODE);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnSamplingOptions, this, ID_OPEN_SAMPLING);
  // One handler for every id from ID_OPEN_DIR_TREE to ID_OPEN_SAMPLING; an id handled in
  // OnUpdateUI must lie in that range.
  Bind(wxEVT_UPDATE_UI, &OpenFileDialog::OnUpdateUI, this, ID_OPEN_DIR_TREE, ID_OPEN_SAMPLING);
  Bind(wxEVT_BUTTON, &OpenFileDialog::OnOK, this, wxID_OK);
}

OpenFileDialog::~OpenFileDialog() = default;

void OpenFileDialog::StoreLastPath(wxString& path) const {
  if (!dirTree) return;
  const wxString selected = dirTree->GetPath();
  // An empty tree selection keeps the earlier path.
  if (!selected.empty()) path = selected;
}

int OpenFileDialog::GetGroupMode() const { return groupModeBox->GetSelection(); }

size_t OpenFileDialog::GetGroupSize() const { return m_labels.GroupSize(GetGroupMode()); }

int OpenFileDialog::Separators() const { return separatorSpin->GetValue(); }

ImageListRows OpenFileDialog::Rows() const {
  ImageListRows rows = RowsOf(imageList);
  // The selection is copied only while the control shows exactly these rows; after imageList has
  // changed size, the rows keep the defaults of RowsOf.
  if (static_cast<size_t>(fileList->GetItemCount()) == rows.size()) {
    for (size_t i = 0; i < rows.size(); ++i)
      rows[i].selected = fileList->GetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED) != 0;
  }
  return rows;
}

int OpenFileDialog::ShowRows(const ImageListRows& rows, bool keepScroll) {
  // Written back first, so that row i of the control and entry i of imageList always agree.
  imageList = FilesOf(rows);
  const wxArrayString& labels = m_labels[GetGroupMode()];
  const int separators = Separators();
  // Read before the rows are deleted, which resets the scroll position.
  const long top = fileList->GetTopItem();
  fileList->Hide();
  fileList->DeleteAllItems();
  long last = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    last = fileList->InsertItem(static_cast<long>(i), GroupTypeText(i, labels));
    fileList->SetItem(last, 1, ShortenPath(rows[i].file, separators));
    fileList->SetItemBackgroundColour(last, IsTintedRow(i, labels.size()) ? kTinted : *wxWHITE);
    if (rows[i].selected) fileList->SetItemState(last, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  // Brings the old top row into view, then the row one page below it, so the view returns near
  // where it was; both are clamped to [0, last]: with top 40, 20 rows per page and last 30, both
  // become 30.
  if (keepScroll && last >= 0) {
    fileList->EnsureVisible(std::min(std::max(top, 0L), last));
    fileList->EnsureVisible(std::min(std::max(top, 0L) + fileList->GetCountPerPage() - 1, last));
  }
  fileList->Show();
  // -1 when rows is empty, since last is never assigned.
  return static_cast<int>(last);
}

void OpenFileDialog::ShowSelection(const ImageListRows& rows) {
  // Changes only the selection state, so rows must match the control row for row.
  for (size_t i = 0; i < rows.size(); ++i)
    fileList->SetItemState(static_cast<long>(i), rows[i].selected ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

int OpenFileDialog::RefreshList(bool keep) {
  ImageListRows rows = Rows();
  // keep false clears the selection and lets ShowRows reset the scroll.
  if (!keep) ClearSelection(rows);
  return ShowRows(rows, keep);
}

void OpenFileDialog::AddFiles() {
  wxArrayString paths;
  dirTree->GetFilePaths(paths);
  // The new files are selected: with 5 rows before and 3 files added, rows 5 to 7 are.
  const size_t before = imageList.size();
  for (const wxString& p : paths)
    if (IsReadableFile(p)) imageList.Add(p);
  ImageListRows rows = RowsOf(imageList);
  for (size_t i = before; i < rows.size(); ++i) rows[i].selected = true;
  const int last = ShowRows(rows, false);
  // Scrolls to the last added row, since ShowRows was told not to keep the old view.
  if (last >= 0) fileList->EnsureVisible(last);
}

void OpenFileDialog::MoveToPosition(size_t p) {
  ImageListRows rows = Rows();
  // The list is redrawn only when the move changed something.
  if (pld::MoveToPosition(rows, p, GetGroupSize())) ShowRows(rows, false);
}

void OpenFileDialog::MoveItems(bool up) {
  ImageListRows rows = Rows();
  if (!AnySelected(rows)) return;
  // Moves single rows or, with the box checked, whole groups; returns the first moved row, or -1.
  const int first = MoveRows(rows, up, GetGroupSize(), wholeGroupBox->GetValue());
  ShowRows(rows, true);
  if (first >= 0) fileList->EnsureVisible(first);
}

void OpenFileDialog::OnAddFiles(wxCommandEvent&) { AddFiles(); }

void OpenFileDialog::OnChangeDir(wxCommandEvent&) {
  // Without a start folder the toolkit starts on its list of recent files, where no folder can
  // be typed: the working directory, where the tree starts too.
  wxDirDialog choose(this, "Choose folder to look for images", wxGetCwd(), wxDD_CHANGE_DIR | wxDD_DIR_MUST_EXIST);
  // wxDD_CHANGE_DIR also makes the choice the working directory, so the next change starts there
  // too.
  if (choose.ShowModal() == wxID_OK) ResetTree(dirTree, choose.GetPath());
}

void OpenFileDialog::OnRefreshList(wxCommandEvent&) { RefreshList(true); }

void OpenFileDialog::OnSelectRegex(wxCommandEvent&) {
  ImageListRows rows = Rows();
  int first = -1;
  // first receives the first matching row, for scrolling.
  switch (SelectMatching(rows, expressionField->GetValue(), Separators(), &first)) {
    case MatchOutcome::NotCompiled:
      wxMessageBox(
          "Could not parse search string as a standard regular expression.\n"
          "Keeping current selection in the Image list.",
          "Incorrect search regular expression", wxOK | wxICON_EXCLAMATION, this);
      // Returning before ShowSelection leaves the control's selection as it was.
      return;
    case MatchOutcome::GaveUp:
      wxMessageBox(
          "Matching the search string against the Image list took too long.\n"
          "Keeping current selection in the Image list.",
          "Search took too long", wxOK | wxICON_EXCLAMATION, this);
      return;
    case MatchOutcome::Selected:
      break;
  }
  ShowSelection(rows);
  if (first >= 0) fileList->EnsureVisible(first);
}

void OpenFileDialog::OnInvert(wxCommandEvent&) {
  ImageListRows rows = Rows();
  InvertSelection(rows);
  ShowSelection(rows);
}

void OpenFileDialog::OnDeselect(wxCommandEvent&) {
  ImageListRows rows = Rows();
  ClearSelection(rows);
  ShowSelection(rows);
}

void OpenFileDialog::OnSort(wxCommandEvent&) {
  ImageListRows rows = Rows();
  // The number of separators set in the spin control is passed on to the sort as well as to the
  // path display.
  SortRows(rows, Separators());
  ShowRows(rows, true);
}

// Positions 0 to 2 lie within a group; OnUpdateUI enables the second only for groups of at least 2
// files and the third for groups of at least 3.
void OpenFileDialog::OnMoveToFirst(wxCommandEvent&) { MoveToPosition(0); }

void OpenFileDialog::OnMoveToSecond(wxCommandEvent&) { MoveToPosition(1); }

void OpenFileDialog::OnMoveToThird(wxCommandEvent&) { MoveToPosition(2); }

void OpenFileDialog::OnMoveUp(wxCommandEvent&) { MoveItems(true); }

void OpenFileDialog::OnMoveDown(wxCommandEvent&) { MoveItems(false); }

void OpenFileDialog::OnRemove(wxCommandEvent&) {
  ImageListRows rows = Rows();
  // Redrawn only when RemoveSelected reports that rows went.
  if (RemoveSelected(rows)) ShowRows(rows, false);
}

void OpenFileDialog::OnSamplingOptions(wxCommandEvent&) { m_samplingDialog.ShowModal(); }

void OpenFileDialog::OnUpdateUI(wxUpdateUIEvent& event) {
  // The label changes, and the dialog re-lays itself out, only when the count differs, not on
  // every update event.
  auto showCount = [this] {
    const wxString count = wxString::Format("%d", fileList->GetItemCount());
    if (countText->GetLabel() == count) return;
    countText->SetLabel(count);
    Layout();  // a longer number needs more room
  };
  switch (event.GetId()) {
    case ID_OPEN_ADD: {
      wxArrayString paths;
      dirTree->GetFilePaths(paths);
      // Add is enabled only while files are selected in the tree.
      event.Enable(!paths.empty());
      showCount();
      break;
    }
    case ID_OPEN_COUNT:
    case ID_OPEN_REMOVE:
      showCount();
      break;
    case ID_OPEN_MOVE_FIRST:
    case ID_OPEN_MOVE_SECOND:
      event.Enable(GetGroupSize() > 1);
      break;
    case ID_OPEN_MOVE_THIRD:
      event.Enable(GetGroupSize() > 2);
      break;
    default:
      break;
  }
}

void OpenFileDialog::OnOK(wxCommandEvent&) {
  // Any factor above 1, or the swap box, counts as a request to resample or swap.
  const bool resampleOrSwap = xFactor > 1.0f || yFactor > 1.0f || zFactor > 1.0f || swapBox->GetValue();
  const std::vector<RequestMessage> refused =
      CheckOpenRequest(static_cast<size_t>(fileList->GetItemCount()), GetGroupMode(), GetGroupSize(), resampleOrSwap);
  // Each refusal gets its own message box, and any refusal keeps the dialog open.
  for (const RequestMessage& m : refused) wxMessageBox(m.text, m.title, wxOK | wxICON_EXCLAMATION, this);
  if (refused.empty()) EndModal(wxID_OK);
}

}  // namespace pld
