// The labels of a stack's views as the program opens it, read off the screen.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <string>

#include "main_frame_fixture.h"
#include "program_fixture.h"
#include "viewer/drwin3d.h"
#include <qub/image3d.h>
#include "viewer/pld_canvas.h"

namespace {

class ViewLabelsTest : public MainFrameTest {
 protected:
  apptest::ProgramSandbox sandbox;
};

}  // namespace

// A 256 x 256 x 40 stack opens with XZ 40 pixels high and YZ 40 wide. With the annotation on,
// XZ shows its scale bar whole and its name beside it, YZ its scale bar upright and its name:
// every label shows all its ink on screen.
TEST_F(ViewLabelsTest, TheDefaultViewsOfAStackShowTheirScaleBarsWhole) {
  const std::string path = sandbox.workDir + "/stack.tif";
  {
    // Dark everywhere the views cut; the one bright voxel, in a corner no view shows, sets the
    // stretch, so that only labels are white on screen.
    qub::Image3d<unsigned short> img;
    img.MakeRoom(256, 256, 40);
    for (size_t i = 0; i < img.GetNumVoxels(); ++i) img.SetVoxel(i, static_cast<unsigned short>(i % 97));
    img.SetVoxel(0, 10000);
    img.SaveImage(path.c_str());
  }
  wxArrayString files;
  files.Add(wxString::FromUTF8(path));
  brontel::ViewerFrame* viewer = frame->OpenWin(files, wxDefaultPosition, wxDefaultSize, false);
  ASSERT_NE(viewer, nullptr) << LogText();
  ASSERT_TRUE(pldtest::PumpUntilOnScreen(viewer));
  pld::pld_BrontelCanvas* canvas = viewer->GetCanvas();
  // As plain windows: the views' own class is the library's inside.
  wxWindow* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
  wxWindow* xz = canvas->GetDrWin(pld::pld_PROJECTION_XZ);
  wxWindow* yz = canvas->GetDrWin(pld::pld_PROJECTION_YZ);
  ASSERT_EQ(xz->GetClientSize(), wxSize(256, 40));
  ASSERT_EQ(yz->GetClientSize(), wxSize(40, 256));

  // Alt+/ in the XY view turns the annotation on.
  wxUIActionSimulator input;
  ASSERT_TRUE(pldtest::MovePointer(xy->GetScreenRect().GetPosition() + wxPoint(128, 128)));
  input.MouseClick();
  ASSERT_TRUE(pldtest::PumpUntil([&] { return wxWindow::FindFocus() == xy; }));
  input.Char('/', wxMOD_ALT);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return canvas->GetInfoFlag(); }));

  const wxFont& font = canvas->GetProjectionAnnotationStyle().font;
  // The file gives no resolution: the bar is measured in voxels.
  ASSERT_FALSE(canvas->GetResolution().IsDefined());
  const wxString bar = "1 voxel: ";
  ASSERT_EQ(canvas->GetScaleBarStyle().length, 1.0f);
  ASSERT_EQ(canvas->GetScaleBarStyle().colour, *wxWHITE);
  const int legs = pldtest::LegPixels(1, 1, canvas->GetScaleBarStyle().width);  // one voxel a pixel
  const struct {
    const char* what;
    wxWindow* win;
    int white;
  } cases[] = {
      {"XZ", xz, pldtest::WhiteTextPixels(bar, font) + legs + pldtest::WhiteTextPixels("XZ", font)},
      {"YZ", yz, pldtest::WhiteTextPixels(bar, font, true) + legs + pldtest::WhiteTextPixels("YZ", font)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The screen shows the labels once the views have repainted.
    int white = 0;
    EXPECT_TRUE(pldtest::PumpUntil([&] {
      white = pldtest::WhitePixels(pldtest::Screenshot(c.win));
      return white == c.white;
    })) << white
        << " white pixels on screen, " << c.white << " expected";
  }
}
