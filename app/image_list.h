#pragma once
// The open-files dialog's Image list as plain rows: path shortening, groups, the selection tools
// and every reordering the dialog offers, with no window involved. The dialog copies its list
// control into rows, runs one of these and shows the rows again.
#include <qub/voxel_type.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace pld {

struct ImageListRow {
  wxString file;  // full path
  bool selected = false;
};
using ImageListRows = std::vector<ImageListRow>;

// Component labels of the six group modes: entry m holds one label per file of a group.
class GroupModeLabels {
 public:
  GroupModeLabels();
  // Mode m's labels; an unknown mode has the labels of mode 0.
  const wxArrayString& operator[](int mode) const;
  size_t GroupSize(int mode) const { return (*this)[mode].size(); }
  static constexpr int kCount = 6;

 private:
  std::vector<wxArrayString> m_labels;
};

// Group modes that the program opens.
enum : int { GROUP_SCALAR = 0, GROUP_SCALAR_OVERLAY = 1 };

// The last separators + 1 components of path, joined by '/'; the whole path when it has fewer
// separators than that.
wxString ShortenPath(const wxString& path, int separators);
// "1. IMG", "1. MASK", "2. IMG", ... for row index in groups of labels.size().
wxString GroupTypeText(size_t index, const wxArrayString& labels);
// Groups alternate, starting with a tinted one.
bool IsTintedRow(size_t index, size_t groupSize);

ImageListRows RowsOf(const wxArrayString& files);
wxArrayString FilesOf(const ImageListRows& rows);
bool AnySelected(const ImageListRows& rows);
// What the tools work on: the selected rows, or every row when none is selected.
std::vector<size_t> WorkingRows(const ImageListRows& rows);

enum class MatchOutcome { Selected, NotCompiled, GaveUp };
// Selects exactly the rows whose shortened path the expression matches somewhere (an empty
// expression matches every row). Nothing changes when the expression does not compile, when the
// engine gives up on a row, or when the rows together take longer than budget.
// firstMatch: -1 when none matched.
MatchOutcome SelectMatching(ImageListRows& rows, const wxString& expression, int separators, int* firstMatch = nullptr,
                            std::chrono::milliseconds budget = std::chrono::milliseconds(1000));
void InvertSelection(ImageListRows& rows);
void ClearSelection(ImageListRows& rows);

// Sorts the working rows' files by their shortened path, ascending by character code and
// stable; the other rows and every row's selection stay where they are.
void SortRows(ImageListRows& rows, int separators);

// Puts the selected files at component position p (0, 1, 2) of consecutive groups of
// groupSize, the others filling the remaining places in their order; selected files left over
// end the list. Only those stay selected. False (nothing done) without a selection or when
// groups are too small for p.
bool MoveToPosition(ImageListRows& rows, size_t p, size_t groupSize);

// Moves every selected row (or, with wholeGroup, every group holding a selected row) one row
// (one group) up or down; a selection at the edge blocks the move. With wholeGroup the
// selection first widens to whole groups. Returns the row that received the first moved file,
// or -1 when nothing moved.
int MoveRows(ImageListRows& rows, bool up, size_t groupSize, bool wholeGroup);

// False when nothing was selected.
bool RemoveSelected(ImageListRows& rows);

// A message box of the OK checks.
struct RequestMessage {
  wxString text;
  wxString title;
};
// The messages OK shows, in order; the request is accepted when there are none.
std::vector<RequestMessage> CheckOpenRequest(size_t files, int groupMode, size_t groupSize, bool resampleOrSwap);

// The files of one viewer window; overlays is empty or pairs with images. The voxel type the
// images were read as, once a viewer holds them (binary data as VT_BINARY).
struct WindowFiles {
  wxArrayString images;
  wxArrayString overlays;
  qub::ImgVoxelType imageType = qub::VT_UNKNOWN;
};
// Walks an accepted Image list into windows: groups of one image, or of an image and its label
// file in "Scalar + overlay"; one window for all groups as a time sequence, or one per group.
// A trailing incomplete group opens nothing.
std::vector<WindowFiles> GroupIntoWindows(const wxArrayString& files, int groupMode, bool windowPerGroup);

}  // namespace pld
