// Reload: a viewer is replaced by one read anew from its own files, in place and with its view.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/command_ids.h"
#include "main_frame_fixture.h"
#include "program_fixture.h"
#include "test_images.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_canvas.h"
#include "viewer/pld_labeledcanvas3d.h"

using brontel::ViewerFrame;

namespace {

const struct { size_t x, y, z; } kSize{150, 120, 4};

// A 16-bit ramp that runs the other way than WriteImage's.
void WriteReversed(const std::string& path) {
  qub::Image3d<unsigned short> img;
  img.MakeRoom(kSize.x, kSize.y, kSize.z);
  for (size_t i = 0; i < img.GetNumVoxels(); ++i) img.SetVoxel(i, static_cast<unsigned short>(1000 - 37 * (i % 13)));
  img.SaveImage(path.c_str());
}

class ReloadTest : public MainFrameTest {
 protected:
  std::string Path(const char* name) const { return sandbox.workDir + "/" + name; }
  ViewerFrame* Open(const char* name) {
    apptest::WriteImage<unsigned short>(Path(name), kSize.x, kSize.y, kSize.z);
    wxArrayString files;
    files.Add(wxString::FromUTF8(Path(name)));
    return frame->OpenWin(files, wxDefaultPosition, wxDefaultSize, false);
  }
  // The viewer's own File menu sends the command, as a click on it does.
  void ReloadFromMenu(wxFrame* from) {
    wxMenu* file = from->GetMenuBar()->GetMenu(0);
    wxCommandEvent ev(wxEVT_MENU, brontel::ID_RELOAD);
    ev.SetEventObject(file);
    from->GetEventHandler()->ProcessEvent(ev);
  }
  // The one live viewer titled name other than old, once the old one is gone.
  ViewerFrame* Replacement(ViewerFrame* old, const std::string& name) {
    ViewerFrame* fresh = nullptr;
    pldtest::PumpUntil([&] {
      fresh = nullptr;
      bool oldAlive = false;
      for (ViewerFrame* v : Viewers()) {
        if (v == old)
          oldAlive = true;
        else if (v->GetTitle() == name && v->IsShown())
          fresh = v;
      }
      return fresh && !oldAlive;
    });
    return fresh;
  }
  wxImage XY(ViewerFrame* v) { return pldtest::Screenshot(v->GetCanvas()->GetDrWin(pld::pld_PROJECTION_XY)); }
  static bool SamePicture(const wxImage& a, const wxImage& b) {
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
  }

  apptest::ProgramSandbox sandbox;
};

}  // namespace

TEST_F(ReloadTest, CtrlRReloadsTheViewersOwnFilesInPlaceWithItsView) {
  ViewerFrame* a = Open("a.tif");
  ViewerFrame* b = Open("b.tif");  // the last opened: a must not reopen these
  ASSERT_TRUE(a && b) << LogText();
  a->Move(60, 80);
  b->Move(900, 500);  // screenshots read the screen: no overlap
  pld::pld_BrontelCanvas* canvas = a->GetCanvas();
  wxCommandEvent zoom(wxEVT_MENU, pld::pld_CommandIds::ID_ZOOM_IN);
  a->GetEventHandler()->ProcessEvent(zoom);  // fits the frame to the zoomed image
  canvas->ToggleAxisReverse(0);
  canvas->ToggleAxisReverse(2);
  pld::pld_CanvasSettings before;
  canvas->GetSettings(before);
  canvas->ChangeCut({before.cut.x + 1.f, before.cut.y - 1.f, before.cut.z + 1.f});
  canvas->GetSettings(before);
  ASSERT_EQ(before.zoom, 1);
  ASSERT_TRUE(pldtest::PumpUntilOnScreen(a) && pldtest::PumpUntilOnScreen(b));
  const wxRect place = a->GetRect();  // as the toolkit laid it out
  const wxImage oldPicture = XY(a);
  const wxImage otherPicture = XY(b);

  WriteReversed(Path("a.tif"));
  // Keys go to the frame under the pointer once it was clicked into.
  wxStatusBar* status = a->GetStatusBar();
  wxUIActionSimulator input;
  ASSERT_TRUE(pldtest::MovePointer(status->ClientToScreen(wxPoint(10, status->GetClientSize().y / 2))));
  input.MouseClick();
  ASSERT_TRUE(pldtest::PumpUntilIdle());
  input.Char('r', wxMOD_CONTROL);

  ViewerFrame* fresh = Replacement(a, "a.tif");
  ASSERT_NE(fresh, nullptr) << LogText();
  EXPECT_EQ(frame->GetViewerCount(), 2);
  EXPECT_EQ(Viewers().size(), 2u);
  EXPECT_EQ(fresh->GetRect(), place);

  pld::pld_CanvasSettings after;
  fresh->GetCanvas()->GetSettings(after);
  EXPECT_EQ(after.zoom, before.zoom);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(after.reversed[i], before.reversed[i]) << i;
  }
  EXPECT_EQ(after.cut.x, before.cut.x);
  EXPECT_EQ(after.cut.y, before.cut.y);
  EXPECT_EQ(after.cut.z, before.cut.z);
  EXPECT_TRUE(fresh->GetCanvas()->IsAxisReversed(2));

  // The new contents are on screen; the other viewer was left alone.
  EXPECT_TRUE(pldtest::PumpUntil([&] {
    const wxImage now = XY(fresh);
    return now.GetSize() == oldPicture.GetSize() && !SamePicture(now, oldPicture);
  })) << "the XY window still shows the old data";
  EXPECT_NE(std::find(Viewers().begin(), Viewers().end(), b), Viewers().end());
  EXPECT_TRUE(SamePicture(XY(b), otherPicture));
  EXPECT_EQ(LogText().find("I_Reading: " + Path("b.tif"), LogText().find("I_Reading: " + Path("b.tif")) + 1),
            std::string::npos)
      << "b was read again";
}

TEST_F(ReloadTest, UnreadableFilesKeepTheOldViewerAndNameTheFile) {
  ViewerFrame* a = Open("a.tif");
  ASSERT_NE(a, nullptr);
  ::unlink(Path("a.tif").c_str());
  frame->GetLogText()->Clear();
  ReloadFromMenu(a);
  ASSERT_TRUE(pldtest::PumpUntilIdle());
  EXPECT_NE(LogText().find(Path("a.tif")), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("Error"), std::string::npos) << LogText();
  ASSERT_EQ(Viewers(), std::vector<ViewerFrame*>{a});
  EXPECT_TRUE(a->IsShown());
  EXPECT_EQ(frame->GetViewerCount(), 1);

  // A frame with nothing to reopen, and no frame at all, change nothing either.
  frame->GetLogText()->Clear();
  frame->ReloadFrame(nullptr);
  EXPECT_NE(LogText().find("Invalid pointer to a frame window!"), std::string::npos);
  auto* stranger = new wxFrame(frame, wxID_ANY, "stranger");
  frame->ReloadFrame(stranger);
  EXPECT_NE(LogText().find("stranger: there are no files to reload in this window."), std::string::npos) << LogText();
  EXPECT_EQ(frame->GetViewerCount(), 1);
}

// File 1 of a series was saved anew in another type: the refusal names it, not file 2 that
// still holds what the viewer shows, and the old viewer stays.
TEST_F(ReloadTest, ASeriesWhoseFirstFileChangedTypeNamesThatFile) {
  wxArrayString files;
  for (const char* name : {"s1.tif", "s2.tif"}) {
    apptest::WriteImage<unsigned short>(Path(name), kSize.x, kSize.y, kSize.z);
    files.Add(wxString::FromUTF8(Path(name)));
  }
  ViewerFrame* series = frame->OpenWin(files, wxDefaultPosition, wxDefaultSize, false);
  ASSERT_NE(series, nullptr);
  apptest::WriteImage<unsigned char>(Path("s1.tif"), 20, 10, 2);
  frame->GetLogText()->Clear();
  ReloadFromMenu(series);
  EXPECT_TRUE(pldtest::PumpUntil([&] { return LogText().find("Formats of images") != std::string::npos; }));
  EXPECT_NE(LogText().find(Path("s1.tif") + ": Formats of images are not same"), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find(Path("s2.tif")), std::string::npos) << LogText();
  EXPECT_EQ(Viewers(), std::vector<ViewerFrame*>{series});
}

TEST_F(ReloadTest, ReloadAllWithTheLogHiddenKeepsTheProgram) {
  ViewerFrame* a = Open("a.tif");
  ASSERT_NE(a, nullptr);
  // A size of the user's own is kept when the frame does not fit itself to the image.
  a->GetMenuBar()->Check(pld::pld_CommandIds::ID_AUTO_ADJUST_FRAME_SIZE, false);
  a->SetSize(100, 90, 420, 330);
  ASSERT_TRUE(pldtest::PumpUntilOnScreen(a));
  const wxRect place = a->GetRect();
  Command(frame, brontel::ID_SHOW_LOG);  // hide the log window
  ASSERT_FALSE(frame->IsShown());
  ReloadFromMenu(frame);

  ViewerFrame* fresh = Replacement(a, "a.tif");
  ASSERT_NE(fresh, nullptr) << LogText();
  ASSERT_TRUE(pldtest::PumpUntilIdle());
  EXPECT_FALSE(Gone()) << "the program ended";
  EXPECT_EQ(frame->GetViewerCount(), 1);
  EXPECT_EQ(Viewers(), std::vector<ViewerFrame*>{fresh});
  EXPECT_EQ(fresh->GetRect(), place);
  EXPECT_FALSE(fresh->GetMenuBar()->IsChecked(pld::pld_CommandIds::ID_AUTO_ADJUST_FRAME_SIZE));
}

TEST_F(ReloadTest, CtrlRInALabeledViewerReloadsImageAndLabelsWithItsView) {
  apptest::WriteImage<unsigned short>(Path("cell.tif"), kSize.x, kSize.y, kSize.z);
  apptest::WriteImage<unsigned char>(Path("cell_labels.tif"), kSize.x, kSize.y, kSize.z);
  wxArrayString images, labels;
  images.Add(wxString::FromUTF8(Path("cell.tif")));
  labels.Add(wxString::FromUTF8(Path("cell_labels.tif")));
  ViewerFrame* a = frame->OpenWin(images, labels, wxDefaultPosition, wxDefaultSize, false);
  ASSERT_NE(a, nullptr) << LogText();
  a->Move(60, 80);
  a->GetCanvas()->ToggleAxisReverse(1);
  ASSERT_TRUE(pldtest::PumpUntilOnScreen(a));
  frame->GetLogText()->Clear();

  // Real keys: Ctrl-R is the File menu's Reload here, not the Overlaying menu's.
  wxStatusBar* status = a->GetStatusBar();
  wxUIActionSimulator input;
  ASSERT_TRUE(pldtest::MovePointer(status->ClientToScreen(wxPoint(10, status->GetClientSize().y / 2))));
  input.MouseClick();
  ASSERT_TRUE(pldtest::PumpUntilIdle());
  input.Char('r', wxMOD_CONTROL);

  ViewerFrame* fresh = Replacement(a, "cell.tif");
  ASSERT_NE(fresh, nullptr) << LogText();
  EXPECT_NE(LogText().find("L_Reading: " + Path("cell_labels.tif")), std::string::npos) << LogText();
  EXPECT_NE((dynamic_cast<pld::pld_LabeledImageBrontelCanvas<unsigned short, unsigned short, unsigned char>*>(
                fresh->GetCanvas())),
            nullptr);
  EXPECT_NE(fresh->GetMenuBar()->FindMenu("&Overlaying"), wxNOT_FOUND);
  EXPECT_TRUE(fresh->GetCanvas()->IsAxisReversed(1));
  EXPECT_EQ(frame->GetViewerCount(), 1);
}
