#pragma once
// The open-files dialog: a directory tree, the Image list with tools to select, sort, reorder
// and remove files, and the group mode that says how consecutive files form one time point.
// The list operations themselves are the plain functions of image_list.h.
#include <wx/arrstr.h>
#include <wx/dialog.h>

#include "image_list.h"

class wxCheckBox;
class wxGenericDirCtrl;
class wxListCtrl;
class wxRadioBox;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;
class wxUpdateUIEvent;

namespace pld {

class OpenFileDialog : public wxDialog {
 public:
  // lastPath (read once, not kept) says where the tree opens; the readable ones of files (may
  // be null) start the Image list, the others are logged as warnings. Throws
  // qub::InternalException when the layout lacks a control.
  OpenFileDialog(wxWindow* parent, const wxString* lastPath, const wxArrayString* files);
  ~OpenFileDialog() override;

  // The path selected in the tree; left alone when nothing is selected there.
  void StoreLastPath(wxString& path) const;
  // Group mode index (GROUP_SCALAR, GROUP_SCALAR_OVERLAY, ...) and its files per group.
  int GetGroupMode() const;
  size_t GetGroupSize() const;
  wxDialog& GetSamplingDialog() { return m_samplingDialog; }

  // Read by the caller after OK.
  wxArrayString imageList;  // full paths in reading order; row i of the list shows entry i
  wxGenericDirCtrl* dirTree = nullptr;
  wxSpinCtrl* separatorSpin = nullptr;
  wxListCtrl* fileList = nullptr;
  wxStaticText* countText = nullptr;
  wxTextCtrl* expressionField = nullptr;
  wxCheckBox* wholeGroupBox = nullptr;
  wxRadioBox* groupModeBox = nullptr;
  wxCheckBox* ownWindowBox = nullptr;
  wxCheckBox* swapBox = nullptr;

  float xFactor = 1.0f;
  float yFactor = 1.0f;
  float zFactor = 1.0f;

 private:
  // The Image list with the list control's selection.
  ImageListRows Rows() const;
  // Takes rows as the Image list and rebuilds the list control from them (hidden meanwhile);
  // keepScroll restores the scroll position. Returns the last row, or -1 for an empty list.
  int ShowRows(const ImageListRows& rows, bool keepScroll);
  void ShowSelection(const ImageListRows& rows);
  int RefreshList(bool keep);
  void AddFiles();
  void MoveToPosition(size_t p);
  void MoveItems(bool up);
  int Separators() const;

  void OnAddFiles(wxCommandEvent& event);
  void OnChangeDir(wxCommandEvent& event);
  void OnRefreshList(wxCommandEvent& event);
  void OnSelectRegex(wxCommandEvent& event);
  void OnInvert(wxCommandEvent& event);
  void OnDeselect(wxCommandEvent& event);
  void OnSort(wxCommandEvent& event);
  void OnMoveToFirst(wxCommandEvent& event);
  void OnMoveToSecond(wxCommandEvent& event);
  void OnMoveToThird(wxCommandEvent& event);
  void OnMoveUp(wxCommandEvent& event);
  void OnMoveDown(wxCommandEvent& event);
  void OnRemove(wxCommandEvent& event);
  void OnSamplingOptions(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);
  void OnOK(wxCommandEvent& event);

  GroupModeLabels m_labels;
  // A child window held here: it goes before the base class destroys the remaining children.
  wxDialog m_samplingDialog;
};

}  // namespace pld
