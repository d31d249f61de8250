// The open-files dialog's list operations on plain rows: no window involved.
#include "image_list.h"
#include "work_meter.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <chrono>
#include <string>
#include <vector>

using pld::ImageListRows;

namespace {

// Rows from names; a name ending in '*' is selected.
ImageListRows Rows(const std::vector<std::string>& names) {
  // Each name is taken by value so the trailing marker can be popped without touching the caller's
  // vector; a name with no '*' gives an unselected row.
  ImageListRows rows;
  for (std::string n : names) {
    // The emptiness check keeps back() off an empty name, so "" gives an unselected row with an
    // empty file and "*" alone gives a selected one.
    const bool selected = !n.empty() && n.back() == '*';
    if (selected) n.pop_back();
    rows.push_back({wxString::FromUTF8(n), selected});
  }
  return rows;
}

// Counts the log records that reach it.
class CountingLog : public wxLog {
 public:
  // The count is public so the test can read it after the previous log target is restored.
  int records = 0;

 protected:
  // Every record routed to this target is counted, whatever its level; the pathological-expression
  // test expects none.
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++records; }
};

// Names is the inverse of Rows, appending '*' to each selected row, so expected lists use the same
// notation and a list whose names end in '*' only as markers comes back unchanged.
std::vector<std::string> Names(const ImageListRows& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(std::string(r.file.utf8_str()) + (r.selected ? "*" : ""));
  return names;
}

// Plain file names with no selection flags, as GroupIntoWindows takes them.
wxArrayString Files(const std::vector<std::string>& names) {
  wxArrayString a;
  for (const std::string& n : names) a.Add(wxString::FromUTF8(n));
  return a;
}

}  // namespace

// The separator count chooses how many leading components to keep: 0 leaves only the file name,
// and each further separator adds one folder, so 2 on "/data/run 1/cell.tif" gives "data/run
// 1/cell.tif".
TEST(ImageList, PathsAreShortenedToTheLastComponents) {
  const struct {
    const char* path;
    int separators;
    const char* shown;
  } cases[] = {
      {"/data/run 1/cell.tif", 0, "cell.tif"},
      {"/data/run 1/cell.tif", 1, "run 1/cell.tif"},
      {"/data/run 1/cell.tif", 2, "data/run 1/cell.tif"},
      {"/data/run 1/cell.tif", 3, "/data/run 1/cell.tif"},  // as many as the path has
      {"/data/run 1/cell.tif", 99, "/data/run 1/cell.tif"},
      {"cell.tif", 0, "cell.tif"},
  };
  for (const auto& c : cases) {
    // The table repeats one path, so each failure is tagged with the path and the count.
    SCOPED_TRACE(std::string(c.path) + " at " + std::to_string(c.separators));
    EXPECT_EQ(pld::ShortenPath(c.path, c.separators), c.shown);
  }
}

// The cases expect row i to read group number i / size + 1 followed by the label at i % size; in
// mode 5 with groups of three, row 3 reads "2. RED". Tint alternates by whole group, starting
// tinted: rows 0 to 2 are tinted there and row 3 is not.
TEST(ImageList, GroupsAreNumberedByComponentAndAlternateTint) {
  const pld::GroupModeLabels labels;
  const struct {
    int mode;
    std::vector<const char*> types;
    std::vector<bool> tinted;
  } cases[] = {
      {pld::GROUP_SCALAR, {"1. IMG", "2. IMG", "3. IMG"}, {true, false, true}},
      {pld::GROUP_SCALAR_OVERLAY, {"1. IMG", "1. MASK", "2. IMG", "2. MASK"}, {true, true, false, false}},
      {5, {"1. RED", "1. GREEN", "1. BLUE", "2. RED"}, {true, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    for (size_t i = 0; i < c.types.size(); ++i) {
      EXPECT_EQ(pld::GroupTypeText(i, labels[c.mode]), c.types[i]) << i;
      EXPECT_EQ(pld::IsTintedRow(i, labels.GroupSize(c.mode)), c.tinted[i]) << i;
    }
  }
  // Modes 3 and 4 are checked only by group size; the trailing comments give their labels.
  EXPECT_EQ(labels.GroupSize(3), 3u);  // REAL, IMAG, MASK
  EXPECT_EQ(labels.GroupSize(4), 2u);  // RED, GREEN
}

TEST(ImageList, SelectionTools) {
  using std::chrono::milliseconds;
  using Outcome = pld::MatchOutcome;
  // Rows 0 and 3 start selected; every case begins from a fresh copy of this list, so cases do not
  // affect one another.
  const std::vector<std::string> start = {"/d/a.tif*", "/d/b.tif", "/e/b.TIF", "/e/c.tif*"};
  const std::vector<std::string> all = {"/d/a.tif*", "/d/b.tif*", "/e/b.TIF*", "/e/c.tif*"};
  const struct {
    const char* what;
    const char* expression;
    int separators;
    Outcome outcome;
    std::vector<std::string> after;
    int first;
    milliseconds budget = milliseconds(1000);
  } cases[] = {
      {"everything", ".*", 0, Outcome::Selected, all, 0},
      {"case-sensitive", "b\\.tif$", 0, Outcome::Selected, {"/d/a.tif", "/d/b.tif*", "/e/b.TIF", "/e/c.tif"}, 1},
      {"against the shown text", "^e/", 1, Outcome::Selected, {"/d/a.tif", "/d/b.tif", "/e/b.TIF*", "/e/c.tif*"}, 2},
      {"folders hidden at 0", "^e/", 0, Outcome::Selected, {"/d/a.tif", "/d/b.tif", "/e/b.TIF", "/e/c.tif"}, -1},
      {"unbalanced parenthesis keeps the selection", "(a", 0, Outcome::NotCompiled, start, -1},
      {"empty expression matches every row", "", 0, Outcome::Selected, all, 0},
      {"no time left keeps the selection", ".*", 0, Outcome::GaveUp, start, -1, milliseconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageListRows rows = Rows(start);
    // 7 is a sentinel no case expects, so a case expecting -1 shows that SelectMatching wrote the
    // value.
    int first = 7;
    // A successful match replaces the selection even when nothing matches: at 0 separators "^e/"
    // sees only file names, leaves no row selected, still reports Selected, and gives -1 as the
    // first row. A pattern that fails to compile or runs out of time leaves the rows as they were.
    EXPECT_EQ(pld::SelectMatching(rows, c.expression, c.separators, &first, c.budget), c.outcome);
    EXPECT_EQ(Names(rows), c.after);
    EXPECT_EQ(first, c.first);
  }

  ImageListRows rows = Rows(start);
  // Each row's flag is flipped, so rows 0 and 3 lose their selection and rows 1 and 2 gain it.
  pld::InvertSelection(rows);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"/d/a.tif", "/d/b.tif*", "/e/b.TIF*", "/e/c.tif"}));
  pld::ClearSelection(rows);
  EXPECT_FALSE(pld::AnySelected(rows));
  // With nothing selected, every index counts as a working row.
  EXPECT_EQ(pld::WorkingRows(rows), (std::vector<size_t>{0, 1, 2, 3}));  // none selected: all
}

// Nested repetition over long runs of one letter makes a backtracking engine try every split;
// the selection tool gives up quickly, once, and silently, keeping the selection.
TEST(ImageList, APathologicalExpressionGivesUpQuicklyAndQuietly) {
  std::vector<std::string> names;
  // Each name is 60 'a's followed by digits and ".tif", so "(a+)+$" cannot match at the end, yet
  // the nested repetition can be tried over every split of the run of 'a's.
  for (int i = 0; i < 300; ++i) names.push_back("/d/" + std::string(60, 'a') + std::to_string(i) + ".tif");
  // One row is selected so the test can check that the selection survives giving up.
  names[1] += "*";
  ImageListRows rows = Rows(names);
  CountingLog log;
  // The local counting log replaces the active target and is put back before any expectation runs,
  // so nothing is left pointing at the local once it goes out of scope.
  wxLog* previous = wxLog::SetActiveTarget(&log);
  pld::MatchOutcome outcome = pld::MatchOutcome::Selected;
  // MeasureWork reports both the CPU and the wall seconds the call took.
  const pld::test::WorkCost cost = pld::test::MeasureWork([&] { outcome = pld::SelectMatching(rows, "(a+)+$", 0); });
  wxLog::SetActiveTarget(previous);
  EXPECT_EQ(outcome, pld::MatchOutcome::GaveUp);
  EXPECT_LT(cost.cpuSeconds, pld::test::CpuBound(1.5, cost.cpuSeconds));
  EXPECT_LT(cost.wallSeconds, pld::test::kWallBackstopSeconds);
  // Names reproduces the input list, including the '*' added to the second name, only if no row
  // changed.
  EXPECT_EQ(Names(rows), names);
  EXPECT_EQ(log.records, 0);
}

// Byte order puts 'B' before 'a', and stability keeps "/x/b.tif" ahead of "/w/b.tif". In the third
// case only the selected slots 0, 2 and 3 are reordered, and the unselected "z" stays at index 1.
TEST(ImageList, SortIsStableCaseSensitiveAndByTheShownText) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    int separators;
    std::vector<std::string> sorted;
  } cases[] = {
      {"all rows by file name, upper case first, equal names keep their order",
       {"/x/b.tif", "/y/B.tif", "/z/a.tif", "/w/b.tif"},
       0,
       {"/y/B.tif", "/z/a.tif", "/x/b.tif", "/w/b.tif"}},
      {"by folder when folders are shown",
       {"/x/b.tif", "/y/B.tif", "/z/a.tif", "/w/b.tif"},
       1,
       {"/w/b.tif", "/x/b.tif", "/y/B.tif", "/z/a.tif"}},
      {"only the selected rows, selection staying with the rows",
       {"/d/c.tif*", "/d/z.tif", "/d/b.tif*", "/d/a.tif*"},
       0,
       {"/d/a.tif*", "/d/z.tif", "/d/b.tif*", "/d/c.tif*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageListRows rows = Rows(c.rows);
    pld::SortRows(rows, c.separators);
    EXPECT_EQ(Names(rows), c.sorted);
  }
}

// The position is a zero-based slot within each group. Selected files fill that slot in
// consecutive groups and unselected files fill the other slots in order: {"a","b*","c","d*"} at
// slot 0 with groups of 2 gives b* a d* c. A slot not below the group size, or a group size of 1,
// moves nothing and returns false.
TEST(ImageList, MoveToPositionPlacesTheSelectedFilesInConsecutiveGroups) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    size_t position, groupSize;
    bool moves;
    std::vector<std::string> after;
  } cases[] = {
      {"1st in mode 1, b and d", {"a", "b*", "c", "d*"}, 0, 2, true, {"b*", "a", "d*", "c"}},
      {"2nd in mode 1, b and d already there", {"a", "b*", "c", "d*"}, 1, 2, true, {"a", "b*", "c", "d*"}},
      {"1st in mode 1, a b c: leftovers end the list", {"a*", "b*", "c*", "d"}, 0, 2, true, {"a*", "d", "b*", "c*"}},
      {"2nd of triplets", {"a", "b", "c", "d*", "e*", "f"}, 1, 3, true, {"a", "d*", "b", "c", "e*", "f"}},
      {"3rd needs groups of three", {"a", "b*", "c", "d"}, 2, 2, false, {"a", "b*", "c", "d"}},
      {"1st needs groups of two", {"a", "b*"}, 0, 1, false, {"a", "b*"}},
      {"nothing selected", {"a", "b", "c", "d"}, 0, 2, false, {"a", "b", "c", "d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageListRows rows = Rows(c.rows);
    EXPECT_EQ(pld::MoveToPosition(rows, c.position, c.groupSize), c.moves);
    EXPECT_EQ(Names(rows), c.after);
  }
}

// The cases expect the returned index to be the topmost moved row when moving up and the
// bottommost when moving down; it is -1 when nothing moves. Moving by whole group widens the
// selection to the group, even when the move is blocked, and an incomplete last group is never
// moved.
TEST(ImageList, MoveUpAndDownByRowOrByWholeGroup) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    bool up;
    size_t groupSize;
    bool wholeGroup;
    std::vector<std::string> after;
    int firstMoved;
  } cases[] = {
      {"up by a row", {"a", "b*", "c", "d*"}, true, 1, false, {"b*", "a", "d*", "c"}, 0},
      {"down by a row", {"a*", "b", "c*", "d"}, false, 1, false, {"b", "a*", "d", "c*"}, 3},
      {"a selection at the top blocks the whole move",
       {"a*", "b", "c*", "d"},
       true,
       1,
       false,
       {"a*", "b", "c*", "d"},
       -1},
      {"a selection at the bottom blocks the whole move",
       {"a", "b*", "c", "d*"},
       false,
       1,
       false,
       {"a", "b*", "c", "d*"},
       -1},
      {"whole group up from its MASK row", {"A", "MA", "B", "MB*"}, true, 2, true, {"B*", "MB*", "A", "MA"}, 0},
      {"whole group up, last of three groups",
       {"A", "MA", "B", "MB", "C", "MC*"},
       true,
       2,
       true,
       {"A", "MA", "C*", "MC*", "B", "MB"},
       2},
      {"whole group down; an incomplete last group stays",
       {"A*", "MA", "B", "MB", "C"},
       false,
       2,
       true,
       {"B", "MB", "A*", "MA*", "C"},
       3},
      {"whole group down blocked by the last full group, selection widened",
       {"A", "MA", "B", "MB*", "C"},
       false,
       2,
       true,
       {"A", "MA", "B*", "MB*", "C"},
       -1},
      {"without whole group only the row moves", {"A", "MA", "B", "MB*"}, true, 2, false, {"A", "MA", "MB*", "B"}, 2},
      {"nothing selected", {"a", "b"}, true, 1, false, {"a", "b"}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageListRows rows = Rows(c.rows);
    EXPECT_EQ(pld::MoveRows(rows, c.up, c.groupSize, c.wholeGroup), c.firstMoved);
    EXPECT_EQ(Names(rows), c.after);
  }
}

// Removal follows the selection rather than the name, so both unselected "a" rows stay, and a
// second call with nothing selected returns false.
TEST(ImageList, RemoveTakesOutTheSelectedFiles) {
  ImageListRows rows = Rows({"a", "b*", "a", "c*"});
  EXPECT_TRUE(pld::RemoveSelected(rows));
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"a", "a"}));
  EXPECT_FALSE(pld::RemoveSelected(rows));
  EXPECT_EQ(rows.size(), 2u);
}

// The count must divide by the group size, so 3 files with overlays (groups of 2) fail while 4
// pass, and 0 files pass this check. Boundary and empty-list messages come before "not
// implemented" ones, and the sampling message appears only when no other message does.
TEST(ImageList, OkChecksShowTheirMessagesInOrder) {
  const std::string empty = "You must add at least one file on the Image list.";
  const std::string boundary =
      "The number of files on the Image list\nmust align with group boundary.\nIt must be divisible with "
      "the number of images\nthat make up one time point in the given group.";
  const std::string variant = "Sorry, this variant is not implemented yet.";
  const std::string sampling = "Sorry, downsampling and swapping axes is not implemented yet.";
  const pld::GroupModeLabels labels;
  const struct {
    const char* what;
    size_t files;
    int mode;
    bool resampleOrSwap;
    std::vector<std::string> shown;  // empty: accepted
  } cases[] = {
      {"empty list", 0, 0, false, {empty}},
      {"empty list in complex pairs", 0, 2, false, {empty, variant}},
      {"three files with overlays", 3, 1, false, {boundary}},
      {"four files with overlays", 4, 1, false, {}},
      {"three single files", 3, 0, false, {}},
      {"odd count in complex pairs", 3, 2, false, {boundary, variant}},
      {"RGB triplets", 3, 5, false, {variant}},
      {"RGB triplets with sampling asked", 3, 5, true, {variant}},
      {"sampling or swap", 2, 0, true, {sampling}},
      {"sampling with a misaligned list", 3, 1, true, {boundary}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> shown;
    for (const pld::RequestMessage& m :
         pld::CheckOpenRequest(c.files, c.mode, labels.GroupSize(c.mode), c.resampleOrSwap)) {
      shown.push_back(std::string(m.text.utf8_str()));
      // The expected title is chosen by the message's text, so both not-implemented texts share
      // one title and every other message gets the other.
      const bool notImplemented = shown.back() == variant || shown.back() == sampling;
      EXPECT_EQ(m.title, notImplemented ? "Not implemented" : "Inconsistent request");
    }
    EXPECT_EQ(shown, c.shown);
  }
}

// With overlays, files alternate between image and label; per group gives one window for each
// group, and otherwise one window holds every image with every label. An incomplete last group is
// dropped, as "c" is when abc is read as pairs.
TEST(ImageList, AcceptedListsAreWalkedIntoWindows) {
  const auto abc = Files({"a", "b", "c"});
  const auto pairs = Files({"A", "MA", "B", "MB"});
  using W = std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>;
  const struct {
    const char* what;
    wxArrayString files;
    int mode;
    bool perGroup;
    W windows;
  } cases[] = {
      {"one sequence", abc, pld::GROUP_SCALAR, false, {{{"a", "b", "c"}, {}}}},
      {"a window per file", abc, pld::GROUP_SCALAR, true, {{{"a"}, {}}, {{"b"}, {}}, {{"c"}, {}}}},
      {"image and label sequences", pairs, pld::GROUP_SCALAR_OVERLAY, false, {{{"A", "B"}, {"MA", "MB"}}}},
      {"a window per pair", pairs, pld::GROUP_SCALAR_OVERLAY, true, {{{"A"}, {"MA"}}, {{"B"}, {"MB"}}}},
      {"an image without its label file opens nothing", abc, pld::GROUP_SCALAR_OVERLAY, true, {{{"a"}, {"b"}}}},
      {"empty list", wxArrayString(), pld::GROUP_SCALAR, false, {}},
  };
  // The file lists are converted to UTF-8 strings so each window compares directly with the
  // expected vectors.
  auto names = [](const wxArrayString& a) {
    std::vector<std::string> v;
    for (const wxString& s : a) v.push_back(std::string(s.utf8_str()));
    return v;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    W got;
    for (const pld::WindowFiles& w : pld::GroupIntoWindows(c.files, c.mode, c.perGroup))
      got.emplace_back(names(w.images), names(w.overlays));
    EXPECT_EQ(got, c.windows);
  }
}
