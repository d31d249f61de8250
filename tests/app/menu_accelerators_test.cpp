// The accelerators the program's menus carry are those their labels give, in every window that
// has a menu: the main frame, viewers of each kind with their module menus, and the volume view.
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <complex>
#include <set>
#include <string>

#include "base/command_ids.h"
#include "main_frame_fixture.h"
#include "menu_accelerators.h"
#include "program_fixture.h"
#include "test_images.h"

namespace {

class MenuAcceleratorsTest : public MainFrameTest {
 protected:
  std::string Path(const char* name) const { return sandbox.workDir + "/" + name; }
  void Open(std::initializer_list<std::string> list) {
    wxArrayString args;
    for (const std::string& a : list) args.Add(wxString::FromUTF8(a));
    frame->OpenFiles(args);
  }

  apptest::ProgramSandbox sandbox;
};

}  // namespace

TEST_F(MenuAcceleratorsTest, NoMenuItemCarriesAnAcceleratorItsLabelDoesNotGive) {
  apptest::WriteImage<unsigned short>(Path("gray.tif"));
  apptest::WriteImage<qub::RGB_generic<unsigned char>>(Path("rgb.tif"));
  apptest::WriteImage<std::complex<float>>(Path("complex.ics"));
  apptest::WriteImage<unsigned short>(Path("cells.tif"));
  apptest::WriteImage<unsigned short>(Path("labels.tif"));
  Open({"-seq", Path("gray.tif")});
  Open({"-seq", Path("rgb.tif")});
  Open({"-seq", Path("complex.ics")});
  wxArrayString cells, labels;
  cells.Add(wxString::FromUTF8(Path("cells.tif")));
  labels.Add(wxString::FromUTF8(Path("labels.tif")));
  frame->OpenWin(cells, labels, wxDefaultPosition, wxDefaultSize, false);
  ASSERT_EQ(Viewers().size(), 4u) << LogText();
  std::set<std::string> menus;  // every menu title met, so that no kind of viewer is missing
  for (brontel::ViewerFrame* v : Viewers()) {
    wxMenuBar* bar = v->GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) menus.insert(std::string(bar->GetMenuLabel(m).utf8_str()));
    for (wxMenuItem* item : bar->GetMenu(bar->GetMenuCount() - 1)->GetMenuItems())
      menus.insert(std::string(item->GetItemLabelText().utf8_str()));
  }
  EXPECT_TRUE(menus.count("&Overlaying") && menus.count("Show RGB") && menus.count("Amplitude")) << LogText();
  // The volume view of the labeled viewer, the one with the most to hand over.
  for (brontel::ViewerFrame* v : Viewers())
    if (v->GetMenuBar()->FindMenu("&Overlaying") != wxNOT_FOUND) Command(v, pld::pld_CommandIds::ID_VOLUME_VIEW);

  size_t windows = 0;
  for (wxWindow* w : wxTopLevelWindows) {
    auto* f = dynamic_cast<wxFrame*>(w);
    if (!f || !f->GetMenuBar() || f->IsBeingDeleted()) continue;
    ++windows;
    SCOPED_TRACE(std::string(f->GetTitle().utf8_str()));
    bool readable = false;
    for (const auto& s : pldtest::StrayAccelerators(f->GetMenuBar(), readable))
      ADD_FAILURE() << s.path << " carries \"" << s.carried << "\" where its label gives \"" << s.expected << "\"";
    EXPECT_TRUE(readable) << "the menus' accelerators could not be read";
  }
  EXPECT_EQ(windows, 6u) << "the main frame, four viewers and a volume view";
}
