// Open requests without an option go through the open-files dialog: what it is pre-filled
// with, and the windows its accepted list becomes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/checkbox.h>
#include <wx/dirctrl.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/radiobox.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dlg_openfile.h"
#include "main_frame_fixture.h"
#include "program_fixture.h"
#include "test_images.h"
#include "wdr/dlg_openfile_wdr.h"
#include "viewer/pld_canvas.h"
#include "viewer/pld_labeledcanvas3d.h"

namespace {

// Every test starts with three 16-bit images in the work folder, t1.tif to t3.tif.
class OpenDialogTest : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    for (const char* name : {"t1.tif", "t2.tif", "t3.tif"}) apptest::WriteImage<unsigned short>(Path(name));
  }
  std::string Path(const char* name) const { return sandbox.workDir + "/" + name; }
  // Sends a request as if from the command line, then pumps until the dialog and any viewers have
  // come and gone.
  void Request(std::vector<std::string> args) {
    wxArrayString list;
    for (const std::string& a : args) list.Add(wxString::FromUTF8(a));
    frame->OpenFiles(list);
    EXPECT_TRUE(pldtest::PumpUntilIdle());
  }
  // The dialog is shown for real; setUp arranges it, then OK is pressed on it.
  void AnswerWithOk(std::function<void(pld::OpenFileDialog*)> setUp) {
    // The inspect hook is asked about each dialog shown. Other dialogs are answered OK at once.
    // The open dialog has its initial list recorded and setUp applied, then returns wxID_NONE so
    // that it is shown for real.
    dialogs.inspect = [this, setUp](wxDialog* d) {
      auto* open = dynamic_cast<pld::OpenFileDialog*>(d);
      if (!open) return static_cast<int>(wxID_OK);
      seen = open->imageList;
      setUp(open);
      // Queued so it runs inside the dialog's modal loop. It presses OK through the button's own
      // handler, so the list is built as a click would build it.
      open->CallAfter([open] {
        wxWindow* ok = open->FindWindow(wxID_OK);
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(press);
        // If the OK handler left the dialog open, this ends it so the test cannot hang.
        if (open->IsModal()) open->EndModal(wxID_CANCEL);
      });
      return static_cast<int>(wxID_NONE);
    };
  }
  size_t Count(const std::string& text) const {
    const std::string log = LogText();
    size_t n = 0;
    // The search resumes one past the last match, so overlapping matches are counted too.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  apptest::ProgramSandbox sandbox;
  // The dialog's list as it was on opening, before setUp changed anything.
  wxArrayString seen;
};

}  // namespace

TEST_F(OpenDialogTest, RequestWithoutOptionShowsTheReadableFilesAndWarnsOnce) {
  // Records the pre-filled list and cancels, so nothing opens.
  dialogs.inspect = [this](wxDialog* d) {
    if (auto* open = dynamic_cast<pld::OpenFileDialog*>(d)) seen = open->imageList;
    return static_cast<int>(wxID_CANCEL);
  };
  Request({Path("t2.tif"), Path("missing.tif"), Path("t1.tif")});
  wxArrayString readable;
  readable.Add(Path("t2.tif"));
  readable.Add(Path("t1.tif"));
  // Missing files are left out and the request's order is kept: t2.tif stays before t1.tif.
  EXPECT_EQ(seen, readable);
  EXPECT_EQ(Count("File not readable: " + Path("missing.tif")), 1u) << LogText();
  EXPECT_TRUE(Viewers().empty());

  // File > Open starts with an empty list.
  seen.Add("stale");
  Command(frame, brontel::ID_OPEN);
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[1].title, "Open files...");
  EXPECT_TRUE(seen.empty());
}

TEST_F(OpenDialogTest, OkOpensTheListAsOneSequenceOrAWindowPerGroup) {
  const std::vector<std::string> three = {Path("t1.tif"), Path("t2.tif"), Path("t3.tif")};
  // With the defaults, all three files become one viewer holding a sequence.
  AnswerWithOk([](pld::OpenFileDialog*) {});
  Request(three);
  std::vector<brontel::ViewerFrame*> viewers = Viewers();
  ASSERT_EQ(viewers.size(), 1u) << LogText();
  EXPECT_EQ(viewers[0]->GetCanvas()->GetImageCount(), 3);
  // A sequence's viewer is titled after its first file.
  EXPECT_EQ(viewers[0]->GetTitle(), "t1.tif");
  EXPECT_TRUE(viewers[0]->IsShown());
  viewers[0]->Destroy();
  // Destroy is deferred, so the count must reach zero before the next request is made.
  ASSERT_TRUE(pldtest::PumpUntil([&] { return frame->GetViewerCount() == 0; }));

  // With a window per file checked, each file becomes its own viewer.
  AnswerWithOk([](pld::OpenFileDialog* d) { d->ownWindowBox->SetValue(true); });
  Request(three);
  viewers = Viewers();
  ASSERT_EQ(viewers.size(), 3u) << LogText();
  std::vector<std::string> titles;
  for (brontel::ViewerFrame* v : viewers) {
    EXPECT_EQ(v->GetCanvas()->GetImageCount(), 1);
    titles.push_back(std::string(v->GetTitle().utf8_str()));
  }
  // Sorted, so the titles are compared regardless of the order the viewers are listed in.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"t1.tif", "t2.tif", "t3.tif"}));
  EXPECT_EQ(frame->GetViewerCount(), 3);
}

// Each confirmed dialog remembers the tree's selection, and the next one opens the tree at that
// folder itself (at the folder of a selected file), however many dialogs follow.
TEST_F(OpenDialogTest, ConfirmedDialogsInARowOpenTheTreeAtTheSameFolder) {
  const wxString work = wxString::FromUTF8(sandbox.workDir);
  std::vector<wxString> openedAt;
  AnswerWithOk([&](pld::OpenFileDialog* d) {
    openedAt.push_back(d->dirTree->GetPath());
    // The user goes to the work folder, adds a file and leaves the folder selected, the second
    // time the file.
    d->dirTree->ExpandPath(work);
    d->dirTree->UnselectAll();
    d->dirTree->SelectPath(wxString::FromUTF8(Path("t2.tif")));
    wxCommandEvent add(wxEVT_BUTTON, pld::ID_OPEN_ADD);
    add.SetEventObject(d->FindWindow(pld::ID_OPEN_ADD));
    d->FindWindow(pld::ID_OPEN_ADD)->GetEventHandler()->ProcessEvent(add);
    // Only the second dialog leaves the added file selected; the others end with the work folder
    // selected.
    if (openedAt.size() != 2) {
      d->dirTree->UnselectAll();
      d->dirTree->SelectPath(work);
    }
  });
  for (int round = 0; round < 4; ++round) {
    Command(frame, brontel::ID_OPEN);
    ASSERT_TRUE(pldtest::PumpUntilIdle());
    // Each round's OK opens the added file as one viewer, which is then closed before the next
    // round.
    ASSERT_EQ(Viewers().size(), 1u) << "round " << round << "\n" << LogText();
    Viewers()[0]->Destroy();
    ASSERT_TRUE(pldtest::PumpUntil([&] { return frame->GetViewerCount() == 0; }));
  }
  ASSERT_EQ(openedAt.size(), 4u);
  // openedAt[0] is the tree's start before any confirmed dialog, so it is left unchecked.
  EXPECT_EQ(openedAt[1], work);
  EXPECT_EQ(openedAt[2], work) << "after a selected folder";
  EXPECT_EQ(openedAt[3], work) << "after a selected file";

  // Files named on the command line: their folder, wherever the last dialog was.
  const std::string other = sandbox.workDir + "/other";
  ::mkdir(other.c_str(), 0700);
  apptest::WriteImage<unsigned short>(other + "/o.tif");
  AnswerWithOk([&](pld::OpenFileDialog* d) { openedAt.push_back(d->dirTree->GetPath()); });
  // A request without an option goes through the dialog, whose tree opens at the named file's
  // folder instead of the remembered one.
  Request({other + "/o.tif"});
  ASSERT_EQ(openedAt.size(), 5u);
  EXPECT_EQ(openedAt[4], wxString::FromUTF8(other));
}

// Whatever the screen's size: the dialog stands inside the work area, clear of the log window
// where there is room, and the viewers of a window per file stay inside the work area.
TEST_F(OpenDialogTest, DialogAndViewersOpenInsideTheWorkArea) {
  // Waits for the log window to be on screen, so its screen rectangle is the placed one.
  ASSERT_TRUE(pldtest::PumpUntil([this] { return frame->IsShownOnScreen(); }));
  auto workOf = [](const wxWindow* w) {
    const int d = wxDisplay::GetFromWindow(w);
    // A window on no display is measured against display 0's work area.
    return wxDisplay(d == wxNOT_FOUND ? 0u : static_cast<unsigned>(d)).GetClientArea();
  };
  // Inside the work area, and clear of the log window where there is room above or below it.
  auto placedWell = [&](const wxRect& dialog) {
    const wxRect work = workOf(frame), log = frame->GetScreenRect();
    // For example, a work area from y 0 to 1079, a log ending at 599 and a dialog 400 high: 600 +
    // 400 <= 1080, so there is room below. Only when there is room does overlapping the log count
    // as badly placed.
    const bool room = log.GetBottom() + 1 + dialog.height <= work.GetBottom() + 1 || log.y - dialog.height >= work.y;
    return work.Contains(dialog) && !(room && dialog.Intersects(log));
  };
  wxRect dialogRect;
  bool placed = false;
  dialogs.inspect = [&](wxDialog* d) {
    auto* open = dynamic_cast<pld::OpenFileDialog*>(d);
    if (!open) return static_cast<int>(wxID_OK);
    // A window per file, so that three viewers are placed in the work area and checked.
    open->ownWindowBox->SetValue(true);
    open->CallAfter([&, open] {
      // The window manager may move the dialog after it is shown, so the check waits until it is
      // placed well.
      placed = pldtest::PumpUntil([&] { return open->IsShownOnScreen() && placedWell(open->GetScreenRect()); });
      dialogRect = open->GetScreenRect();
      wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
      press.SetEventObject(open->FindWindow(wxID_OK));
      open->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(press);
      if (open->IsModal()) open->EndModal(wxID_CANCEL);
    });
    return static_cast<int>(wxID_NONE);
  };
  Request({Path("t1.tif"), Path("t2.tif"), Path("t3.tif")});
  const wxRect log = frame->GetScreenRect();
  EXPECT_TRUE(placed) << "dialog " << dialogRect.x << "," << dialogRect.y << " " << dialogRect.width << "x"
                      << dialogRect.height << " log " << log.x << "," << log.y << " " << log.width << "x" << log.height;

  const std::vector<brontel::ViewerFrame*> viewers = Viewers();
  ASSERT_EQ(viewers.size(), 3u) << LogText();
  for (brontel::ViewerFrame* v : viewers) {
    EXPECT_TRUE(pldtest::PumpUntil([&] { return v->IsShownOnScreen() && workOf(v).Contains(v->GetRect()); }))
        << v->GetTitle() << " at " << v->GetPosition().x << ", " << v->GetPosition().y << " size " << v->GetSize().x
        << " x " << v->GetSize().y;
  }
}

TEST_F(OpenDialogTest, ScalarPlusOverlayOpensEachImageWithItsLabels) {
  apptest::WriteImage<unsigned short>(Path("m1.tif"));
  apptest::WriteImage<unsigned short>(Path("m2.tif"));
  const std::vector<std::string> pairs = {Path("t1.tif"), Path("m1.tif"), Path("t2.tif"), Path("m2.tif")};
  for (bool ownWindows : {true, false}) {
    SCOPED_TRACE(ownWindows ? "a window per pair" : "one sequence");
    AnswerWithOk([ownWindows](pld::OpenFileDialog* d) {
      // In scalar-plus-overlay mode, each image is followed by its label file: t1 with m1, t2 with
      // m2.
      d->groupModeBox->SetSelection(pld::GROUP_SCALAR_OVERLAY);
      d->ownWindowBox->SetValue(ownWindows);
    });
    Request(pairs);
    // The last label file is read as well, so both pairs were opened.
    EXPECT_NE(LogText().find("L_Reading: " + Path("m2.tif")), std::string::npos);
    std::vector<brontel::ViewerFrame*> viewers = Viewers();
    ASSERT_EQ(viewers.size(), ownWindows ? 2u : 1u) << LogText();
    for (brontel::ViewerFrame* v : viewers) {
      EXPECT_TRUE(v->IsShown());
      // One pair per viewer, or both pairs in a single sequence.
      EXPECT_EQ(v->GetCanvas()->GetImageCount(), ownWindows ? 1 : 2);
      EXPECT_NE(v->GetMenuBar()->FindMenu("&Overlaying"), wxNOT_FOUND);
      EXPECT_NE((dynamic_cast<pld::pld_LabeledImageBrontelCanvas<unsigned short, unsigned short, unsigned short>*>(
                    v->GetCanvas())),
                nullptr);
      v->Destroy();
    }
    ASSERT_TRUE(pldtest::PumpUntil([&] { return frame->GetViewerCount() == 0; }));
  }
}

// The voxel types the program opens with labels, and the label file types.
TEST_F(OpenDialogTest, EveryImageTypeOpensWithEveryLabelTypeButRgb) {
  apptest::WriteImage<unsigned char>(Path("i8.tif"));
  apptest::WriteImage<float>(Path("if.tif"));
  apptest::WriteImage<qub::RGB_generic<unsigned char>>(Path("rgb.tif"));
  apptest::WriteImage<unsigned char>(Path("l8.tif"));
  apptest::WriteImage<unsigned short>(Path("l16.tif"));
  apptest::WriteImage<bool>(Path("lb.qub"));
  // typed is passed as a null pointer only to carry the canvas type for the cast.
  auto isCanvas = [](brontel::ViewerFrame* v, auto* typed) {
    return dynamic_cast<decltype(typed)>(v->GetCanvas()) != nullptr;
  };
  using pld::pld_LabeledImageBrontelCanvas;
  const struct {
    const char* image;
    const char* labels;
    std::function<bool(brontel::ViewerFrame*)> typed;
  } cases[] = {
      {"i8.tif", "l8.tif",
       [&](brontel::ViewerFrame* v) {
         return isCanvas(v, (pld_LabeledImageBrontelCanvas<unsigned char, unsigned short, unsigned char>*)nullptr);
       }},
      {"t1.tif", "lb.qub",
       [&](brontel::ViewerFrame* v) {
         return isCanvas(v, (pld_LabeledImageBrontelCanvas<unsigned short, unsigned short, bool>*)nullptr);
       }},
      {"if.tif", "l16.tif",
       [&](brontel::ViewerFrame* v) {
         return isCanvas(v, (pld_LabeledImageBrontelCanvas<float, unsigned short, unsigned short>*)nullptr);
       }},
      {"if.tif", "l8.tif",
       [&](brontel::ViewerFrame* v) {
         return isCanvas(v, (pld_LabeledImageBrontelCanvas<float, unsigned short, unsigned char>*)nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " with " + c.labels);
    // Set anew for each case, because every request shows a new dialog.
    AnswerWithOk([](pld::OpenFileDialog* d) { d->groupModeBox->SetSelection(pld::GROUP_SCALAR_OVERLAY); });
    Request({Path(c.image), Path(c.labels)});
    std::vector<brontel::ViewerFrame*> viewers = Viewers();
    ASSERT_EQ(viewers.size(), 1u) << LogText();
    EXPECT_TRUE(c.typed(viewers[0]));
    EXPECT_NE(viewers[0]->GetMenuBar()->FindMenu("&Overlaying"), wxNOT_FOUND);
    viewers[0]->Destroy();
    ASSERT_TRUE(pldtest::PumpUntil([&] { return frame->GetViewerCount() == 0; }));
  }

  // RGB images carry no labels: the label file is named.
  AnswerWithOk([](pld::OpenFileDialog* d) { d->groupModeBox->SetSelection(pld::GROUP_SCALAR_OVERLAY); });
  Request({Path("rgb.tif"), Path("l8.tif")});
  // The refused label file is named exactly once.
  EXPECT_EQ(Count(Path("l8.tif") + ": Unknown image type"), 1u) << LogText();
  EXPECT_TRUE(Viewers().empty());
}
