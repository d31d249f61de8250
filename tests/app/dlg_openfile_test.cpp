// The open-files dialog on screen: its layout, the pre-filled list, the tools driven through
// its controls, and the OK checks.
#include "dlg_openfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirctrl.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog_fit.h"
#include "dialog_recorder.h"
#include "gui_test.h"
#include "temp_dir.h"
#include "wdr/dlg_openfile_wdr.h"
#include "work_meter.h"

namespace {

// Counts wx assertions in the running test. SetUp resets it and TearDown expects zero, so an
// assertion fails the test both where it happens and at teardown.
int g_asserts = 0;
// Installed in place of the previous handler, this turns each wx assertion into a gtest failure
// that names the file, line, function and condition.
void CountAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ++g_asserts;
  ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond << " " << msg;
}

// Records log texts at warning level and above.
class RecordingLog : public wxLog {
 public:
  // Every record that reaches DoLogRecord, in arrival order, with its level and its text as UTF-8;
  // tests compare these texts or require none.
  std::vector<std::pair<wxLogLevel, std::string>> records;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    records.emplace_back(level, std::string(msg.utf8_str()));
  }
};

// Each test gets a fresh temporary folder holding b.tif, a.tif, C.tif and sub/d.tif, each with one
// byte of content. It also gets a log that records everything, a recorder that answers every modal
// dialog, and at most one dialog under test.
class OpenFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler and the log target are installed before any dialog is made, so messages from
    // construction are caught; TearDown restores them in the reverse order.
    previousAssert = wxSetAssertHandler(CountAssert);
    g_asserts = 0;
    previousLog = wxLog::SetActiveTarget(&log);
    // The upper-case C.tif lets the sort tests tell byte order from case-blind order; the content
    // is never read as an image.
    for (const char* name : {"b.tif", "a.tif", "C.tif"}) std::ofstream(dir.file(name)) << "x";
    ::mkdir(dir.file("sub").c_str(), 0700);
    std::ofstream(dir.file("sub/d.tif")) << "x";
  }
  void TearDown() override {
    // The dialog goes first, while the recording log and the assert handler still catch what its
    // destruction reports. Any leftover top-level windows follow, such as the sampling dialog. The
    // log target is restored before the log member itself is destroyed with the fixture.
    dialog.reset();
    pldtest::DestroyAllTopLevels();
    wxLog::SetActiveTarget(previousLog);
    wxSetAssertHandler(previousAssert);
    EXPECT_EQ(g_asserts, 0);
  }

  pld::OpenFileDialog* Make(const wxString& lastPath, const std::vector<std::string>& files) {
    wxArrayString list;
    for (const std::string& f : files) list.Add(wxString::FromUTF8(f));
    // An empty files vector passes a null list, so the dialog is built as if started without
    // pre-filled files rather than with an empty list.
    dialog = std::make_unique<pld::OpenFileDialog>(nullptr, &lastPath, files.empty() ? nullptr : &list);
    return dialog.get();
  }
  // The button event is processed synchronously by the button's own handler, so its effects show
  // as soon as Click returns. Setting the event object lets handlers that look at the source find
  // the button.
  void Click(int id) {
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(ev);
  }
  // SetSelection emits no event, so the radio-box event is sent by hand, carrying the mode as its
  // int.
  void SetMode(int mode) {
    dialog->groupModeBox->SetSelection(mode);
    wxCommandEvent ev(wxEVT_RADIOBOX, pld::ID_OPEN_GROUP_MODE);
    ev.SetInt(mode);
    dialog->groupModeBox->GetEventHandler()->ProcessEvent(ev);
  }
  // "Type" | shown text | selected, row by row.
  std::vector<std::string> Shown() const {
    std::vector<std::string> rows;
    wxListCtrl* list = dialog->fileList;
    for (long i = 0; i < list->GetItemCount(); ++i)
      rows.push_back(std::string((list->GetItemText(i, 0) + "|" + list->GetItemText(i, 1)).utf8_str()) +
                     (list->GetItemState(i, wxLIST_STATE_SELECTED) ? "*" : ""));
    return rows;
  }
  // All rows are deselected first, so the given rows end up as the only selection; an empty list
  // deselects everything.
  void Select(std::initializer_list<long> rows) {
    for (long i = 0; i < dialog->fileList->GetItemCount(); ++i)
      dialog->fileList->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    for (long i : rows) dialog->fileList->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  std::string Path(const char* name) const { return dir.file(name); }
  // The tree's item of a path, wherever the tree holds it; not ok when it is not there.
  wxTreeItemId TreeItem(const std::string& path, wxTreeItemId from = {}) const {
    wxTreeCtrl* tree = dialog->dirTree->GetTreeCtrl();
    if (!from.IsOk()) from = tree->GetRootItem();
    auto* data = dynamic_cast<wxDirItemData*>(tree->GetItemData(from));
    if (data && data->m_path == wxString::FromUTF8(path)) return from;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId i = tree->GetFirstChild(from, cookie); i.IsOk(); i = tree->GetNextChild(from, cookie))
      if (const wxTreeItemId found = TreeItem(path, i); found.IsOk()) return found;
    return {};
  }
  // The names listed under a folder's item, sorted.
  std::vector<std::string> TreeChildren(const std::string& folder) const {
    std::vector<std::string> names;
    wxTreeCtrl* tree = dialog->dirTree->GetTreeCtrl();
    const wxTreeItemId at = TreeItem(folder);
    if (!at.IsOk()) return names;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId i = tree->GetFirstChild(at, cookie); i.IsOk(); i = tree->GetNextChild(at, cookie))
      names.push_back(std::string(tree->GetItemText(i).utf8_str()));
    std::sort(names.begin(), names.end());
    return names;
  }
  // Turns names in the temporary folder into full paths in the form imageList holds, for direct
  // comparison.
  wxArrayString Paths(std::initializer_list<const char*> names) const {
    wxArrayString a;
    for (const char* n : names) a.Add(wxString::FromUTF8(Path(n)));
    return a;
  }

  pld::test::TempDir dir;
  RecordingLog log;
  wxLog* previousLog = nullptr;
  wxAssertHandler_t previousAssert = nullptr;
  apptest::DialogRecorder boxes;
  std::unique_ptr<pld::OpenFileDialog> dialog;
};

}  // namespace

TEST_F(OpenFileDialogTest, ControlsCarryTheirIdsLabelsAndStartValues) {
  // A dialog started with no last path and no files shows the start state checked below.
  Make("", {});
  EXPECT_EQ(dialog->GetTitle(), "Open files...");
  EXPECT_FALSE(dialog->HasFlag(wxRESIZE_BORDER));
  EXPECT_EQ(dialog->GetSamplingDialog().GetTitle(), "Downsampling rates");

  const struct {
    int id;
    const char* label;
  } labels[] = {
      {pld::ID_OPEN_CHANGE_DIR, "Change directory"},
      {pld::ID_OPEN_ADD, "ADD to Image list   -->"},
      {pld::ID_OPEN_SELECT, "Select these:"},
      {pld::ID_OPEN_INVERT, "Invert"},
      {pld::ID_OPEN_DESELECT, "Deselect"},
      {pld::ID_OPEN_SORT, "Sort"},
      {pld::ID_OPEN_MOVE_FIRST, "Move to 1st"},
      {pld::ID_OPEN_MOVE_SECOND, "Move to 2nd"},
      {pld::ID_OPEN_MOVE_THIRD, "Move to 3rd"},
      {pld::ID_OPEN_MOVE_UP, "Move Up"},
      {pld::ID_OPEN_WHOLE_GROUP, "Whole group"},
      {pld::ID_OPEN_MOVE_DOWN, "Move Down"},
      {pld::ID_OPEN_REMOVE, "Remove"},
      {pld::ID_OPEN_OWN_WINDOW, "Each group in own window"},
      {pld::ID_OPEN_SWAP, "Swap z and t axes"},
      {pld::ID_OPEN_SAMPLING, "Sampling options"},
      {pld::ID_OPEN_COUNT_LABEL, "Number of listed files: "},
      {pld::ID_OPEN_COUNT, "0"},
      {wxID_OK, "OK"},
      {wxID_CANCEL, "Cancel"},
  };
  for (const auto& l : labels) {
    wxWindow* w = dialog->FindWindow(l.id);
    ASSERT_NE(w, nullptr) << l.id;
    EXPECT_EQ(w->GetLabel(), l.label) << l.id;
  }
  for (wxCheckBox* box : {dialog->wholeGroupBox, dialog->ownWindowBox, dialog->swapBox}) EXPECT_FALSE(box->GetValue());
  EXPECT_EQ(dialog->ownWindowBox->GetToolTipText(),
            "If unchecked, the Image list is opened within a single window as a time-lapse sequence.");

  EXPECT_EQ(dialog->separatorSpin->GetValue(), 0);
  EXPECT_EQ(dialog->separatorSpin->GetMin(), 0);
  EXPECT_EQ(dialog->separatorSpin->GetMax(), 99);
  // Given less than it needs, the toolkit's spin complains on the terminal at every layout.
  EXPECT_GE(dialog->separatorSpin->GetSize().x, dialog->separatorSpin->GetBestSize().x);
  EXPECT_EQ(dialog->expressionField->GetValue(), ".*");
  EXPECT_TRUE(dialog->expressionField->HasFlag(wxTE_PROCESS_ENTER));

  const wxString modes[] = {"Scalar single files", "Scalar + overlay", "Complex pairs",
                            "Complex + overlay",   "RG pairs",         "RGB triplets"};
  ASSERT_EQ(dialog->groupModeBox->GetCount(), 6u);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(dialog->groupModeBox->GetString(i), modes[i]);
  EXPECT_EQ(dialog->groupModeBox->GetSelection(), 0);
  EXPECT_EQ(dialog->groupModeBox->GetLabel(), "Group mode");

  for (int id : {pld::ID_SAMPLING_X, pld::ID_SAMPLING_Y, pld::ID_SAMPLING_Z}) {
    auto* field = dynamic_cast<wxTextCtrl*>(dialog->GetSamplingDialog().FindWindow(id));
    ASSERT_NE(field, nullptr) << id;
    EXPECT_EQ(field->GetValue(), "1");
  }
  EXPECT_EQ(dialog->xFactor, 1.0f);

  // The filter control must be a wxChoice for the casts and selection events used later to work.
  wxChoice* filters = dynamic_cast<wxChoice*>(dialog->dirTree->GetFilterListCtrl());
  ASSERT_NE(filters, nullptr);
  ASSERT_EQ(filters->GetCount(), 4u);
  EXPECT_EQ(filters->GetString(0), "Supported types (*.ics;*.tif;*.jpg;*.tga;*.qub;*.png;*.h5;*.dcm)");
  EXPECT_EQ(filters->GetString(1), "Image cytometry standard (*.ics)");
  EXPECT_EQ(filters->GetString(2), "TIFF files (*.tif)");
  EXPECT_EQ(filters->GetString(3), "All files (*)");
  EXPECT_EQ(filters->GetSelection(), 0);
  EXPECT_TRUE(dialog->dirTree->HasFlag(wxDIRCTRL_MULTIPLE));

  wxListItem column;
  column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
  ASSERT_EQ(dialog->fileList->GetColumnCount(), 2);
  dialog->fileList->GetColumn(0, column);
  EXPECT_EQ(column.GetText(), "Type");
  EXPECT_EQ(column.GetWidth(), 80);
  dialog->fileList->GetColumn(1, column);
  EXPECT_EQ(column.GetText(), "Image files");
  EXPECT_TRUE(dialog->fileList->HasFlag(wxLC_REPORT));
  EXPECT_FALSE(dialog->fileList->HasFlag(wxLC_SINGLE_SEL));
}

// The dialog and its "Downsampling rates" fit a 1366 x 768 screen with every text whole.
TEST_F(OpenFileDialogTest, BothDialogsFitASmallScreen) {
  Make("", {Path("b.tif"), Path("a.tif")});
  EXPECT_TRUE(pldtest::FitsSmallScreen(dialog.get()));
  EXPECT_TRUE(pldtest::FitsSmallScreen(&dialog->GetSamplingDialog()));
  dialog->GetSamplingDialog().Hide();
}

TEST_F(OpenFileDialogTest, PrefilledListKeepsReadableFilesAndWarnsOfTheOthers) {
  // The missing file and the folder are dropped with one warning each, in the order given; the
  // readable files keep their given order.
  Make("", {Path("b.tif"), Path("gone.tif"), Path("a.tif"), Path("sub")});
  EXPECT_EQ(dialog->imageList, Paths({"b.tif", "a.tif"}));
  std::vector<std::string> warnings;
  for (const auto& [level, text] : log.records) warnings.push_back(text);
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"File not readable: " + Path("gone.tif"), "File not readable: " + Path("sub")}));

  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|b.tif", "2. IMG|a.tif"}));
  // The row colour follows the group, not the row. With single files, row 0 is group 1 and is
  // tinted while row 1, group 2, is white. In pairs both rows are group 1, so row 1 turns tinted
  // at 761.
  EXPECT_EQ(dialog->fileList->GetItemBackgroundColour(0), wxColour(200, 255, 255));
  EXPECT_EQ(dialog->fileList->GetItemBackgroundColour(1), *wxWHITE);

  // Group mode and separators rebuild the rows, keeping the selection.
  Select({1});
  SetMode(pld::GROUP_SCALAR_OVERLAY);
  // The last component of the temporary folder, which is what one separator level puts in front of
  // each shown name.
  const std::string folder = dir.path().substr(dir.path().rfind('/') + 1);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|b.tif", "1. MASK|a.tif*"}));
  EXPECT_EQ(dialog->fileList->GetItemBackgroundColour(1), wxColour(200, 255, 255));
  dialog->separatorSpin->SetValue(1);
  wxSpinEvent spin(wxEVT_SPINCTRL, pld::ID_OPEN_SEPARATORS);
  dialog->separatorSpin->GetEventHandler()->ProcessEvent(spin);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|" + folder + "/b.tif", "1. MASK|" + folder + "/a.tif*"}));
  EXPECT_EQ(g_asserts, 0);
}

TEST_F(OpenFileDialogTest, ToolsReorderTheImageListWithItsRows) {
  Make("", {Path("b.tif"), Path("a.tif"), Path("C.tif"), Path("a.tif")});
  // Sorting is by byte order, so "C" (0x43) comes before "a" (0x61), and the duplicate a.tif stays
  // as two entries.
  Click(pld::ID_OPEN_SORT);  // nothing selected: everything, upper case first
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|C.tif", "2. IMG|a.tif", "3. IMG|a.tif", "4. IMG|b.tif"}));
  EXPECT_EQ(dialog->imageList[0], Path("C.tif"));

  SetMode(pld::GROUP_SCALAR_OVERLAY);
  // After the sort, pairs are (C, a) and (a, b). Row 3 with whole group ticked selects and lifts
  // the second pair, giving (a, b), (C, a).
  Select({3});
  dialog->wholeGroupBox->SetValue(true);
  Click(pld::ID_OPEN_MOVE_UP);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|a.tif*", "1. MASK|b.tif*", "2. IMG|C.tif", "2. MASK|a.tif"}));
  Click(pld::ID_OPEN_MOVE_UP);  // at the top: nothing moves
  EXPECT_EQ(dialog->imageList[1], Path("b.tif"));

  Select({1, 3});
  // In each group the selected member moves to the group's first place: (a, b) becomes (b, a) and
  // (C, a) becomes (a, C). The selection follows the moved files.
  Click(pld::ID_OPEN_MOVE_FIRST);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|b.tif*", "1. MASK|a.tif", "2. IMG|a.tif*", "2. MASK|C.tif"}));
  // Invert selects rows 1 and 3, the a.tif of the first pair and the C.tif of the second, so
  // Remove leaves b.tif and a.tif.
  Click(pld::ID_OPEN_INVERT);
  Click(pld::ID_OPEN_REMOVE);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|b.tif", "1. MASK|a.tif"}));
  EXPECT_EQ(dialog->imageList, Paths({"b.tif", "a.tif"}));

  // A bad expression: one box, no error record, selection as it was.
  Select({0});
  // "(b" has an unclosed group, so the expression cannot be parsed; ChangeValue sets it without
  // sending a text event.
  dialog->expressionField->ChangeValue("(b");
  Click(pld::ID_OPEN_SELECT);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].title, "Incorrect search regular expression");
  EXPECT_EQ(boxes.shown[0].message,
            "Could not parse search string as a standard regular expression.\nKeeping current selection in the "
            "Image list.");
  EXPECT_TRUE(log.records.empty());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|b.tif*", "1. MASK|a.tif"}));
  Click(pld::ID_OPEN_DESELECT);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|b.tif", "1. MASK|a.tif"}));
}

TEST_F(OpenFileDialogTest, AddTakesTheFilesSelectedInTheTreeAgainAndSelectsThem) {
  // The last path is a file, so the tree opens at its folder with that folder selected. Add stays
  // disabled until a file is selected and Update UI has run.
  Make(Path("a.tif"), {Path("a.tif")});
  dialog->Show();
  dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_FALSE(dialog->FindWindow(pld::ID_OPEN_ADD)->IsEnabled()) << "a folder is selected, no file";
  dialog->dirTree->UnselectAll();
  dialog->dirTree->SelectPaths(Paths({"a.tif", "b.tif"}));
  dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_TRUE(dialog->FindWindow(pld::ID_OPEN_ADD)->IsEnabled());
  Click(pld::ID_OPEN_ADD);
  // a.tif may be listed twice, and only the rows Add appended are selected.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1. IMG|a.tif", "2. IMG|a.tif*", "3. IMG|b.tif*"}));
  dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_EQ(dynamic_cast<wxStaticText*>(dialog->FindWindow(pld::ID_OPEN_COUNT))->GetLabel(), "3");
  // With one file per group there is nothing to move to first; mode 5, RGB triplets, has a third
  // place, so Move to 3rd is enabled.
  EXPECT_FALSE(dialog->FindWindow(pld::ID_OPEN_MOVE_FIRST)->IsEnabled());
  SetMode(5);
  dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_TRUE(dialog->FindWindow(pld::ID_OPEN_MOVE_THIRD)->IsEnabled());
}

TEST_F(OpenFileDialogTest, TheTreeOpensAtTheFolderOfTheLastPathAndStoresItsSelection) {
  Make(Path("sub/d.tif"), {});
  wxString stored = "unchanged";
  // Right after opening, the selection is the folder the tree opened at, sub, not the file d.tif
  // given as last path.
  dialog->StoreLastPath(stored);
  EXPECT_EQ(stored, Path("sub"));  // the folder the tree was opened at is selected
  dialog->dirTree->UnselectAll();
  dialog->dirTree->SelectPath(Path("sub/d.tif"));
  dialog->StoreLastPath(stored);
  EXPECT_EQ(stored, Path("sub/d.tif"));
  dialog->dirTree->UnselectAll();
  dialog->StoreLastPath(stored);
  // StoreLastPath writes only when something is selected.
  EXPECT_EQ(stored, Path("sub/d.tif")) << "nothing selected: the last path stays";
}

// Where the tree opens, from the last path and the files the dialog is started with.
TEST_F(OpenFileDialogTest, TheTreeOpensAtTheRememberedFolderItselfOrAtTheGivenFilesFolder) {
  const struct {
    std::string lastPath;
    std::vector<std::string> files;
    std::string opensAt;
  } cases[] = {
      {Path("sub"), {}, Path("sub")},                                 // a folder: itself, not its parent
      {dir.path(), {}, dir.path()},                                   //
      {Path("sub/d.tif"), {}, Path("sub")},                           // a file: its folder
      {Path("sub/gone.tif"), {}, Path("sub")},                        // a file deleted since
      {Path("sub"), {Path("a.tif"), Path("sub/d.tif")}, dir.path()},  // given files: the first one's folder
      {Path("sub"), {Path("gone.tif"), Path("sub/d.tif")}, Path("sub")},
  };
  // A new dialog per case, since the tree's starting folder is fixed when it is built. In the last
  // case the first given file is gone, so the next file's folder is used.
  for (const auto& c : cases) {
    Make(wxString::FromUTF8(c.lastPath), c.files);
    EXPECT_EQ(dialog->dirTree->GetPath(), wxString::FromUTF8(c.opensAt)) << c.lastPath;
    dialog.reset();
  }
}

// The supported-types filter shows every spelling of the extensions the image layer reads,
// the TIFF filter every spelling of a TIFF name, and neither shows other files.
TEST_F(OpenFileDialogTest, TheTreeFiltersShowEverySpellingOfTheReadableExtensions) {
  const std::string folder = Path("mixed");
  ::mkdir(folder.c_str(), 0700);
  // Five spellings of a TIFF name, fifteen other readable ones, and six names that must stay
  // hidden. The hidden names include "tif" without a dot, a ".bak" suffix after ".tif" and
  // extensions with extra letters.
  const std::vector<std::string> tiff = {"a.tif", "b.tiff", "c.TIF", "d.TIFF", "e.Tif"};
  const std::vector<std::string> others = {"f.h5",  "g.hdf5", "h.HDF", "i.jpeg",  "j.JPG", "k.Jpeg", "l.png", "m.PNG",
                                           "n.ics", "o.ICS",  "p.dcm", "q.DICOM", "r.tga", "s.qub",  "t.QUB"};
  const std::vector<std::string> hidden = {"u.txt", "v.ids", "w.tif.bak", "tif", "x.TIFFX", "y.h55"};
  for (const auto* names : {&tiff, &others, &hidden})
    for (const std::string& n : *names) std::ofstream(folder + "/" + n) << "x";

  Make(wxString::FromUTF8(folder), {});
  const auto shown = [&] { return TreeChildren(folder); };
  const auto sorted = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
  };
  // As a choice in the filter list does; the tree opens at the selected folder again.
  const auto choose = [&](int filter) {
    wxChoice* filters = dynamic_cast<wxChoice*>(dialog->dirTree->GetFilterListCtrl());
    // SetSelection sends no event, so the choice event the tree listens to is sent by hand with
    // the new index.
    filters->SetSelection(filter);
    wxCommandEvent ev(wxEVT_CHOICE, filters->GetId());
    ev.SetEventObject(filters);
    ev.SetInt(filter);
    filters->GetEventHandler()->ProcessEvent(ev);
  };
  // Filter 0 shows TIFF and the other readable files, 2 only TIFF, 1 only ICS, and 3 everything,
  // the hidden names included.
  EXPECT_EQ(shown(), sorted(tiff, others));
  choose(2);
  EXPECT_EQ(shown(), sorted(tiff, {}));
  choose(1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"n.ics", "o.ICS"}));
  choose(3);
  EXPECT_EQ(shown(), sorted(sorted(tiff, others), hidden));
}

// Clicks on a folder's expander, as a user does: a folder holding only files lists them each
// time it is opened again and keeps its expander when closed, also when the tree was opened at it.
TEST_F(OpenFileDialogTest, AFolderOfFilesOnlyListsItsFilesEachTimeItIsOpened) {
  std::ofstream(Path("sub/e.TIF")) << "x";
  const std::string folder = Path("sub");
  const std::vector<std::string> files = {"d.tif", "e.TIF"};
  wxUIActionSimulator input;
  for (const std::string& last : {Path("a.tif"), Path("sub/d.tif")}) {  // the tree opens at their folders
    SCOPED_TRACE("the last path " + last);
    Make(wxString::FromUTF8(last), {});
    dialog->SetPosition(wxPoint(20, 20));
    dialog->Show();
    dialog->Raise();
    wxTreeCtrl* tree = dialog->dirTree->GetTreeCtrl();
    ASSERT_TRUE(pldtest::PumpUntilOnScreen(tree));
    const wxTreeItemId item = TreeItem(folder);
    ASSERT_TRUE(item.IsOk());
    tree->EnsureVisible(item);
    ASSERT_TRUE(pldtest::PumpUntilIdle());
    // Where the item's expander is, found as the tree's own hit test finds it.
    const auto expander = [&]() -> std::optional<wxPoint> {
      wxRect row;
      if (!tree->GetBoundingRect(item, row)) return std::nullopt;
      for (int x = 0; x < row.GetRight(); ++x) {
        int flags = 0;
        const wxPoint at(x, row.y + row.height / 2);
        if (tree->HitTest(at, flags) == item && (flags & wxTREE_HITTEST_ONITEMBUTTON)) return at;
      }
      return std::nullopt;
    };
    // Clicks on one spot closer in time than this are one double click, which an expander ignores.
    const long doubleClick = std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC), 500);
    wxStopWatch sinceClick;
    int opened = 0;
    // When the last path lies inside sub, the tree opens with the folder already expanded, which
    // counts as the first opening.
    if (tree->IsExpanded(item)) {
      EXPECT_EQ(TreeChildren(folder), files);
      ++opened;
    }
    // Alternates closing and opening until the folder has been seen open three times, checking its
    // files at each opening. Starting closed, that is five clicks: open, close, open, close, open.
    while (opened < 3) {
      const bool open = !tree->IsExpanded(item);
      SCOPED_TRACE(std::string(open ? "opening" : "closing") + " after " + std::to_string(opened) + " openings");
      const std::optional<wxPoint> at = expander();
      ASSERT_TRUE(at) << "the folder has no expander";
      ASSERT_TRUE(pldtest::MovePointer(tree->ClientToScreen(*at)));
      // Waits until more than the double-click time has passed since the previous click, so every
      // click counts as a single click; the stopwatch runs from its construction, so the first
      // click may wait too.
      pldtest::PumpUntil([&] { return sinceClick.Time() > doubleClick; }, 2 * doubleClick);
      input.MouseClick();
      sinceClick.Start();
      ASSERT_TRUE(pldtest::PumpUntil([&] { return tree->IsExpanded(item) == open; }));
      if (open) {
        EXPECT_EQ(TreeChildren(folder), files);
        ++opened;
      }
    }
    dialog.reset();
  }
}

TEST_F(OpenFileDialogTest, OkRefusesWhatCannotBeOpenedAndKeepsTheDialog) {
  Make("", {Path("a.tif"), Path("b.tif"), Path("C.tif")});
  int result = -1;
  // Only the open-file dialog returns wxID_NONE and is really shown; message boxes are recorded
  // and answered at once. CallAfter runs the clicks inside its modal loop.
  boxes.inspect = [&](wxDialog* d) {
    if (d != dialog.get()) return static_cast<int>(wxID_OK);  // message boxes
    SetMode(pld::GROUP_SCALAR_OVERLAY);
    d->CallAfter([this] {
      Click(wxID_OK);  // three files in pairs: refused, the dialog stays
      SetMode(pld::GROUP_SCALAR);
      dialog->swapBox->SetValue(true);
      // Scalar mode is now consistent, but swapping axes is refused; the next OK is refused for
      // downsampling, and the last one, with both undone, ends the dialog with OK.
      Click(wxID_OK);
      dialog->swapBox->SetValue(false);
      auto* x = dynamic_cast<wxTextCtrl*>(dialog->GetSamplingDialog().FindWindow(pld::ID_SAMPLING_X));
      x->ChangeValue("2");
      ASSERT_TRUE(dialog->GetSamplingDialog().Validate() && dialog->GetSamplingDialog().TransferDataFromWindow());
      Click(wxID_OK);
      x->ChangeValue("1");
      dialog->GetSamplingDialog().TransferDataFromWindow();
      Click(wxID_OK);
      if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);  // never leave the test hanging
    });
    return static_cast<int>(wxID_NONE);  // shown for real
  };
  result = dialog->ShowModal();
  EXPECT_EQ(result, wxID_OK);
  std::vector<std::string> messages;
  // Entry 0 is the open-file dialog itself, so only the later message boxes are compared, each cut
  // to its first 37 characters.
  for (size_t i = 1; i < boxes.shown.size(); ++i)
    messages.push_back(boxes.shown[i].title + ": " + boxes.shown[i].message.substr(0, 37));
  EXPECT_EQ(messages, (std::vector<std::string>{"Inconsistent request: The number of files on the Image list",
                                                "Not implemented: Sorry, downsampling and swapping axes",
                                                "Not implemented: Sorry, downsampling and swapping axes"}));
}

TEST_F(OpenFileDialogTest, EnterInTheExpressionFieldSelectsTheMatchingRows) {
  Make("", {Path("b.tif"), Path("a.tif"), Path("C.tif")});
  dialog->SetPosition(wxPoint(20, 20));
  dialog->Show();
  dialog->Raise();
  wxWindow* field = dialog->expressionField;
  // Real input needs the field mapped on screen and the pointer over it; the click gives it
  // keyboard focus.
  ASSERT_TRUE(pldtest::PumpUntilOnScreen(field));
  wxUIActionSimulator input;
  const wxPoint at = field->ClientToScreen(wxPoint(field->GetClientSize().x / 2, field->GetClientSize().y / 2));
  ASSERT_TRUE(pldtest::MovePointer(at));
  input.MouseClick();
  ASSERT_TRUE(pldtest::PumpUntil([&] { return wxWindow::FindFocus() == field; })) << "no focus in the field";
  dialog->expressionField->SelectAll();
  input.Text("a");
  ASSERT_TRUE(pldtest::PumpUntil([&] { return dialog->expressionField->GetValue() == "a"; }));
  // The field processes Enter itself, so the key runs Select with "a", which matches only a.tif,
  // and the dialog stays open.
  input.Char(WXK_RETURN);
  EXPECT_TRUE(pldtest::PumpUntil([&] {
    return Shown() == std::vector<std::string>{"1. IMG|b.tif", "2. IMG|a.tif*", "3. IMG|C.tif"};
  })) << Shown().size();
  EXPECT_TRUE(dialog->IsShown()) << "Enter ended the dialog";
}

// Real keys in the shown dialog: Enter, main or keypad, ends it with OK and the listed files
// wherever the keyboard is but in a control that uses Enter itself (previous test); Escape cancels.
TEST_F(OpenFileDialogTest, EnterConfirmsTheListAndEscapeCancels) {
  const struct {
    const char* what;
    const char* key;
    bool onSpin;  // else on the "Each group in own window" box
    int result;
  } cases[] = {
      {"Enter on the separator spin", "Return", true, wxID_OK},
      {"keypad Enter on a check box", "KP_Enter", false, wxID_OK},
      {"Escape", "Escape", true, wxID_CANCEL},
  };
  // The dialog itself is shown; any other would be answered and recorded.
  boxes.inspect = [](wxDialog* d) { return dynamic_cast<pld::OpenFileDialog*>(d) ? wxID_NONE : wxID_OK; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.shown.clear();
    Make("", {Path("b.tif"), Path("a.tif")});
    // Runs inside the modal loop. If the key does not close the dialog, EndModal with wxID_ABORT
    // makes ShowModal return a value that fails the check instead of hanging.
    dialog->CallAfter([&] {
      ASSERT_TRUE(pldtest::PumpUntilOnScreen(dialog.get()));
      wxWindow* target = c.onSpin ? static_cast<wxWindow*>(dialog->separatorSpin) : dialog->ownWindowBox;
      ASSERT_TRUE(pldtest::PressKeyIn(target, c.key));
      pldtest::PumpUntil([&] { return !dialog->IsShown(); });
      if (dialog->IsShown()) dialog->EndModal(wxID_ABORT);
    });
    EXPECT_EQ(dialog->ShowModal(), c.result);
    // Confirming or cancelling leaves the two listed files unchanged.
    EXPECT_EQ(dialog->imageList.size(), 2u);
    EXPECT_EQ(boxes.shown.size(), 1u) << boxes.shown.back().title;
    dialog.reset();
  }
}

TEST_F(OpenFileDialogTest, SelectTheseAnswersAPathologicalExpressionQuicklyWithOneReport) {
  std::vector<std::string> files;
  // Each name has 60 "a"s followed by digits and ".tif", so "(a+)+$" can never match at the end. A
  // backtracking matcher then tries exponentially many splits of the run of "a"s.
  for (int i = 0; i < 300; ++i) {
    const std::string name = std::string(60, 'a') + std::to_string(i) + ".tif";
    std::ofstream(dir.file(name.c_str())) << "x";
    files.push_back(Path(name.c_str()));
  }
  Make("", files);
  ASSERT_EQ(dialog->fileList->GetItemCount(), 300);
  Select({1});
  const std::vector<std::string> before = Shown();
  log.records.clear();

  dialog->expressionField->ChangeValue("(a+)+$");
  const pld::test::WorkCost cost = pld::test::MeasureWork([&] { Click(pld::ID_OPEN_SELECT); });
  EXPECT_LT(cost.cpuSeconds, pld::test::CpuBound(2.0, cost.cpuSeconds));
  // The wall-clock limit is only a backstop; the CPU bound is the real check.
  EXPECT_LT(cost.wallSeconds, pld::test::kWallBackstopSeconds);
  ASSERT_EQ(boxes.shown.size(), 1u);
  // The expression is valid: the box blames the time, not the expression.
  EXPECT_EQ(boxes.shown[0].title, "Search took too long");
  EXPECT_EQ(boxes.shown[0].message,
            "Matching the search string against the Image list took too long.\nKeeping current selection in the "
            "Image list.");
  // A timeout must neither log anything nor change the selection, which stays as it was before the
  // click.
  EXPECT_TRUE(log.records.empty()) << log.records.front().second;
  EXPECT_EQ(Shown(), before);

  // An empty expression matches every row.
  dialog->expressionField->ChangeValue("");
  // No new box comes up, so the count stays at one.
  Click(pld::ID_OPEN_SELECT);
  EXPECT_EQ(boxes.shown.size(), 1u);
  for (long i = 0; i < dialog->fileList->GetItemCount(); ++i)
    EXPECT_TRUE(dialog->fileList->GetItemState(i, wxLIST_STATE_SELECTED)) << i;
}
