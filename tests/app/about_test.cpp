// The About box: its layout, the build line and the logo.
#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/regex.h>

#include <set>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "dialog_fit.h"
#include "dialog_recorder.h"
#include "gui_test.h"
#include "main_frame.h"
#include "wdr/about_wdr.h"

// The 32 x 32 logo is checked at five named pixels, then by the number of distinct colours it
// uses.
TEST(AboutBox, LogoShowsThreePanesOnATransparentBackground) {
  const wxImage logo = brontel::LogoImage();
  ASSERT_EQ(logo.GetWidth(), 32);
  ASSERT_EQ(logo.GetHeight(), 32);
  struct Pixel {
    const char* what;
    int x, y;
    unsigned char r, g, b;
    bool opaque;
  } const pixels[] = {
      {"yellow pane", 11, 11, 0xEF, 0xE7, 0x00, true},
      {"green pane", 23, 11, 0x00, 0xE3, 0x00, true},
      {"red pane", 11, 23, 0xD3, 0x00, 0x00, true},
      {"background", 0, 0, 0, 0, 0, false},
      {"corner right of the red pane", 25, 25, 0, 0, 0, false},
  };
  for (const Pixel& p : pixels) {
    SCOPED_TRACE(p.what);
    // Only opacity is compared for every pixel; RGB is compared only where the pixel is opaque,
    // since the colour under a transparent pixel is not checked.
    EXPECT_EQ(logo.GetAlpha(p.x, p.y) == wxIMAGE_ALPHA_OPAQUE, p.opaque);
    if (p.opaque) {
      EXPECT_EQ(wxColour(logo.GetRed(p.x, p.y), logo.GetGreen(p.x, p.y), logo.GetBlue(p.x, p.y)),
                wxColour(p.r, p.g, p.b));
    }
  }
  // Seven opaque colours.
  std::set<unsigned long> colours;
  // Every pixel with non-zero alpha counts here, including partly transparent ones, and its colour
  // is packed into one 24-bit key, so 7 means seven distinct RGB triples in the whole image.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (logo.GetAlpha(x, y))
        colours.insert((logo.GetRed(x, y) << 16) | (logo.GetGreen(x, y) << 8) | logo.GetBlue(x, y));
  EXPECT_EQ(colours.size(), 7u);

  EXPECT_TRUE(AboutBitmapsFunc(0).IsOk());
  EXPECT_TRUE(AboutBitmapsFunc(brontel::ID_ABOUT_BITMAP).IsOk());
  // Index 1 must give an invalid bitmap, so only 0 and the logo's id are answered.
  EXPECT_FALSE(AboutBitmapsFunc(1).IsOk());
}

TEST(AboutBox, LayoutFunctionSetsTheSizerOnlyWhenAsked) {
  wxDialog plain(nullptr, wxID_ANY, "x");
  // Built with the sizer not set on the dialog, the controls still exist, and the returned sizer
  // belongs to the caller, which is why it is deleted by hand.
  wxSizer* top = AboutDialogFunc(&plain, true, false);
  EXPECT_EQ(plain.GetSizer(), nullptr);
  EXPECT_NE(plain.FindWindow(brontel::ID_ABOUT_BUILT), nullptr);
  delete top;
}

TEST(AboutBox, AboutCommandShowsTheBuildDateOverTheMainFrame) {
  apptest::DialogRecorder dialogs;
  auto* frame = new brontel::MainFrame("Pallidor", wxID_ANY);
  wxString built, title;
  wxWindow* parent = nullptr;
  bool hasLogo = false, hasOk = false;
  ::testing::AssertionResult fits = ::testing::AssertionFailure();
  // Everything is read while the dialog still exists; hiding it and returning wxID_OK answers it
  // without showing it.
  dialogs.inspect = [&](wxDialog* d) {
    title = d->GetTitle();
    parent = d->GetParent();
    if (auto* t = dynamic_cast<wxStaticText*>(d->FindWindow(brontel::ID_ABOUT_BUILT))) built = t->GetLabel();
    auto* logo = dynamic_cast<wxStaticBitmap*>(d->FindWindow(brontel::ID_ABOUT_LOGO));
    hasLogo = logo && logo->GetBitmap().GetWidth() == 32;
    hasOk = d->FindWindow(wxID_OK) != nullptr;
    fits = pldtest::FitsSmallScreen(d);
    d->Hide();
    return wxID_OK;
  };
  wxCommandEvent about(wxEVT_MENU, brontel::ID_ABOUT);
  frame->GetEventHandler()->ProcessEvent(about);

  EXPECT_EQ(title, "About Pallidor");
  EXPECT_EQ(parent, frame);
  // The regex accepts a three-letter month, a day without a leading zero or padding, and a
  // four-digit year, each separated by one space.
  EXPECT_TRUE(wxRegEx("^Built: [A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}$").Matches(built)) << built;
  EXPECT_TRUE(hasLogo);
  EXPECT_TRUE(hasOk);
  EXPECT_TRUE(fits);
  pldtest::DestroyAllTopLevels();
  // SetActiveTarget returns the previous target, which is deleted before a stderr logger is put in
  // place.
  delete wxLog::SetActiveTarget(nullptr);
  delete wxLog::SetActiveTarget(new wxLogStderr);
}
