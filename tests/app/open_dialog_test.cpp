// Open requests without an option go through the open-files dialog: what it is pre-filled
// with, and the windows its accepted list becomes.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/radiobox.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dlg_openfile.h"
#include "main_frame_fixture.h"
#include "program_fixture.h"
#include "test_images.h"
#include "viewer/pld_canvas.h"

namespace {

class OpenDialogTest : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    for (const char* name : {"t1.tif", "t2.tif", "t3.tif"}) apptest::WriteImage<unsigned short>(Path(name));
  }
  std::string Path(const char* name) const { return sandbox.workDir + "/" + name; }
  void Request(std::vector<std::string> args) {
    wxArrayString list;
    for (const std::string& a : args) list.Add(wxString::FromUTF8(a));
    frame->OpenFiles(list);
    pldtest::Pump(50);
  }
  // The dialog is shown for real; setUp arranges it, then OK is pressed on it.
  void AnswerWithOk(std::function<void(pld::OpenFileDialog*)> setUp) {
    dialogs.inspect = [this, setUp](wxDialog* d) {
      auto* open = dynamic_cast<pld::OpenFileDialog*>(d);
      if (!open) return static_cast<int>(wxID_OK);
      seen = open->imageList;
      setUp(open);
      open->CallAfter([open] {
        wxWindow* ok = open->FindWindow(wxID_OK);
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(press);
        if (open->IsModal()) open->EndModal(wxID_CANCEL);
      });
      return static_cast<int>(wxID_NONE);
    };
  }
  size_t Count(const std::string& text) const {
    const std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  apptest::ProgramSandbox sandbox;
  wxArrayString seen;
};

}  // namespace

TEST_F(OpenDialogTest, RequestWithoutOptionShowsTheReadableFilesAndWarnsOnce) {
  dialogs.inspect = [this](wxDialog* d) {
    if (auto* open = dynamic_cast<pld::OpenFileDialog*>(d)) seen = open->imageList;
    return static_cast<int>(wxID_CANCEL);
  };
  Request({Path("t2.tif"), Path("missing.tif"), Path("t1.tif")});
  wxArrayString readable;
  readable.Add(Path("t2.tif"));
  readable.Add(Path("t1.tif"));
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
  AnswerWithOk([](pld::OpenFileDialog*) {});
  Request(three);
  std::vector<brontel::ViewerFrame*> viewers = Viewers();
  ASSERT_EQ(viewers.size(), 1u) << LogText();
  EXPECT_EQ(viewers[0]->GetCanvas()->GetImageCount(), 3);
  EXPECT_EQ(viewers[0]->GetTitle(), "t1.tif");
  EXPECT_TRUE(viewers[0]->IsShown());
  viewers[0]->Destroy();
  ASSERT_TRUE(pldtest::PumpUntil([&] { return frame->GetViewerCount() == 0; }));

  AnswerWithOk([](pld::OpenFileDialog* d) { d->ownWindowBox->SetValue(true); });
  Request(three);
  viewers = Viewers();
  ASSERT_EQ(viewers.size(), 3u) << LogText();
  std::vector<std::string> titles;
  for (brontel::ViewerFrame* v : viewers) {
    EXPECT_EQ(v->GetCanvas()->GetImageCount(), 1);
    titles.push_back(std::string(v->GetTitle().utf8_str()));
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"t1.tif", "t2.tif", "t3.tif"}));
  EXPECT_EQ(frame->GetViewerCount(), 3);
}

TEST_F(OpenDialogTest, ImagesWithOverlaysLogOneRecordPerWindowAndOpenNothing) {
  apptest::WriteImage<unsigned short>(Path("m1.tif"));
  apptest::WriteImage<unsigned short>(Path("m2.tif"));
  AnswerWithOk([](pld::OpenFileDialog* d) {
    d->groupModeBox->SetSelection(pld::GROUP_SCALAR_OVERLAY);
    d->ownWindowBox->SetValue(true);
  });
  Request({Path("t1.tif"), Path("m1.tif"), Path("t2.tif"), Path("m2.tif")});
  EXPECT_EQ(Count("No viewer shows label overlays yet"), 2u) << LogText();
  EXPECT_NE(LogText().find("L_Reading: " + Path("m2.tif")), std::string::npos);
  EXPECT_TRUE(Viewers().empty());
  EXPECT_EQ(frame->GetViewerCount(), 0);
}
