/*
 * Drives the viewer's three save commands through a live frame and checks the files written, the
 * messages shown and the canvas iterator state afterwards. DialogScript hooks every modal dialog
 * and replaces the export chooser. Message boxes are answered from a queue and recorded. File and
 * folder questions get the scripted paths. Any other dialog gets `fill`, usually built by Answer,
 * which sets controls and clicks with real mouse input. Each test must set the script's fields
 * before Run sends the menu command. The fixture's image encodes position and time in every voxel,
 * so HoldsTimePoint can match any saved file to one time point.
 */
#include "viewer/export/save_commands.h"

#include "dialog_fit.h"
#include "full_file_system.h"
#include "gui_test.h"
#include "save_test_support.h"
#include "temp_dir.h"
#include "viewer/drwin3d.h"
#include "viewer/export/canvas_saving.h"
#include "viewer/export/export_sequence_dialog.h"
#include "viewer/export/gallery_dialog.h"
#include "viewer/pld_canvas.h"
#include "viewer/pld_factories.h"
#include "wdr/export_wdr.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace pldtest {
namespace {

using Image8 = hyx::Image4d<unsigned char>;

// Answers the file and folder choosers and the message boxes, and lets every other dialog show,
// where `fill` runs once it is on screen.
class DialogScript : public wxModalDialogHook {
 public:
  // Registering here means Enter sees every modal dialog for the fixture's whole life, including
  // those opened by the command inside Run.
  DialogScript() {
    Register();
    // Each call is counted and runs onChoose first, so that callback sees the state at the moment
    // of asking. Only file questions pass a non-empty filter, so wildcard keeps the last file
    // filter. An empty scripted path returns wxID_CANCEL, as if the user cancelled.
    pld::SetExportChooser([this](wxWindow*, const wxString& message, const wxString& filter, long, wxString& path) {
      ++choosers;
      if (onChoose) onChoose();
      const bool isFile = !filter.empty();
      if (isFile) wildcard = filter;
      chooserMessages.push_back(message.ToStdString());
      path = isFile ? file : folder;
      return path.empty() ? wxID_CANCEL : wxID_OK;
    });
  }
  ~DialogScript() override {
    // The chooser is cleared before the hook goes, because the lambda captures this object.
    pld::SetExportChooser({});
    Unregister();
  }

  wxString file, folder;              // empty: Cancel
  std::deque<int> answers;            // for the message boxes, in turn; wxID_OK when none left
  std::vector<std::string> messages;  // caption: text
  int choosers = 0;                   // file or folder questions
  std::vector<std::string> chooserMessages;
  // Not cleared after use: it runs for every non-message dialog until reassigned, so a second Run
  // reuses the same answers.
  std::function<void(wxDialog*)> fill;  // runs in the dialog's modal loop
  std::function<void()> afterMessage;   // once, when the next message box comes
  std::function<void()> onChoose;       // when a file or folder is asked for

 protected:
  // Message boxes are recognised through wxMessageDialogBase and never shown: returning an id
  // other than wxID_NONE ends them at once. The text is recorded as "caption: text" before
  // afterMessage runs.
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
      messages.push_back((box->GetCaption() + ": " + box->GetMessage()).ToStdString());
      if (afterMessage) {
        afterMessage();
        afterMessage = nullptr;
      }
      // With the queue empty every box gets wxID_OK.
      if (answers.empty()) return wxID_OK;
      const int a = answers.front();
      answers.pop_front();
      return a;
    }
    // Enter runs before ShowModal's loop starts, so fill is posted with CallAfter and runs from
    // inside that loop. wxID_NONE lets the dialog show normally.
    if (fill) dialog->CallAfter([this, dialog] { fill(dialog); });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

 public:
  // Filter of the most recent file question; folder questions leave it as it was.
  wxString wildcard;
};

// Moves the real pointer to the window's centre and clicks, so the toolkit delivers the events as
// for a user. A failed move fails the test and returns before the click.
void ClickOn(wxWindow* w) {
  wxUIActionSimulator sim;
  const wxRect r = w->GetScreenRect();
  ASSERT_TRUE(MovePointer(wxPoint(r.x + r.width / 2, r.y + r.height / 2)));
  sim.MouseClick();
}

template <class W>
W* Ctrl(wxDialog* d, int id) {
  // Unchecked cast: the caller must name the right control type for the id.
  return static_cast<W*>(d->FindWindow(id));
}

// The values a test types into the sequence block; the OK button is clicked for real.
struct SequenceAnswer {
  // Clicks the single-file checkbox for real.
  bool single = false;
  int first = -1, last = -1, step = -1;  // -1: as the dialog shows them
  // Null leaves the text field as the dialog shows it.
  const char* pattern = nullptr;
  // Clicks the video radio button for real.
  bool avi = false;
};

// Values are set directly first, then `more` runs, then the clicks that need event handling. Every
// setting is therefore in place before OK is clicked and the dialog's own checks run.
std::function<void(wxDialog*)> Answer(const SequenceAnswer& a, std::function<void(wxDialog*)> more = {}) {
  return [a, more](wxDialog* d) {
    ASSERT_TRUE(PumpUntilOnScreen(d));
    if (a.first >= 0) Ctrl<wxSpinCtrl>(d, pld::ID_SEQ_FIRST)->SetValue(a.first);
    if (a.last >= 0) Ctrl<wxSpinCtrl>(d, pld::ID_SEQ_LAST)->SetValue(a.last);
    if (a.step >= 0) {
      // The range is widened first so the spin control does not clamp the step. For example, step
      // 5 in the "step too large" case reaches the dialog's check unchanged.
      Ctrl<wxSpinCtrl>(d, pld::ID_SEQ_STEP)->SetRange(1, 100);
      Ctrl<wxSpinCtrl>(d, pld::ID_SEQ_STEP)->SetValue(a.step);
    }
    // ChangeValue sets the text without sending a text-changed event.
    if (a.pattern) Ctrl<wxTextCtrl>(d, pld::ID_SEQ_FIELD)->ChangeValue(a.pattern);
    if (more) more(d);
    if (a.single) {
      ClickOn(Ctrl<wxCheckBox>(d, pld::ID_SEQ_SINGLE));
      // Waits for the checkbox to flip. The disabled first-index spin then shows that the dialog's
      // handler ran.
      ASSERT_TRUE(PumpUntil([d] { return Ctrl<wxCheckBox>(d, pld::ID_SEQ_SINGLE)->GetValue(); }));
      EXPECT_FALSE(Ctrl<wxSpinCtrl>(d, pld::ID_SEQ_FIRST)->IsEnabled());
    }
    if (a.avi) {
      ClickOn(Ctrl<wxRadioButton>(d, pld::ID_SEQ_AVI));
      ASSERT_TRUE(PumpUntil([d] { return Ctrl<wxRadioButton>(d, pld::ID_SEQ_AVI)->GetValue(); }));
    }
    // A real click, so OK goes through the same validation a user's click does.
    ClickOn(Ctrl<wxButton>(d, wxID_OK));
  };
}

// Each test gets a fresh frame, temporary folder and dialog script.
class SaveCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log scope exists before the frame is made, so messages logged while it is built are
    // recorded.
    log = std::make_unique<LogScope>();
    // 10 time points of 8 x 6 x 4; each voxel tells its position and time point.
    auto image = std::make_unique<Image8>();
    // Voxel i of time point t holds (i + 7t) mod 256. For example, voxel 3 at t = 2 holds 17.
    // Voxel 0 takes 0, 7, ..., 63 across the ten time points, so no two time points are alike.
    image->MakeRoom(8, 6, 4, 10);
    for (int t = 0; t < 10; ++t)
      for (std::size_t i = 0; i < 8 * 6 * 4; ++i)
        image->GetFirstVoxelAddr(t)[i] = static_cast<unsigned char>(i + 7 * t);
    // Non-owning pointer; the frame takes the image on release.
    img = image.get();
    frame = pld::pld_CreateImage3dFrame<unsigned char>(image.release(), true, nullptr, wxID_ANY, "saving",
                                                       wxPoint(30, 30), wxSize(400, 400));
    frame->Show();
    canvas = frame->GetCanvas();
    // Pointer clicks and drawing need the frame actually on screen.
    ASSERT_TRUE(PumpUntilOnScreen(frame));
  }
  void TearDown() override {
    DestroyAllTopLevels();
    log.reset();
  }
  // Only steps forward, so t must be at or after the current time point and reachable by stepping.
  void ShowTime(int t) {
    while (canvas->GetTime() < t) canvas->ShowNextImage();
  }
  void Run(int command) {
    // ProcessEvent is synchronous. The whole command, including every dialog the script answers,
    // has finished when Run returns.
    wxCommandEvent e(wxEVT_MENU, command);
    frame->GetEventHandler()->ProcessEvent(e);
  }
  // The frame at time point t as saved 3D data.
  ::testing::AssertionResult HoldsTimePoint(const std::string& path, int t) const {
    // Reads the file back as bytes. A wrong size is reported on its own, so memcmp never reads
    // past a short image.
    qub::Image3d<unsigned char> back(path.c_str(), nullptr, false);
    if (back.GetNumVoxels() != 8 * 6 * 4) return ::testing::AssertionFailure() << path << " has the wrong size";
    if (std::memcmp(back.GetFirstVoxelAddr(), img->GetFirstVoxelAddr(t), 8 * 6 * 4) != 0)
      return ::testing::AssertionFailure() << path << " does not hold time point " << t;
    return ::testing::AssertionSuccess();
  }
  // Range, step and rate of the canvas's iterator.
  std::vector<int> IteratorState() const {
    const hyx::ImageIterator it = canvas->GetImageIterator();
    // First, last, step, frame rate and current time point. Comparing this before and after an
    // export catches any change the export leaves behind.
    return {it.GetFirst(), it.GetLast(), it.GetStep(), it.GetFPS(), it.GetCurrent()};
  }

  std::unique_ptr<LogScope> log;
  Image8* img = nullptr;
  pld::pld_BrontelFrame* frame = nullptr;
  pld::pld_BrontelCanvas* canvas = nullptr;
  pld::test::TempDir dir;
  // Declared last, so it is destroyed first and unhooks before the folder and log go.
  DialogScript script;
};

// Each save dialog, as the viewer opens it, fits a 1366 x 768 screen with every text whole; the
// gallery's parameters need no scrolling there.
TEST_F(SaveCommands, EachDialogFitsASmallScreen) {
  // Each dialog is checked and cancelled. choosers staying 0 shows that a cancelled dialog never
  // reaches a file or folder question.
  for (int command : {pld::pld_CommandIds::ID_SAVE_3D_DATA, pld::pld_CommandIds::ID_SAVE_VIEW,
                      pld::pld_CommandIds::ID_SAVE_GALLERY}) {
    SCOPED_TRACE(command);
    bool checked = false;
    script.fill = [&](wxDialog* d) {
      EXPECT_TRUE(FitsSmallScreen(d));
      if (dynamic_cast<pld::GalleryDialog*>(d)) {
        // The scrolled body is found as the parent of the sequence text field. A client height at
        // least its sizer's minimum means nothing needs vertical scrolling.
        auto* body = dynamic_cast<wxScrolledWindow*>(d->FindWindow(pld::ID_SEQ_FIELD)->GetParent());
        EXPECT_TRUE(body && body->GetClientSize().y >= body->GetSizer()->GetMinSize().y) << "the parameters scroll";
      }
      checked = true;
      d->EndModal(wxID_CANCEL);
    };
    Run(command);
    EXPECT_TRUE(checked);
  }
  EXPECT_EQ(script.choosers, 0);
}

// A gallery that cannot be made is refused once, after its dialog and before a folder is asked
// for, not once at each time point of the export.
TEST_F(SaveCommands, AGalleryThatCannotBeMadeIsRefusedOnceBeforeAnyChooser) {
  pld::pld_CanvasSettings s;
  canvas->GetSettings(s);
  // At scale 5000 the 8 x 6 slices would be 40000 x 30000 pixels, the size the expected error
  // states.
  s.baseScale = {5000.f, 5000.f, 1.f};
  canvas->SetSettings(s);
  script.folder = wxString::FromUTF8(dir.path());
  // Answer({}) keeps every shown value and clicks OK.
  script.fill = Answer({});
  Run(pld::pld_CommandIds::ID_SAVE_GALLERY);
  EXPECT_EQ(script.choosers, 0);
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_EQ(script.messages[0],
            "Error: The gallery's slices would be 40000 x 30000 pixels at this viewer's scale: too large to be drawn.");
  EXPECT_TRUE(dir.list().empty());
}

TEST_F(SaveCommands, SingleFileOfTheShownTimePointThroughTheFileChooser) {
  ShowTime(4);
  script.file = wxString::FromUTF8(dir.file("one.tif"));
  // Single-file mode asks for a file, so script.file answers rather than script.folder.
  script.fill = Answer({/*single=*/true});
  Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
  EXPECT_EQ(script.wildcard, "Image cytometry standard (*.ics)|*.ics|TIFF image (*.tif)|*.tif");
  EXPECT_EQ(script.chooserMessages, std::vector<std::string>({"Save single 3D image"}));
  EXPECT_EQ(dir.list(), std::vector<std::string>({"one.tif"}));
  EXPECT_TRUE(HoldsTimePoint(dir.file("one.tif"), 4));
  // A single-file save leaves the shown time point where it was.
  EXPECT_EQ(canvas->GetTime(), 4);
}

TEST_F(SaveCommands, SequenceFilesAreNamedByTheTimePointsTheyHold) {
  struct Case {
    const char* what;
    int step;
    const char* pattern;
    int first, last;
    std::vector<std::string> names;
    std::vector<int> times;
  };
  // Shown 5 with step 3 in 0..9 gives 2, 5 and 8: the run keeps the shown time point and extends
  // both ways by the step. The X run becomes the zero-padded index, so one X with 8..9 gives t8
  // and t9.
  const Case cases[] = {
      {"step 3 from shown 5", 3, "imageXXX.tif", 0, 9, {"image002.tif", "image005.tif", "image008.tif"}, {2, 5, 8}},
      {"step 1",
       1,
       "imageXXX.tif",
       0,
       9,
       {"image000.tif", "image001.tif", "image002.tif", "image003.tif", "image004.tif", "image005.tif", "image006.tif",
        "image007.tif", "image008.tif", "image009.tif"},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"index wider than its run", 1, "tX.ics", 8, 9, {"t8.ics", "t9.ics"}, {8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pld::test::TempDir out;
    ShowTime(5);
    script.folder = wxString::FromUTF8(out.path());
    // Positional: single false, then first, last, step and pattern.
    script.fill = Answer({false, c.first, c.last, c.step, c.pattern});
    Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
    // front() is read only when the expectation fails, which is when messages is non-empty.
    EXPECT_TRUE(script.messages.empty()) << script.messages.front();
    EXPECT_EQ(out.list(), c.names);
    // Bounded by both sizes so a short listing cannot index past c.times or c.names.
    for (std::size_t i = 0; i < c.names.size() && i < out.list().size(); ++i)
      EXPECT_TRUE(HoldsTimePoint(out.file(c.names[i]), c.times[i]));
    // After a sequence the canvas shows the last time point saved.
    EXPECT_EQ(canvas->GetTime(), c.times.back());
    EXPECT_TRUE(log->log.Errors().empty());
  }
}

TEST_F(SaveCommands, WideIndicesNeverOverwriteEachOther) {
  // Ten time points under a one-letter run: 10 is written whole.
  const pld::test::TempDir out;
  script.folder = wxString::FromUTF8(out.path());
  // One X for time points 0..9: ten distinct files prove no two indices map to one name.
  script.fill = Answer({false, 0, 9, 1, "X.tif"});
  Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
  EXPECT_EQ(out.list().size(), 10u);
}

TEST_F(SaveCommands, RefusedValuesWriteNothingAndLeaveTheCanvasAsItWas) {
  struct Case {
    const char* what;
    SequenceAnswer answer;
    std::string message;
  };
  // Step 5 cannot fit in 2..4, and 6..3 runs backwards. The video choice is refused as
  // unimplemented. Each case must produce exactly one message.
  const Case cases[] = {
      {"no suffix", {false, 0, 9, 1, "frameXXX"}, "Error processing the dialog: Missing suffix in the template name."},
      {"step too large", {false, 2, 4, 5, nullptr}, "Error processing the dialog: Incorrect step size given."},
      {"first after last", {false, 6, 3, 1, nullptr}, "Error processing the dialog: Incorrect index given."},
      {"video",
       {false, 0, 9, 2, nullptr, /*avi=*/true},
       "Not implemented yet: This function is not yet implemeted, sorry.\nYou may only save image sequence at the "
       "moment."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowTime(5);
    const std::vector<int> before = IteratorState();
    script.messages.clear();
    script.folder = wxString::FromUTF8(dir.path());
    script.fill = Answer(c.answer);
    Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
    EXPECT_EQ(script.messages, std::vector<std::string>({c.message}));
    // The same folder serves every case, which works only because nothing may be written in any of
    // them.
    EXPECT_TRUE(dir.list().empty());
    EXPECT_EQ(IteratorState(), before);
  }
}

TEST_F(SaveCommands, ExistingFilesAreOverwrittenOnlyAfterOneQuestion) {
  { std::ofstream(dir.file("image005.tif")) << "older"; }
  ShowTime(5);
  const std::vector<int> before = IteratorState();
  script.folder = wxString::FromUTF8(dir.path());
  script.answers = {wxID_NO};
  // From shown 5, step 3 gives 2, 5 and 8, so only image005 already exists: "1 of the 3 files".
  script.fill = Answer({false, 0, 9, 3, "imageXXX.tif"});
  Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_NE(script.messages[0].find("1 of the 3 files"), std::string::npos) << script.messages[0];
  // No abandons the whole export: the older file is the only entry and the iterator is untouched.
  EXPECT_EQ(dir.list(), std::vector<std::string>({"image005.tif"}));
  EXPECT_EQ(IteratorState(), before);

  script.answers = {wxID_YES};
  // fill still holds the same answers, so this run repeats the export. This time the question gets
  // Yes.
  Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
  EXPECT_EQ(dir.list(), std::vector<std::string>({"image002.tif", "image005.tif", "image008.tif"}));
  // The older content was replaced by time point 5.
  EXPECT_TRUE(HoldsTimePoint(dir.file("image005.tif"), 5));
}

TEST_F(SaveCommands, CancelledDialogOrFolderChangesNothing) {
  ShowTime(3);
  const std::vector<int> before = IteratorState();
  // Folder chooser cancelled.
  script.fill = Answer({false, 0, 9, 2, nullptr});
  // No folder is scripted, so the chooser cancels after being asked once.
  Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
  EXPECT_EQ(script.choosers, 1);
  // The dialog itself cancelled.
  script.fill = [](wxDialog* d) {
    ASSERT_TRUE(PumpUntilOnScreen(d));
    ClickOn(Ctrl<wxButton>(d, wxID_CANCEL));
  };
  Run(pld::pld_CommandIds::ID_SAVE_GALLERY);
  // Cancelling the gallery dialog stops before any chooser, so the count stays 1.
  EXPECT_EQ(script.choosers, 1);
  EXPECT_TRUE(dir.list().empty());
  EXPECT_EQ(IteratorState(), before);
}

TEST_F(SaveCommands, ViewAndGalleryRoundTripThroughTheirDialogs) {
  // View: XZ alone with no border is the XZ picture.
  script.file = wxString::FromUTF8(dir.file("view.tif"));
  // Projection index 1 with a zero border is expected to equal the XZ window's own picture.
  script.fill = Answer({true}, [](wxDialog* d) {
    Ctrl<wxRadioBox>(d, pld::ID_VIEW_PROJECTION)->SetSelection(1);
    Ctrl<wxSpinCtrl>(d, pld::ID_VIEW_BORDER)->SetValue(0);
  });
  Run(pld::pld_CommandIds::ID_SAVE_VIEW);
  const wxImage xz = canvas->GetDrWin(pld::pld_PROJECTION_XZ)->GetViewImage();
  const wxImage view = ReadPicture(dir.file("view.tif"));
  EXPECT_EQ(view.GetHeight(), xz.GetHeight());
  // Compared with the top-left block of the XZ picture at the saved size; the heights must match.
  EXPECT_TRUE(SamePixels(view, Block(xz, 0, 0, view.GetWidth(), view.GetHeight())));

  // Gallery: slices 0..3 in 2 columns, 1 pixel apart; the same once the viewer zoomed in three
  // times (F2).
  for (const char* name : {"gallery.tif", "zoomed.tif"}) {
    script.file = wxString::FromUTF8(dir.file(name));
    script.fill = Answer({true}, [](wxDialog* d) {
      // Slices run 0..3 because the image has 4 planes.
      EXPECT_EQ(Ctrl<wxSpinCtrl>(d, pld::ID_GALLERY_LAST)->GetMax(), 3);
      Ctrl<wxSpinCtrl>(d, pld::ID_GALLERY_LAST)->SetValue(3);
      Ctrl<wxRadioButton>(d, pld::ID_GALLERY_COLUMNS)->SetValue(true);
      Ctrl<wxSpinCtrl>(d, pld::ID_GALLERY_COUNT)->SetValue(2);
      Ctrl<wxSpinCtrl>(d, pld::ID_GALLERY_SPACING)->SetValue(1);
    });
    Run(pld::pld_CommandIds::ID_SAVE_GALLERY);
    // Zooming happens after each save, six times in all; the second file is saved after the first
    // three.
    for (int i = 0; i < 3; ++i) Run(pld::pld_CommandIds::ID_ZOOM_IN);
  }
  const wxImage gallery = ReadPicture(dir.file("gallery.tif"));
  // Two columns of 8 x 6 slices, 1 pixel apart: 17 x 13.
  EXPECT_EQ(gallery.GetSize(), wxSize(2 * 8 + 1, 2 * 6 + 1));
  // Equal pixels show the gallery does not depend on the viewer's zoom.
  EXPECT_TRUE(SamePixels(ReadPicture(dir.file("zoomed.tif")), gallery));
  EXPECT_EQ(canvas->GetZoom(), 6);
}

// Save gallery opens with the keys in its first field, and Tab goes down the gallery's column,
// then down the sequence block's: the start, end and step typed with Tab between them, as a
// user does, are the gallery's, and the frame fields keep their values.
TEST_F(SaveCommands, GalleryKeysStartAtTheFirstFieldAndTabFollowsTheColumns) {
  script.file = wxString::FromUTF8(dir.file("typed.tif"));
  const int frames[] = {pld::ID_SEQ_FIRST, pld::ID_SEQ_LAST, pld::ID_SEQ_STEP};
  std::vector<int> typedValues, frameValues, order;
  script.fill = Answer({true}, [&](wxDialog* d) {
    std::vector<int> framesBefore;
    for (int id : frames) framesBefore.push_back(Ctrl<wxSpinCtrl>(d, id)->GetValue());
    // Without a window manager the keyboard goes where the pointer is: over the dialog, off its fields.
    const wxRect r = d->GetScreenRect();
    // Near the bottom middle of the dialog, clear of every field.
    ASSERT_TRUE(MovePointer(wxPoint(r.x + r.width / 2, r.GetBottom() - 2)));
    // Keys typed before anything has focus would be lost.
    ASSERT_TRUE(PumpUntil([] { return wxWindow::FindFocus() != nullptr; }));
    // wxID_NONE stands in when nothing has focus.
    const auto focusId = [] { return wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : wxID_NONE; };
    wxUIActionSimulator sim;
    // Presses Tab and waits for focus to leave the current window. It returns false if focus never
    // moves, which ends the walk below.
    const auto tab = [&sim] {
      wxWindow* from = wxWindow::FindFocus();
      sim.Char(WXK_TAB);
      return PumpUntil([from] { return wxWindow::FindFocus() != from; });
    };
    // The window focused when the dialog opened comes first in order.
    order.push_back(focusId());
    // Each value is typed and then tabbed past, so "1", "3" and "2" land in three successive
    // fields.
    for (const char* typed : {"1", "3", "2"}) {
      sim.Text(typed);
      ASSERT_TRUE(tab());
      order.push_back(focusId());
    }
    auto* gallery = static_cast<pld::GalleryDialog*>(d);
    // Read back through the dialog's getters, not the controls, so the values the export would use
    // are the ones checked.
    typedValues = {gallery->GetStartingSlice(), gallery->GetEndingSlice(), gallery->GetStep()};
    for (int id : frames) frameValues.push_back(Ctrl<wxSpinCtrl>(d, id)->GetValue());
    // Unchanged frame fields prove the typing landed in the gallery column only.
    EXPECT_EQ(frameValues, framesBefore);
    while (order.size() < 15 && tab()) order.push_back(focusId());
  });
  Run(pld::pld_CommandIds::ID_SAVE_GALLERY);
  // The walk stops at 15 entries: the first field, 3 tabs while typing, then up to 11 more.
  EXPECT_EQ(typedValues, std::vector<int>({1, 3, 2}));
  // Down the gallery's column, down the sequence block's, the buttons, and round again.
  const std::vector<int> reading = {pld::ID_GALLERY_FIRST,
                                    pld::ID_GALLERY_LAST,
                                    pld::ID_GALLERY_STEP,
                                    pld::ID_GALLERY_ROWS,
                                    pld::ID_GALLERY_COUNT,
                                    pld::ID_GALLERY_SPACING,
                                    pld::ID_SEQ_SINGLE,
                                    pld::ID_SEQ_FIRST,
                                    pld::ID_SEQ_LAST,
                                    pld::ID_SEQ_STEP,
                                    pld::ID_SEQ_IMAGES,
                                    pld::ID_SEQ_FIELD,
                                    wxID_OK,
                                    wxID_CANCEL,
                                    pld::ID_GALLERY_FIRST};
  // The last entry is the first field again, so Tab wraps round after Cancel.
  EXPECT_EQ(order, reading);
  // Slices 1 and 3 in one row, 10 pixels apart.
  EXPECT_EQ(ReadPicture(dir.file("typed.tif")).GetSize(), wxSize(2 * 8 + 10, 6));
}

TEST_F(SaveCommands, GalleryDialogRefusesAStartAfterTheEnd) {
  script.file = wxString::FromUTF8(dir.file("g.tif"));
  script.fill = Answer({true}, [this](wxDialog* d) {
    Ctrl<wxSpinCtrl>(d, pld::ID_GALLERY_FIRST)->SetValue(3);
    Ctrl<wxSpinCtrl>(d, pld::ID_GALLERY_LAST)->SetValue(1);
    // After the refusal the dialog stays open: correct it and confirm again.
    script.afterMessage = [d] {
      // Posted because the box is still being handled. The correction runs once the dialog's loop
      // resumes, and the second OK passes.
      d->CallAfter([d] {
        EXPECT_TRUE(d->IsShown());
        Ctrl<wxSpinCtrl>(d, pld::ID_GALLERY_LAST)->SetValue(3);
        ClickOn(Ctrl<wxButton>(d, wxID_OK));
      });
    };
  });
  Run(pld::pld_CommandIds::ID_SAVE_GALLERY);
  EXPECT_EQ(script.messages,
            std::vector<std::string>({"Bad input: 'Starting slice' must be less or equal to 'Ending slice'"}));
  // The file exists only because the corrected second confirmation went through.
  EXPECT_TRUE(std::filesystem::exists(dir.file("g.tif")));
}

// Playback runs on under the folder and overwrite questions. The files the question counts
// are those of the time point shown when the export began, and exactly those are written, each
// holding its time point; a No leaves playback running and the canvas's range as it was.
TEST_F(SaveCommands, PlaybackUnderTheQuestionsChangesNoFile) {
  const pld::test::TempDir out;
  // One file of each parity, so any export with step 2 meets exactly one of them.
  for (const char* name : {"image000.tif", "image001.tif"}) std::ofstream(out.file(name)) << "older";
  hyx::ImageIterator fast = canvas->GetImageIterator();
  // A high frame rate so playback visibly moves while the question is open.
  fast.SetFPS(50);
  canvas->UpdateImageIterator(fast);
  for (int command : {pld::pld_CommandIds::ID_LOOP_MODE, pld::pld_CommandIds::ID_BROWSE_FORWARD}) {
    wxCommandEvent e(wxEVT_MENU, command);
    wxString ignored;
    // Loop mode then browse forward starts playback that wraps over the range.
    canvas->OnSequenceMenuHandler(e, ignored);
  }
  ASSERT_TRUE(canvas->OnSequenceMenuUpdateUI_PlayingForward());

  int shown = -1;  // when the folder is asked for
  bool movedOn = false;
  script.folder = wxString::FromUTF8(out.path());
  // Records the time point shown when the folder is asked for; the export's files follow from it.
  script.onChoose = [&] { shown = canvas->GetTime(); };
  for (const int answer : {wxID_NO, wxID_YES}) {
    SCOPED_TRACE(answer == wxID_YES ? "Yes" : "No");
    script.messages.clear();
    script.answers = {answer};
    // Playback steps 1 while the export steps 2: under the question it reaches the other half.
    script.afterMessage = [&] { movedOn = PumpUntil([&] { return canvas->GetTime() % 2 != shown % 2; }, 10000); };
    script.fill = Answer({false, 0, 9, 2, "imageXXX.tif"});
    Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
    ASSERT_TRUE(movedOn) << "playback did not move under the question";
    ASSERT_EQ(script.messages.size(), 1u);
    // Five time points of the shown parity in 0..9, one of them an older file.
    EXPECT_NE(script.messages[0].find("1 of the 5 files"), std::string::npos) << script.messages[0];
    if (answer == wxID_NO) {
      EXPECT_TRUE(canvas->OnSequenceMenuUpdateUI_PlayingForward());
      const hyx::ImageIterator it = canvas->GetImageIterator();
      // No leaves playback running over the canvas's own full range with step 1.
      EXPECT_EQ(std::vector<int>({it.GetFirst(), it.GetLast(), it.GetStep()}), std::vector<int>({0, 9, 1}));
      EXPECT_EQ(out.list(), std::vector<std::string>({"image000.tif", "image001.tif"}));
      continue;
    }
    // Yes stops playback for the export.
    EXPECT_FALSE(canvas->OnSequenceMenuUpdateUI_PlayingForward());
    const int phase = shown % 2;
    std::vector<std::string> expected = {"image000.tif", "image001.tif"};
    // For example, shown 4 gives phase 0: the older two plus 002, 004, 006 and 008.
    for (int t = phase + 2; t <= 9; t += 2) expected.push_back(wxString::Format("image%03d.tif", t).ToStdString());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out.list(), expected);
    for (int t = phase; t <= 9; t += 2)
      EXPECT_TRUE(HoldsTimePoint(out.file(wxString::Format("image%03d.tif", t).ToStdString()), t));
    // The file of the other parity was never touched.
    std::ifstream other(out.file(phase ? "image000.tif" : "image001.tif"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "older");
  }
}

// A template is a file name: one that names a folder, or leaves the chosen one, is refused when
// the dialog is confirmed, the dialog stays open, and nothing is asked for or written.
TEST_F(SaveCommands, TemplatesThatAreNotFileNamesAreRefused) {
  const pld::test::TempDir out;
  const std::string inner = out.file("a/b");
  std::filesystem::create_directories(inner);
  const std::vector<int> before = IteratorState();
  // From a/b, "../../" would land in the chosen folder's grandparent, out itself; "sub/" names a
  // folder.
  for (const char* pattern : {"../../escXXX.tif", "sub/imageXXX.tif"}) {
    SCOPED_TRACE(pattern);
    script.messages.clear();
    script.folder = wxString::FromUTF8(inner);
    bool stayedOpen = false;
    script.fill = Answer({false, 0, 9, 1, pattern}, [&](wxDialog* d) {
      // Armed inside fill so it fires on the refusal's box. It records that the dialog is still
      // shown, then cancels it.
      script.afterMessage = [&, d] {
        d->CallAfter([&, d] {
          stayedOpen = d->IsShown();
          ClickOn(Ctrl<wxButton>(d, wxID_CANCEL));
        });
      };
    });
    Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
    EXPECT_EQ(script.messages, std::vector<std::string>({"Strange teplate name: The template name must be a file "
                                                         "name: it may not contain '/' or '..'."}));
    EXPECT_TRUE(stayedOpen);
  }
  // Refused templates never get as far as the folder question.
  EXPECT_EQ(script.choosers, 0);
  std::vector<std::string> written;
  // A recursive listing catches a file written anywhere under out, including by the "../../"
  // template.
  for (const auto& e : std::filesystem::recursive_directory_iterator(out.path()))
    written.push_back(e.path().lexically_relative(out.path()).string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, std::vector<std::string>({"a", "a/b"}));
  EXPECT_EQ(IteratorState(), before);
}

// The frame-rate check names the real trouble, and a refused value keeps the video format.
TEST_F(SaveCommands, FrameRateMessagesSayWhatIsWrong) {
  const std::string again = "\n\nContinue with the previous value of the FPS instead?";
  // 3000000000 and the 23-digit value are both past the int maximum the message names; 0 and -3
  // are not positive; "fast" is not a number.
  const std::pair<const char*, std::string> cases[] = {
      {"3000000000", "Strange FPS: The FPS value is too large; it may be at most 2147483647." + again},
      {"99999999999999999999999", "Strange FPS: The FPS value is too large; it may be at most 2147483647." + again},
      {"0", "Strange FPS: The FPS value must not be zero or negative." + again},
      {"-3", "Strange FPS: The FPS value must not be zero or negative." + again},
      {"fast", "Strange FPS: Unable to read the FPS which should be a positive integer number." + again},
  };
  // One No per case: declining keeps the video format so the next case can be tried.
  script.answers.assign(std::size(cases), wxID_NO);
  script.fill = [&](wxDialog* d) {
    ASSERT_TRUE(PumpUntilOnScreen(d));
    auto* avi = Ctrl<wxRadioButton>(d, pld::ID_SEQ_AVI);
    ClickOn(avi);
    // The field label switching to "FPS:" shows the text field now holds the frame rate.
    ASSERT_TRUE(PumpUntil([d] { return Ctrl<wxStaticText>(d, pld::ID_SEQ_FIELD_LABEL)->GetLabel() == "FPS:"; }));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.first);
      Ctrl<wxTextCtrl>(d, pld::ID_SEQ_FIELD)->ChangeValue(c.first);
      const std::size_t seen = script.messages.size();
      // Leaving the video format is what triggers the frame-rate check.
      ClickOn(Ctrl<wxRadioButton>(d, pld::ID_SEQ_IMAGES));
      ASSERT_TRUE(PumpUntil([&] { return script.messages.size() > seen; }));
      EXPECT_EQ(script.messages.back(), c.second);
      // After No the video radio is selected again.
      EXPECT_TRUE(PumpUntil([avi] { return avi->GetValue(); }));
    }
    ClickOn(Ctrl<wxButton>(d, wxID_CANCEL));
  };
  Run(pld::pld_CommandIds::ID_SAVE_3D_DATA);
  EXPECT_EQ(script.messages.size(), std::size(cases));
  EXPECT_TRUE(dir.list().empty());
}

// A file that cannot be written ends the export: one error naming it, and no later file.
TEST_F(SaveCommands, AFailedWriteEndsTheExportWithOneErrorNamingTheFile) {
  for (int command : {pld::pld_CommandIds::ID_SAVE_3D_DATA, pld::pld_CommandIds::ID_SAVE_VIEW}) {
    SCOPED_TRACE(command);
    const pld::test::TempDir out;
    const std::string blocked = out.file("image001.tif");
    // A folder under the second file's name: the overwrite question counts it and the write then
    // fails.
    std::filesystem::create_directory(blocked);  // a folder where the second file goes
    log->log.records.clear();
    script.messages.clear();
    script.folder = wxString::FromUTF8(out.path());
    // Yes makes the export go on to the write that fails.
    script.answers = {wxID_YES};  // overwrite the one that exists
    script.fill = Answer({false, 0, 2, 1, "imageXXX.tif"});
    ShowTime(0);
    Run(command);
    EXPECT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(log->log.Errors(), std::vector<std::string>({blocked + ": is not a regular file"}));
    // The listing stops at the blocked name: image002 was never written.
    EXPECT_EQ(out.list(), std::vector<std::string>({"image000.tif", "image001.tif"}));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
  }
}

TEST(SaveLimits, AFileSizeLimitIsAnErrorNamingTheFileAndTheOlderFileStays) {
  const pld::test::TempDir dir;
  const std::string path = dir.file("big.tif");
  { std::ofstream(path) << "older"; }
  qub::Image3d<unsigned short> frame;
  frame.MakeRoom(256, 256, 8);
  // Written under a 64 KiB limit, in a child process.
  const pld::test::ChildOutcome out = pld::test::InChild([&] {
    // With SIGXFSZ ignored, passing the limit makes the write fail instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // 256 x 256 x 8 voxels of 2 bytes each are 1 MiB, far over 64 KiB.
    const rlimit low{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &low);
    try {
      pld::SaveFrame(frame, wxString::FromUTF8(path));
    } catch (const qub::IOException& e) {
      return std::string(e.what());
    }
    return std::string("saved");
  });
  // The child returns the exception text; "saved" would mean no error was raised.
  EXPECT_EQ(out.findings, path + ": cannot be written: File too large");
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older");
  // The save leaves neither partial nor extra files beside the older one.
  EXPECT_EQ(dir.list(), std::vector<std::string>({"big.tif"}));
}

}  // namespace
}  // namespace pldtest
