// The main frame as log window, File menu and keeper of the viewer count; the open routine.
#include "main_frame.h"

#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "dialog_recorder.h"
#include "main_frame_fixture.h"
#include "gui_test.h"
#include "model/report.h"
#include "program_fixture.h"
#include "test_images.h"
#include "viewer/pld_labeledcanvas3d.h"

using brontel::MainFrame;

namespace {

// Stands in for a library viewer frame: tells its parent when it goes, as those do.
class FakeViewer : public wxFrame {
 public:
  // Each viewer gets a menu bar holding a single "&View" menu, so the adoption test can see that a
  // File menu is put in front of it: after AdoptViewer the bar holds two menus, with File at
  // position 0.
  explicit FakeViewer(wxWindow* parent) : wxFrame(parent, wxID_ANY, "Pallidor") {
    SetMenuBar(new wxMenuBar);
    GetMenuBar()->Append(new wxMenu, "&View");
  }
  // Sends the same ID_VIEWER_GONE notice as a viewer leaving, synchronously through ProcessEvent,
  // with its own address as client data. The main frame counts viewers by that address, and every
  // FakeViewer here is made with the frame as its parent, so GetParent() is never null.
  ~FakeViewer() override {
    wxUpdateUIEvent gone(brontel::ID_VIEWER_GONE);
    gone.SetClientData(this);
    GetParent()->GetEventHandler()->ProcessEvent(gone);
  }
};

// One expected File menu command: the id, the label with its accelerator after the tab, the help
// text, and whether the item is checkable.
struct MenuItemRow {
  int id;
  const char* label;
  const char* help;
  bool check;
};

// Commands sit at even positions and separators at odd ones. Position i checks row i / 2, so
// position 4 checks rows[2] and position 8 checks rows[4].
void ExpectFileMenu(wxMenu* menu, const MenuItemRow (&rows)[5]) {
  // ASSERT returns from this void helper, so a menu with fewer items never reaches
  // FindItemByPosition with a position it lacks.
  ASSERT_EQ(menu->GetMenuItemCount(), 9u);  // separators between the five commands
  for (size_t i = 0; i < 9; ++i) {
    const wxMenuItem* item = menu->FindItemByPosition(i);
    if (i % 2) {
      EXPECT_TRUE(item->IsSeparator()) << i;
      continue;
    }
    const MenuItemRow& r = rows[i / 2];
    // Names the row in any failure below, since one index covers two menus.
    SCOPED_TRACE(r.label);
    EXPECT_EQ(item->GetId(), r.id);
    EXPECT_EQ(item->GetItemLabel(), r.label);
    EXPECT_EQ(item->GetHelp(), r.help);
    EXPECT_EQ(item->IsCheckable(), r.check);
  }
}

}  // namespace

// The main frame's bar holds only File. CreateFileMenu(false) builds the variant viewers get, and
// the two differ only in row 1.
TEST_F(MainFrameTest, FileMenusOfMainFrameAndViewersDifferOnlyInReload) {
  const MenuItemRow main[5] = {{3001, "&Open\tCtrl-O", "Open new image", false},
                               {3003, "&Reload All\tCtrl-R", "Reload image data in all opened windows", false},
                               {3004, "&Show log window\tCtrl-L", "Show/hide log window", true},
                               {3002, "&About", "About application", false},
                               {3000, "&Quit\tCtrl-Q", "Quit application", false}};
  // The viewer rows start as a copy of the main rows, so any change to a shared row is checked in
  // both menus.
  MenuItemRow viewer[5] = {main[0], main[1], main[2], main[3], main[4]};
  viewer[1] = {3003, "&Reload\tCtrl-R", "Reload image data", false};

  ASSERT_EQ(frame->GetMenuBar()->GetMenuCount(), 1u);
  EXPECT_EQ(frame->GetMenuBar()->GetMenuLabel(0), "&File");
  ExpectFileMenu(frame->GetMenuBar()->GetMenu(0), main);
  // The menu returned here is attached to no bar, so the unique_ptr deletes it when the test ends.
  std::unique_ptr<wxMenu> copy(MainFrame::CreateFileMenu(false));
  ExpectFileMenu(copy.get(), viewer);
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 2);
}

// Records from the wx log functions and from pld::Report all end up in the log window's text. The
// fixture's dialogs recorder sees the error box, and only the error raises one.
TEST_F(MainFrameTest, EveryRecordReachesTheLogWindowAndOnlyErrorsPopUp) {
  wxLogMessage("a message");
  wxLogWarning("a warning");
  pld::Report(pld::Severity::Message, "I_Reading: from the model");
  wxLogError("an error");
  // Records are held until flushed. Without this the log text would still be empty when the checks
  // below run.
  wxLog::FlushActive();  // what the event loop does when it is idle

  for (const char* text : {"a message", "a warning", "I_Reading: from the model", "an error"})
    EXPECT_NE(LogText().find(text), std::string::npos) << text;
  // Exactly one box: the message, the warning and the report record are written to the log window
  // only.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_TRUE(dialogs.Saw("an error"));

  // Debug records are dropped by the global level; let through, they are shown, never boxed.
  wxLog::SetLogLevel(wxLOG_Debug);
  wxLogDebug("details");
  // Back at Info, the next debug record is below the level and never reaches the log target.
  wxLog::SetLogLevel(wxLOG_Info);
  wxLogDebug("dropped");
  wxLog::FlushActive();
  // A debug record that passes the level is written with a "Debug: " prefix.
  EXPECT_NE(LogText().find("Debug: details"), std::string::npos);
  EXPECT_EQ(LogText().find("dropped"), std::string::npos);
  // The debug record raised no box; the count is still the one from the error.
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(MainFrameTest, ViewerGetsTheFileMenuAndItsCommandsReachTheMainFrame) {
  // With no viewer adopted yet, the frame reports neither Reload nor Show log as usable.
  EXPECT_FALSE(UpdateUI(frame, brontel::ID_RELOAD));
  EXPECT_FALSE(UpdateUI(frame, brontel::ID_SHOW_LOG));

  auto* viewer = new FakeViewer(frame);
  // AdoptViewer titles the viewer with the last path component only. "/data/run 1/cell.tif"
  // becomes "cell.tif", and the space in the folder name plays no part. It also counts the viewer
  // and gives it the File menu.
  frame->AdoptViewer(viewer, "/data/run 1/cell.tif");
  EXPECT_EQ(frame->GetViewerCount(), 1);
  EXPECT_EQ(viewer->GetTitle(), "cell.tif");
  ASSERT_EQ(viewer->GetMenuBar()->GetMenuCount(), 2u);
  // The adopted menu's label is expected as "File", without the mnemonic the main frame's "&File"
  // carries.
  EXPECT_EQ(viewer->GetMenuBar()->GetMenuLabel(0), "File");
  // The viewer gets the viewer variant of the menu, with "&Reload" rather than "&Reload All".
  EXPECT_EQ(viewer->GetMenuBar()->GetMenu(0)->FindItem(brontel::ID_RELOAD)->GetItemLabel(), "&Reload\tCtrl-R");

  bool checked = false;
  // The log window starts shown, so the check item is reported checked. This also proves the
  // viewer's update-UI request is answered by the main frame.
  EXPECT_TRUE(UpdateUI(viewer, brontel::ID_SHOW_LOG, &checked));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(UpdateUI(viewer, brontel::ID_RELOAD));

  // Hiding the log from the viewer's menu keeps the program; showing it again works as well.
  Command(viewer, brontel::ID_SHOW_LOG);
  EXPECT_FALSE(frame->IsLogShown());
  EXPECT_FALSE(frame->IsShown());
  // A viewer is still open, so hiding the log leaves the program running, unlike
  // HidingTheLogWithNoViewerEndsTheProgram.
  EXPECT_FALSE(Gone());
  // The check mark follows the log window's state; it is now unchecked.
  UpdateUI(viewer, brontel::ID_SHOW_LOG, &checked);
  EXPECT_FALSE(checked);
  // The same command toggles, so a second press brings the hidden main frame back.
  Command(viewer, brontel::ID_SHOW_LOG);
  EXPECT_TRUE(frame->IsShown());
}

TEST_F(MainFrameTest, ClosingTheLastViewerEndsTheProgramOnlyWhileTheLogIsHidden) {
  auto* a = new FakeViewer(frame);
  auto* b = new FakeViewer(frame);
  frame->AdoptViewer(a, "a.tif");
  frame->AdoptViewer(b, "b.tif");
  // Destroy is deferred to idle time. The count drops only once the destructor has sent its
  // notice, hence the pump below.
  a->Destroy();
  pldtest::PumpUntil([&] { return frame->GetViewerCount() == 1; });
  EXPECT_EQ(frame->GetViewerCount(), 1);

  // The log is shown at the start, so this toggle hides it.
  Command(frame, brontel::ID_SHOW_LOG);  // hide
  EXPECT_FALSE(Gone());
  // Removing the last viewer while the log is hidden closes every top-level window, the main frame
  // included.
  b->Destroy();
  EXPECT_TRUE(pldtest::PumpUntil([&] { return wxTopLevelWindows.empty(); })) << "program still running";
}

TEST_F(MainFrameTest, ClosingTheLastViewerWhileTheLogIsShownKeepsTheLogWindow) {
  auto* a = new FakeViewer(frame);
  frame->AdoptViewer(a, "a.tif");
  a->Destroy();
  pldtest::PumpUntil([&] { return frame->GetViewerCount() == 0; });
  // Draining all pending events shows that no delayed close follows once the last viewer is gone.
  EXPECT_TRUE(pldtest::PumpUntilIdle());
  EXPECT_FALSE(Gone());
  // Closing the last viewer with the log shown raises no box.
  EXPECT_TRUE(dialogs.shown.empty());
}

// With no viewer counted, hiding the log is enough to end the program.
TEST_F(MainFrameTest, HidingTheLogWithNoViewerEndsTheProgram) {
  Command(frame, brontel::ID_SHOW_LOG);
  EXPECT_TRUE(pldtest::PumpUntil([&] { return wxTopLevelWindows.empty(); }));
}

TEST_F(MainFrameTest, ViewerNotificationsCountByIdentity) {
  // This frame is never adopted and has no parent; it serves only as an address nobody counted.
  wxFrame stranger(nullptr, wxID_ANY, "x");
  // Sends the same notice a leaving FakeViewer sends, but with any window as the sender.
  auto notify = [&](wxWindow* who) {
    wxUpdateUIEvent gone(brontel::ID_VIEWER_GONE);
    gone.SetClientData(who);
    frame->GetEventHandler()->ProcessEvent(gone);
  };

  notify(&stranger);  // nothing counted: an error, and the count stays at zero
  EXPECT_EQ(frame->GetViewerCount(), 0);
  // The text logged when a notice arrives while the count is zero.
  EXPECT_NE(LogText().find("The main application has not any child window!"), std::string::npos);

  auto* viewer = new FakeViewer(frame);
  frame->AdoptViewer(viewer, "a.tif");
  notify(&stranger);  // not one of ours
  notify(&stranger);
  // Two notices from an unknown window leave the count at 1: only an adopted address is removed.
  EXPECT_EQ(frame->GetViewerCount(), 1);
  // Reload is still usable, so the frame still counts its viewer after the stranger's notices.
  EXPECT_TRUE(UpdateUI(frame, brontel::ID_RELOAD));
  viewer->Destroy();
  EXPECT_TRUE(pldtest::PumpUntil([&] { return frame->GetViewerCount() == 0; }));
  // After deletion the address is used only as client data, to repeat a notice for a window
  // already removed.
  notify(viewer);  // the same frame twice
  // The repeated notice leaves the count at zero rather than taking it below.
  EXPECT_EQ(frame->GetViewerCount(), 0);
  EXPECT_TRUE(pldtest::PumpUntilIdle());
}

TEST_F(MainFrameTest, QuitFromAViewerClosesEverything) {
  auto* viewer = new FakeViewer(frame);
  frame->AdoptViewer(viewer, "a.tif");
  viewer->Show();
  // Quit chosen in a viewer reaches the main frame, which closes the viewer and itself.
  Command(viewer, brontel::ID_QUIT);
  EXPECT_TRUE(pldtest::PumpUntil([&] { return wxTopLevelWindows.empty(); }));
}

// Open requests answered from the log alone: what was refused, and why.
class OpenFilesTest : public MainFrameTest {
 protected:
  // The trailing slash lets the tests append a bare file name to dir.
  void SetUp() override {
    MainFrameTest::SetUp();
    dir = sandbox.workDir + "/";
  }
  // Pumps until idle after OpenFiles, so deferred work such as dialogs, new viewers and deletions
  // is done before the test checks anything.
  void Open(std::initializer_list<std::string> list) {
    wxArrayString args;
    for (const std::string& a : list) args.Add(wxString::FromUTF8(a));
    frame->OpenFiles(args);
    EXPECT_TRUE(pldtest::PumpUntilIdle());
  }
  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }
  // Files of the work folder by name.
  wxArrayString List(std::initializer_list<const char*> names) const {
    wxArrayString a;
    for (const char* n : names) a.Add(wxString::FromUTF8(dir + n));
    return a;
  }

  // Supplies the work folder the test images are written to.
  apptest::ProgramSandbox sandbox;
  std::string dir;
};

// An option counts only as the last path component of the first argument, so "/x/-seq" acts as
// "-seq". In "/x/run-seq/-seqfile" that component is "-seqfile", which is no option, so the files
// go to the dialog.
TEST_F(OpenFilesTest, OptionsAreTheLastComponentOfTheFirstArgumentOnly) {
  apptest::WriteImage<unsigned char>(dir + "a8.tif");
  apptest::WriteImage<unsigned short>(dir + "b16.tif");
  // Mixing an 8-bit and a 16-bit image in one sequence is refused, and the message names the first
  // file whose type differs.
  const std::string refused = dir + "b16.tif: Formats of images are not same";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool refusesMixedTypes;
  } const cases[] = {
      {"-seq as given", {"-seq", dir + "a8.tif", dir + "b16.tif"}, true},
      {"-seq made absolute", {dir + "-seq", dir + "a8.tif", dir + "b16.tif"}, true},
      {"-overlaypair opens a plain sequence", {"/x/-overlaypair", dir + "a8.tif", dir + "b16.tif"}, true},
      {"-complexpair opens a plain sequence", {"/x/-complexpair", dir + "a8.tif", dir + "b16.tif"}, true},
      {"-seq alone", {"/x/-seq"}, false},
      {"-help wins", {"/x/-help", dir + "a8.tif", dir + "b16.tif"}, false},
      // Files, no option: the dialog (answered OK here) offers the readable ones.
      {"a folder named run-seq holds files", {"/x/run-seq/-seqfile", dir + "a8.tif", dir + "b16.tif"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty log, so Logged sees only that case's records.
    frame->GetLogText()->Clear();
    wxArrayString args;
    for (const std::string& a : c.args) args.Add(wxString::FromUTF8(a));
    frame->OpenFiles(args);
    // True where the two files were taken as one sequence, either through -seq or through the
    // dialog. "-seq alone" and "-help" read no file at all.
    EXPECT_EQ(Logged(refused), c.refusesMixedTypes) << LogText();
    // In no case does reading an image begin: the type check refuses the files first.
    EXPECT_FALSE(Logged("I_Reading")) << LogText();
  }
  EXPECT_EQ(frame->GetViewerCount(), 0);
}

TEST_F(OpenFilesTest, RefusalsNameTheFileAndOpenNoWindow) {
  apptest::WriteImage<unsigned char>(dir + "a8.tif");
  apptest::WriteImage<unsigned char>(dir + "c8.tif");
  apptest::WriteImage<unsigned short>(dir + "b16.tif");
  apptest::WriteImage<unsigned short>(dir + "d16.tif");
  apptest::WriteImage<int>(dir + "i32.qub");
  apptest::WriteImage<unsigned short>(dir + "big16.tif", 7, 5, 3);
  // Counted first, so any window the refused requests leave behind, viewer or otherwise, shows up
  // at the end.
  const size_t windowsBefore = wxTopLevelWindows.size();

  Open({"-seq", dir + "a8.tif", dir + "c8.tif", dir + "b16.tif", dir + "d16.tif"});
  // b16.tif is the first file whose type differs from a8.tif, so it is the one named.
  EXPECT_TRUE(Logged(dir + "b16.tif: Formats of images are not same"));
  // d16.tif matches b16.tif, and checking stops at the first refusal, so d16.tif is never named.
  EXPECT_FALSE(Logged("d16.tif: Formats"));

  Open({"-seq", dir + "i32.qub"});
  EXPECT_TRUE(Logged(dir + "i32.qub: Unknown image type"));

  // A missing file is named, and the readable file after it does not open a window.
  Open({"-seq", dir + "missing.tif", dir + "a8.tif"});
  EXPECT_TRUE(Logged(dir + "missing.tif")) << LogText();

  // Both files are 16-bit, so the type check passes. big16.tif is 7 x 5 x 3, unlike the default
  // size, so reading the sequence throws, and the log records the throwing method's name and
  // message.
  Open({"-seq", dir + "b16.tif", dir + "big16.tif"});
  EXPECT_TRUE(
      Logged("brontel::MainFrame::CreateWin: qub exception: ReadSequence(): The frame metadata "
             "differs from the sequence metadata!"))
      << LogText();

  EXPECT_EQ(frame->GetViewerCount(), 0);
  // No refused request leaves an entry in the last-files list.
  EXPECT_TRUE(frame->GetLastFiles().empty());
  EXPECT_TRUE(pldtest::PumpUntilIdle());
  EXPECT_EQ(wxTopLevelWindows.size(), windowsBefore);
}

// The error names the file as it always did; a record beside it, in the log window only, says
// what the refused file holds and what would open.
TEST_F(OpenFilesTest, UnknownImageTypeIsExplainedByARecordBesideIt) {
  apptest::WriteImage<unsigned short>(dir + "img.tif");
  apptest::WriteImage<unsigned short>(dir + "lab.tif");
  apptest::WriteImage<qub::RGB_generic<unsigned char>>(dir + "rgb.tif");
  apptest::WriteImage<float>(dir + "f32.tif");
  apptest::WriteImage<int>(dir + "i32.qub");
  apptest::WriteUint32Ics(dir + "u32.ics");
  // The shared ending of every reason where a label file is refused.
  const std::string labels = "; the program opens label files of binary, 8-bit or 16-bit gray voxels.";
  const struct {
    const char* image;
    const char* labels;  // none: the image alone
    const char* named;
    std::string reason;
  } cases[] = {
      {"img.tif", "u32.ics", "u32.ics", "u32.ics: holds 32-bit unsigned integer voxels" + labels},
      {"img.tif", "f32.tif", "f32.tif", "f32.tif: holds 32-bit float voxels" + labels},
      {"img.tif", "i32.qub", "i32.qub", "i32.qub: holds 32-bit integer voxels" + labels},
      {"rgb.tif", "lab.tif", "lab.tif",
       "rgb.tif: holds 8-bit RGB voxels; the program opens images with labels of binary, 8-bit or 16-bit gray, "
       "32-bit float or complex float voxels."},
      {"u32.ics", nullptr, "u32.ics",
       "u32.ics: holds 32-bit unsigned integer voxels; the program opens images of binary, 8-bit or 16-bit gray, "
       "8-bit or 16-bit RGB, 32-bit float or complex float voxels."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + (c.labels ? c.labels : ""));
    frame->GetLogText()->Clear();
    dialogs.shown.clear();
    // The two-list overload opens an image with labels; the one-list overload opens the image
    // alone.
    brontel::ViewerFrame* opened =
        c.labels ? frame->OpenWin(List({c.image}), List({c.labels}), wxDefaultPosition, wxDefaultSize, false)
                 : frame->OpenWin(List({c.image}), wxDefaultPosition, wxDefaultSize, false);
    // A refusal opens no viewer and returns null.
    EXPECT_EQ(opened, nullptr);
    // Flushing makes the error's box appear before dialogs.shown is checked.
    wxLog::FlushActive();
    // The error names the label file whenever one is given, even in the RGB case, whose reason is
    // about the image rgb.tif. Without labels it names the image.
    const std::string error = dir + c.named + ": Unknown image type";
    EXPECT_TRUE(Logged(error)) << LogText();
    EXPECT_TRUE(Logged(dir + c.reason)) << LogText();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The box carries only the error line; the reason appears in the log window alone.
    EXPECT_EQ(dialogs.shown[0].message, error) << "the box keeps its message";
  }
}

TEST_F(OpenFilesTest, BinaryImagesAreReadAsEightBitWithAWarning) {
  apptest::WriteImage<bool>(dir + "mask.qub");
  Open({"-seq", dir + "mask.qub"});
  // On the sequence path the warning reads "Binary images", a different wording from the one the
  // label path logs below.
  EXPECT_TRUE(Logged("Binary images will be represented as GRAY8, which may consume more memory."));
  EXPECT_TRUE(Logged("I_Reading: " + dir + "mask.qub"));
}

TEST_F(OpenFilesTest, OverlayListsChooseTheLabelTypeOrAreRefused) {
  apptest::WriteImage<unsigned short>(dir + "img.tif");
  apptest::WriteImage<unsigned short>(dir + "lab.tif");
  apptest::WriteImage<qub::RGB_generic<unsigned char>>(dir + "rgb.tif");
  apptest::WriteImage<bool>(dir + "bin.qub");
  apptest::WriteImage<bool>(dir + "binlab.qub");

  // An RGB image with labels is refused, and the label file, not the image, is the one named.
  EXPECT_EQ(frame->OpenWin(List({"rgb.tif"}), List({"lab.tif"}), wxDefaultPosition, wxDefaultSize, false), nullptr);
  EXPECT_TRUE(Logged(dir + "lab.tif: Unknown image type")) << LogText();

  // A binary image is read as 8-bit gray; binary label files give bool label storage.
  brontel::ViewerFrame* binary =
      frame->OpenWin(List({"bin.qub"}), List({"binlab.qub"}), wxDefaultPosition, wxDefaultSize, false);
  ASSERT_NE(binary, nullptr) << LogText();
  EXPECT_TRUE(Logged("Binary data images will be represented as GRAY8, which may consume more memory."));
  EXPECT_TRUE(Logged("L_Reading: " + dir + "binlab.qub")) << LogText();
  // The first template argument is the image's storage, 8-bit because binary images are read as
  // gray; the last is the label storage, bool for a binary label file.
  EXPECT_NE(
      (dynamic_cast<pld::pld_LabeledImageBrontelCanvas<unsigned char, unsigned short, bool>*>(binary->GetCanvas())),
      nullptr);

  // Cleared so the order checks below see only the pair's records, not the binary viewer's.
  frame->GetLogText()->Clear();
  brontel::ViewerFrame* pair = frame->OpenWin(List({"img.tif", "img.tif"}), List({"lab.tif", "lab.tif"}),
                                              wxDefaultPosition, wxDefaultSize, false);
  ASSERT_NE(pair, nullptr) << LogText();
  EXPECT_EQ(pair->GetCanvas()->GetImageCount(), 2);
  // Image and label files are read in turn.
  const std::string log = LogText();
  const size_t i0 = log.find("I_Reading: " + dir + "img.tif");
  const size_t l0 = log.find("L_Reading: " + dir + "lab.tif");
  ASSERT_NE(i0, std::string::npos);
  ASSERT_NE(l0, std::string::npos);
  EXPECT_LT(i0, l0);
  // The second image read comes after the first label file, giving the order image, labels, image.
  EXPECT_LT(l0, log.find("I_Reading: " + dir + "img.tif", i0 + 1));
  // Two viewers: the binary one opened above is still counted.
  EXPECT_EQ(frame->GetViewerCount(), 2);
  EXPECT_TRUE(pldtest::PumpUntilIdle());
}
