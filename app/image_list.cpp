/*
 * Holds the Image list tools as plain functions over rows, plus the request checks and window
 * grouping used when the dialog is accepted. Selection, sorting and reordering share one rule:
 * AnySelected decides whether a tool acts on the selected rows or on all of them. ShortenPath
 * gives the text that both matching and sorting compare. SelectMatching and MoveRows compute their
 * results fully before writing them, so a failure or an edge case leaves the rows unchanged.
 */
#include "image_list.h"

#include <wx/log.h>
#include <wx/regex.h>

#include <algorithm>
#include <utility>

namespace pld {

GroupModeLabels::GroupModeLabels() {
  const std::vector<std::vector<const char*>> labels = {
      {"IMG"}, {"IMG", "MASK"}, {"REAL", "IMAG"}, {"REAL", "IMAG", "MASK"}, {"RED", "GREEN"}, {"RED", "GREEN", "BLUE"}};
  for (const auto& mode : labels) {
    wxArrayString a;
    for (const char* l : mode) a.Add(l);
    m_labels.push_back(a);
  }
}

const wxArrayString& GroupModeLabels::operator[](int mode) const {
  // Out-of-range modes fall back to mode 0, so mode 7 or -1 yields {"IMG"} and a group size of 1.
  return m_labels[mode >= 0 && mode < kCount ? mode : 0];
}

wxString ShortenPath(const wxString& path, int separators) {
  // Scanning from the end, the function stops at the (separators + 1)-th '/'. For "/a/b/c.tif"
  // with separators 1, keep is 2, so the result is "b/c.tif". A negative count acts as 0 and
  // leaves the file name alone.
  const size_t keep = static_cast<size_t>(std::max(separators, 0)) + 1;
  size_t found = 0;
  for (size_t pos = path.length(); pos-- > 0;) {
    if (path[pos] == '/' && ++found == keep) return path.Mid(pos + 1);
  }
  return path;
}

wxString GroupTypeText(size_t index, const wxArrayString& labels) {
  // Empty labels count as groups of one with a blank label. With labels IMG, MASK, index 3 gives
  // 3/2+1 = 2 and label 3%2 = 1, which reads "2. MASK".
  const size_t k = labels.empty() ? 1 : labels.size();
  return wxString::Format("%d. %s", static_cast<int>(index / k) + 1, labels.empty() ? wxString() : labels[index % k]);
}

// A group size of 0 acts as 1. With groupSize 2, rows 0 and 1 are tinted, rows 2 and 3 are not,
// and so on.
bool IsTintedRow(size_t index, size_t groupSize) { return (index / std::max<size_t>(groupSize, 1)) % 2 == 0; }

ImageListRows RowsOf(const wxArrayString& files) {
  ImageListRows rows;
  for (const wxString& f : files) rows.push_back({f, false});
  return rows;
}

wxArrayString FilesOf(const ImageListRows& rows) {
  wxArrayString files;
  for (const ImageListRow& r : rows) files.Add(r.file);
  return files;
}

bool AnySelected(const ImageListRows& rows) {
  return std::any_of(rows.begin(), rows.end(), [](const ImageListRow& r) { return r.selected; });
}

std::vector<size_t> WorkingRows(const ImageListRows& rows) {
  const bool all = !AnySelected(rows);
  std::vector<size_t> picked;
  for (size_t i = 0; i < rows.size(); ++i)
    if (all || rows[i].selected) picked.push_back(i);
  return picked;
}

namespace {

// The toolkit's engine backtracks, and on a pathological expression it gives up only after a
// second or so per row. A lower step limit makes it give up in milliseconds; an engine that does
// not know the limit syntax takes the expression as it stands (the time budget still holds).
const char kStepLimit[] = "(*LIMIT_MATCH=1000000)";

bool CompileQuietly(wxRegEx& re, const wxString& expression) {
  // The caller tells the user; the toolkit's own error record would pop up a second box.
  wxLogNull quiet;
  // The step-limit prefix is tried first; the bare expression is compiled only if that attempt
  // fails.
  return re.Compile(kStepLimit + expression) || re.Compile(expression);
}

// Takes the error records of a match that gives up, so that none reaches the user; the caller
// reports the give-up once.
class GiveUpRecords : public wxLog {
 public:
  // Becomes the active log target for its lifetime and puts the previous one back on destruction,
  // so it must live in a scope that ends before logging resumes elsewhere.
  GiveUpRecords() : m_previous(wxLog::SetActiveTarget(this)) {}
  ~GiveUpRecords() override { wxLog::SetActiveTarget(m_previous); }
  int errors = 0;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
    // Only records at error level or more severe are counted; warnings and information pass
    // unnoticed.
    if (level <= wxLOG_Error) ++errors;
  }

 private:
  wxLog* m_previous;
};

}  // namespace

MatchOutcome SelectMatching(ImageListRows& rows, const wxString& expression, int separators, int* firstMatch,
                            std::chrono::milliseconds budget) {
  if (firstMatch) *firstMatch = -1;
  wxRegEx re;
  if (!CompileQuietly(re, expression)) return MatchOutcome::NotCompiled;
  // Results are gathered here first, so an early give-up returns before any row's selection has
  // changed.
  std::vector<char> matched(rows.size(), 0);
  {
    GiveUpRecords records;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (size_t i = 0; i < rows.size(); ++i) {
      matched[i] = re.Matches(ShortenPath(rows[i].file, separators));
      // The deadline is checked only after each row finishes, so one slow row can run past the
      // budget before the loop stops.
      if (records.errors > 0 || std::chrono::steady_clock::now() >= deadline) return MatchOutcome::GaveUp;
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].selected = matched[i] != 0;
    if (rows[i].selected && firstMatch && *firstMatch < 0) *firstMatch = static_cast<int>(i);
  }
  return MatchOutcome::Selected;
}

void InvertSelection(ImageListRows& rows) {
  for (ImageListRow& r : rows) r.selected = !r.selected;
}

void ClearSelection(ImageListRows& rows) {
  for (ImageListRow& r : rows) r.selected = false;
}

void SortRows(ImageListRows& rows, int separators) {
  const std::vector<size_t> picked = WorkingRows(rows);
  std::vector<std::pair<wxString, wxString>> byText;  // shown text, file
  for (size_t i : picked) byText.emplace_back(ShortenPath(rows[i].file, separators), rows[i].file);
  std::stable_sort(byText.begin(), byText.end(),
                   [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
  for (size_t n = 0; n < picked.size(); ++n) rows[picked[n]].file = byText[n].second;
}

bool MoveToPosition(ImageListRows& rows, size_t p, size_t groupSize) {
  // The group must hold at least two files and a slot for position p; for example, p = 2 needs
  // groupSize 3 or more.
  if (!AnySelected(rows) || groupSize < std::max<size_t>(2, p + 1)) return false;
  std::vector<wxString> chosen, others;
  for (const ImageListRow& r : rows) (r.selected ? chosen : others).push_back(r.file);

  ImageListRows out;
  size_t s = 0, u = 0;
  auto takeOther = [&] { out.push_back({others[u++], false}); };
  auto takeChosen = [&] { out.push_back({chosen[s++], true}); };
  // For others A B C D, chosen X Y, p 1 and groupSize 2, each pass places one other file, then a
  // chosen one, then zero more. The passes give A X B Y, and once the chosen files run out, C D
  // follow.
  while (u < others.size()) {
    if (s == chosen.size()) {
      while (u < others.size()) takeOther();
      break;
    }
    for (size_t n = 0; n < p && u < others.size(); ++n) takeOther();
    takeChosen();
    for (size_t n = 0; n < groupSize - 1 - p && u < others.size(); ++n) takeOther();
  }
  while (s < chosen.size()) takeChosen();
  rows = std::move(out);
  return true;
}

int MoveRows(ImageListRows& rows, bool up, size_t groupSize, bool wholeGroup) {
  if (!AnySelected(rows)) return -1;
  const size_t n = rows.size();
  const size_t k = std::max<size_t>(groupSize, 1);
  const size_t step = wholeGroup ? k : 1;

  // Any group holding one selected row becomes fully selected, so whole groups move together.
  if (wholeGroup) {
    for (size_t g = 0; g < n; g += k) {
      const size_t end = std::min(n, g + k);
      bool any = false;
      for (size_t i = g; i < end; ++i) any = any || rows[i].selected;
      if (any)
        for (size_t i = g; i < end; ++i) rows[i].selected = true;
    }
  }

  std::vector<size_t> walk;
  if (up) {
    for (size_t i = 0; i < n; ++i) walk.push_back(i);
  } else {
    // An incomplete last group has no group below it to trade places with.
    const size_t end = wholeGroup ? n - n % k : n;
    for (size_t i = end; i-- > 0;) walk.push_back(i);
  }
  // A selected row at the walk's first position means the selection touches the edge, and the
  // whole move is refused.
  if (walk.empty() || rows[walk[0]].selected) return -1;

  int firstMoved = -1;
  // Each selected row trades its file with the row step places earlier in the walk, and the
  // selection moves along with it. A run of selected rows ripples forward, each swap taking the
  // place the previous one just left.
  for (size_t j = step; j < walk.size(); ++j) {
    ImageListRow& current = rows[walk[j]];
    if (!current.selected) continue;
    ImageListRow& earlier = rows[walk[j - step]];
    std::swap(current.file, earlier.file);
    earlier.selected = true;
    current.selected = false;
    if (firstMoved < 0) firstMoved = static_cast<int>(walk[j - step]);
  }
  return firstMoved;
}

bool RemoveSelected(ImageListRows& rows) {
  if (!AnySelected(rows)) return false;
  // The remove-erase pattern keeps the remaining rows in their order.
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const ImageListRow& r) { return r.selected; }), rows.end());
  return true;
}

std::vector<RequestMessage> CheckOpenRequest(size_t files, int groupMode, size_t groupSize, bool resampleOrSwap) {
  std::vector<RequestMessage> shown;
  bool consistent = true;
  if (files == 0) {
    shown.push_back({"You must add at least one file on the Image list.", "Inconsistent request"});
    consistent = false;
  } else if (groupSize == 0 || files % groupSize != 0) {
    shown.push_back(
        {"The number of files on the Image list\nmust align with group boundary.\n"
         "It must be divisible with the number of images\nthat make up one time "
         "point in the given group.",
         "Inconsistent request"});
    consistent = false;
  }
  // The mode message appears even when the file count is already wrong, but the resampling message
  // appears only for a consistent request in a supported mode.
  if (groupMode != GROUP_SCALAR && groupMode != GROUP_SCALAR_OVERLAY)
    shown.push_back({"Sorry, this variant is not implemented yet.", "Not implemented"});
  else if (consistent && resampleOrSwap)
    shown.push_back({"Sorry, downsampling and swapping axes is not implemented yet.", "Not implemented"});
  return shown;
}

std::vector<WindowFiles> GroupIntoWindows(const wxArrayString& files, int groupMode, bool windowPerGroup) {
  const bool withOverlay = groupMode == GROUP_SCALAR_OVERLAY;
  const size_t k = withOverlay ? 2 : 1;
  // In overlay mode, an odd trailing file is dropped; for example, 5 files yield 4 used.
  const size_t complete = files.size() - files.size() % k;
  std::vector<WindowFiles> windows;
  size_t i = 0;
  while (i < complete) {
    WindowFiles w;
    // With windowPerGroup each window takes one group; otherwise the first window takes every
    // group.
    do {
      w.images.Add(files[i++]);
      if (withOverlay) w.overlays.Add(files[i++]);
    } while (!windowPerGroup && i < complete);
    windows.push_back(w);
  }
  return windows;
}

}  // namespace pld
