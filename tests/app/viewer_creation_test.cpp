// Viewers made from files: reading the sequence, the library's factory, and what the program
// adds (count, File menu, title, single-slice views); failures open nothing.
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <string>

#include "main_frame_fixture.h"
#include "program_fixture.h"
#include "test_images.h"
#include "viewer/pld_canvas.h"

namespace {

class ViewerCreationTest : public MainFrameTest {
 protected:
  wxArrayString Files(std::initializer_list<const char*> names) const {
    wxArrayString a;
    for (const char* n : names) a.Add(wxString::FromUTF8(sandbox.workDir + "/" + n));
    return a;
  }
  brontel::ViewerFrame* Open(const wxArrayString& files, bool keepHidden = false) {
    return frame->OpenWin(files, wxDefaultPosition, wxDefaultSize, keepHidden);
  }
  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

  apptest::ProgramSandbox sandbox;
};

}  // namespace

TEST_F(ViewerCreationTest, SequenceOpensInOneCountedViewerWithTheFileMenuFirst) {
  apptest::WriteImage<unsigned short>(sandbox.workDir + "/a.tif");
  apptest::WriteImage<unsigned short>(sandbox.workDir + "/b.tif");
  const wxArrayString files = Files({"a.tif", "b.tif"});

  brontel::ViewerFrame* viewer = Open(files);
  ASSERT_NE(viewer, nullptr) << LogText();
  EXPECT_TRUE(viewer->IsShown());
  EXPECT_EQ(viewer->GetParent(), frame);
  EXPECT_EQ(viewer->GetTitle(), "a.tif");
  EXPECT_EQ(viewer->GetCanvas()->GetImageCount(), 2);
  EXPECT_TRUE(viewer->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_ALL));
  EXPECT_EQ(frame->GetViewerCount(), 1);
  EXPECT_EQ(frame->GetLastFiles(), files);

  wxMenuBar* bar = viewer->GetMenuBar();
  EXPECT_EQ(bar->GetMenuLabel(0), "File");
  EXPECT_EQ(bar->FindMenu("&Mapping"), static_cast<int>(bar->GetMenuCount()) - 1);
  EXPECT_EQ(bar->GetMenu(0)->FindItem(brontel::ID_RELOAD)->GetItemLabel(), "&Reload\tCtrl-R");

  // The viewer's File menu works on the main frame: hiding the log keeps the program open.
  Command(viewer, brontel::ID_SHOW_LOG);
  EXPECT_FALSE(frame->IsShown());
  EXPECT_FALSE(Gone());
  viewer->Close(true);
  EXPECT_TRUE(pldtest::PumpUntil([] { return wxTopLevelWindows.empty(); })) << "last viewer closed";
}

TEST_F(ViewerCreationTest, SingleSliceImagesShowTheXYWindowOnly) {
  apptest::WriteImage<unsigned char>(sandbox.workDir + "/flat.tif", 6, 5, 1);
  apptest::WriteImage<float>(sandbox.workDir + "/two.tif", 6, 5, 2);
  brontel::ViewerFrame* flat = Open(Files({"flat.tif"}));
  brontel::ViewerFrame* two = Open(Files({"two.tif"}));
  ASSERT_TRUE(flat && two) << LogText();
  EXPECT_TRUE(flat->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_XY));
  EXPECT_FALSE(flat->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_XZ));
  EXPECT_FALSE(flat->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_YZ));
  EXPECT_TRUE(two->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_ALL));
  EXPECT_EQ(frame->GetViewerCount(), 2);
  flat->Destroy();
  EXPECT_TRUE(pldtest::PumpUntil([&] { return frame->GetViewerCount() == 1; }));
}

TEST_F(ViewerCreationTest, BinaryImageOpensAsEightBitAndHiddenWhenAsked) {
  apptest::WriteImage<bool>(sandbox.workDir + "/mask.qub");
  brontel::ViewerFrame* viewer = Open(Files({"mask.qub"}), true);
  ASSERT_NE(viewer, nullptr) << LogText();
  EXPECT_FALSE(viewer->IsShown());
  EXPECT_TRUE(Logged("Binary images will be represented as GRAY8, which may consume more memory."));
  EXPECT_EQ(frame->GetViewerCount(), 1);
}

TEST_F(ViewerCreationTest, FailuresAreLoggedAndLeaveNoWindowAndNoCount) {
  apptest::WriteImage<unsigned short>(sandbox.workDir + "/a.tif");
  apptest::WriteImage<unsigned short>(sandbox.workDir + "/wide.tif", 7, 5, 3);
  qub::Image3d<float> constant;
  constant.MakeRoom(4, 4, 2);
  constant.SaveImage((sandbox.workDir + "/constant.tif").c_str());
  brontel::ViewerFrame* ok = Open(Files({"a.tif"}));
  ASSERT_NE(ok, nullptr);
  const wxArrayString before = frame->GetLastFiles();

  struct Case {
    const char* what;
    wxArrayString files;
    const char* logged;
  } const cases[] = {
      {"second file of another size", Files({"a.tif", "wide.tif"}),
       "brontel::MainFrame::CreateWin: qub exception: ReadSequence(): The frame metadata differs from "
       "the sequence metadata!"},
      {"constant image", Files({"constant.tif"}), "brontel::MainFrame::CreateWin: qub exception: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame->GetLogText()->Clear();
    EXPECT_EQ(Open(c.files), nullptr);
    EXPECT_TRUE(Logged(c.logged)) << LogText();
    pldtest::Pump(50);
    EXPECT_EQ(frame->GetViewerCount(), 1);
    EXPECT_EQ(wxTopLevelWindows.size(), 2u) << "a window stayed behind";
    EXPECT_EQ(frame->GetLastFiles(), before);
  }
}
