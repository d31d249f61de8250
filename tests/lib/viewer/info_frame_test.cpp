/*
 * Tests the info frame, the notebook window that reads out the voxel under the pointer, the
 * image's type and size, and the view's box and cut. The layout test builds the notebook straight
 * from its sizer function; InfoFrameReadout opens a coded image, shows the frame and moves the
 * real pointer before asking the canvas to refresh the readout, so each expected text is traced
 * from client pixel to voxel and micrometres. InfoFrameTabs and InfoFrameWidths check that tab
 * clicks, shorter or longer texts and far positions neither resize the frame nor clip a text,
 * judged by PageShowsEachTextWhole on the page as shown.
 */
#include "typed_canvas_fixture.h"

#include "gui_test.h"
#include "info_frame_checks.h"
#include "viewer/pld_factories.h"
#include "viewer/pld_labeled_factories.h"
#include "wdr/info_wdr.h"

#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <complex>
#include <functional>
#include <set>
#include <utility>
#include <type_traits>

namespace pldtest {
namespace {

using pld::pld_ProjectionType;
using V = qub::Vector3d<float>;

// Returns a placeholder instead of dereferencing null when the frame or window is absent, so a
// failed lookup shows as a mismatched text in the expectation's message.
wxString Text(wxWindow* frame, int id) {
  wxWindow* w = frame ? frame->FindWindow(id) : nullptr;
  return w ? w->GetLabel() : wxString("<missing>");
}

// Null when the id finds no window or one that is not a notebook.
wxNotebook* NotebookOf(wxWindow* frame) { return dynamic_cast<wxNotebook*>(frame->FindWindow(pld::ID_INFO_NOTEBOOK)); }

TEST(InfoLayout, NotebookHoldsThreePagesWithEveryValueText) {
  DestroyAllTopLevels();
  for (bool overlay : {false, true}) {
    SCOPED_TRACE(overlay ? "overlay" : "plain");
    // Each pass builds the notebook into a fresh bare frame, so the sizer function alone must
    // install the frame's top sizer and create every page.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "layout");
    wxSizer* top = overlay ? pld::OverlayInfoNotebookFunc(frame, true, true) : pld::InfoNotebookFunc(frame, true, true);
    EXPECT_EQ(frame->GetSizer(), top);
    wxNotebook* nb = NotebookOf(frame);
    ASSERT_NE(nb, nullptr);
    ASSERT_EQ(nb->GetPageCount(), 3u);
    EXPECT_EQ(nb->GetPageText(0), "Pixel info");
    EXPECT_EQ(nb->GetPageText(1), "Image info");
    EXPECT_EQ(nb->GetPageText(2), "View info");
    EXPECT_EQ(nb->GetSelection(), 0);
    // The value texts of the three pages with the texts they hold before any image is read;
    // looking each id up in its own page also checks which page holds it.
    const struct {
      int id;
      size_t page;
      const char* text;
    } values[] = {{10001, 0, "[0, 0, 0]"},
                  {10002, 0, "[0, 0, 0]"},
                  {10003, 0, "[0, 0, 0]"},
                  {10004, 0, "[0, 0, 0]"},
                  {10006, 1, "RGB"},
                  {10007, 1, " 100 x  100 x   80"},
                  {10008, 1, " 123 x  123 x 100"},
                  {10009, 1, "12.3 x 12.3 x  8.0"},
                  {10011, 2, "[0, 0, 0]"},
                  {10012, 2, "100 x 100 x 80"},
                  {10013, 2, "[0, 0, 0]"},
                  {10014, 2, " 50 x  50 x  30"},
                  {10015, 2, "[0, 0, 0]"}};
    for (const auto& v : values) {
      wxWindow* w = nb->GetPage(v.page)->FindWindow(v.id);
      ASSERT_NE(w, nullptr) << v.id;
      EXPECT_EQ(w->GetLabel(), v.text) << v.id;
    }
    wxWindow* swatch = nb->GetPage(0)->FindWindow(pld::ID_INFO_COLOUR_SWATCH);
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->GetSize(), wxSize(30, 20));
    // Only the overlay notebook has the overlay value text.
    wxWindow* overlayValue = nb->GetPage(0)->FindWindow(pld::ID_INFO_OVERLAY_VALUE);
    EXPECT_EQ(overlayValue != nullptr, overlay);
    if (overlayValue) {
      EXPECT_EQ(overlayValue->GetLabel(), "[0, 0, 0]");
    }
    frame->Destroy();
  }
  DestroyAllTopLevels();
}

// 60 x 50 x 30 voxels at (1, 2, 0.5) voxels per micrometre, offset (2, -1, 0.5): the whole image
// fits at zoom 0.
class InfoFrameReadout : public TypedCanvasTest {
 protected:
  void SetUp() override {
    Open(MakeCodedImage({60, 50, 30}, 2, {2.f, -1.f, 0.5f}, {1.f, 2.f, 0.5f}), wxSize(400, 300));
    PanToVoxels({0, 0, 0});
    canvas->InfoFrame_Show(true);
    info = canvas->InfoFrame_Get();
    // The frame's texts are read only after a pump sees it shown, and every view is drawn before
    // any test reads pixels or points at them.
    ASSERT_TRUE(PumpUntil([&] { return info->IsShown(); }));
    DrawAll();
  }
  // Tests redraw after changing the time point or the pan and before pointing again.
  void DrawAll() {
    for (pld_ProjectionType v : {pld::pld_PROJECTION_XY, pld::pld_PROJECTION_XZ, pld::pld_PROJECTION_YZ}) DrawView(v);
  }
  // UpdatePixelInfo is called with no mouse event, so the real pointer is moved and the pump waits
  // until the system reports it there; false if it never arrives.
  bool MovePointer(wxWindow* win, const wxPoint& client) {
    const wxPoint screen = win->ClientToScreen(client);
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    return PumpUntil([&] { return wxGetMousePosition() == screen; });
  }
  // Moves the pointer there and refreshes the readout.
  void Point(wxWindow* win, const wxPoint& client) {
    ASSERT_TRUE(MovePointer(win, client));
    canvas->InfoFrame_UpdatePixelInfo();
  }
  // The swatch shows its colour as its background colour.
  wxColour Swatch() const { return info->FindWindow(pld::ID_INFO_COLOUR_SWATCH)->GetBackgroundColour(); }

  wxFrame* info = nullptr;
};

TEST_F(InfoFrameReadout, KnownVoxelWithAndWithoutReversal) {
  // Cases run in order on one canvas; the loop toggles an axis only when its state differs from
  // the case. Mirroring X reads column 10 as voxel 59 - 10 = 49, so x = 2 + 49 = 51 um; mirroring
  // Y reads row 7 as voxel 49 - 7 = 42, so y = -1 + 42 / 2 = 20 um.
  const struct {
    bool revX, revY;
    const char* um;
    const char* pix;
    int x, y;
  } cases[] = {
      // XY client (10, 7): x = 2 + 10 um, y = -1 + 7 / 2 um; z is the cut, voxel 15.
      {false, false, "[12.000, 2.500, 31.500]", "[10, 7, 15, 0]", 10, 7},
      {true, false, "[51.000, 2.500, 31.500]", "[49, 7, 15, 0]", 49, 7},
      {false, true, "[12.000, 20.000, 31.500]", "[10, 42, 15, 0]", 10, 42},
      {true, true, "[51.000, 20.000, 31.500]", "[49, 42, 15, 0]", 49, 42},
  };
  pld::pld_DrWin3d* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
  // One client pixel per voxel in this view, so client points read as voxel indices before any
  // mirroring.
  ASSERT_EQ(xy->GetClientSize(), wxSize(60, 50));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.um);
    if (canvas->IsAxisReversed(0) != c.revX) canvas->ToggleAxisReverse(0);
    if (canvas->IsAxisReversed(1) != c.revY) canvas->ToggleAxisReverse(1);
    Point(xy, wxPoint(10, 7));
    EXPECT_EQ(Text(info, 10001), c.um);
    EXPECT_EQ(Text(info, 10002), c.pix);
    EXPECT_EQ(Text(info, 10003), wxString::Format("%d", VoxelCode(c.x, c.y, 15)));
    // The fourth text counts from one, each number right-aligned in three places.
    EXPECT_EQ(Text(info, 10004), wxString::Format("%3d %3d %3d", c.x + 1, c.y + 1, 16));
    EXPECT_EQ(Swatch(), ColourOf(c.x, c.y, 15));
    // The colour is the one the window shows under the pointer.
    wxImage shown = DrawView(pld::pld_PROJECTION_XY);
    EXPECT_EQ(wxColour(shown.GetRed(10, 7), shown.GetGreen(10, 7), shown.GetBlue(10, 7)), Swatch());
  }
}

TEST_F(InfoFrameReadout, YzWindowReadsZHorizontallyAndYVertically) {
  pld::pld_DrWin3d* yz = canvas->GetDrWin(pld::pld_PROJECTION_YZ);
  Point(yz, wxPoint(4, 9));
  // z = 0.5 + 4 / 0.5, y = -1 + 9 / 2; x is the cut through voxel 30.
  EXPECT_EQ(Text(info, 10001), "[32.500, 3.500, 8.500]");
  // Voxel order is x, y, z, time: y from the row, z from the column.
  EXPECT_EQ(Text(info, 10002), "[30, 9, 4, 0]");
  Point(yz, wxPoint(5, 9));
  EXPECT_EQ(Text(info, 10002), "[30, 9, 5, 0]");
  canvas->ToggleAxisReverse(2);
  Point(yz, wxPoint(5, 9));
  // With z mirrored, column 5 reads slice 29 - 5 = 24 of the 30.
  EXPECT_EQ(Text(info, 10002), "[30, 9, 24, 0]");
  EXPECT_EQ(Text(info, 10003), wxString::Format("%d", VoxelCode(30, 9, 24)));

  // The time point on view is the fourth number.
  canvas->Iterator().SetRange(1, 1);
  // The canvas takes up the new range only through OnTimeChange, and the views are redrawn before
  // pointing so the readout sees time point 1.
  canvas->OnTimeChange();
  DrawAll();
  Point(yz, wxPoint(5, 9));
  EXPECT_EQ(Text(info, 10002), "[30, 9, 24, 1]");
  EXPECT_EQ(Text(info, 10003), wxString::Format("%d", VoxelCode(30, 9, 24, 1)));
}

TEST_F(InfoFrameReadout, PlaceholdersOutsideTheImage) {
  pld::pld_DrWin3d* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
  // Over no window at all.
  ASSERT_TRUE(MovePointer(frame, wxPoint(-20, -20)));
  canvas->InfoFrame_UpdatePixelInfo();
  // All four pixel texts fall back to the short placeholder, and the swatch to white.
  for (int id : {10001, 10002, 10003, 10004}) EXPECT_EQ(Text(info, id), "---") << id;
  EXPECT_EQ(Swatch().GetRGB(), wxColour(255, 255, 255).GetRGB());

  // Over the XY window where the view, panned past the image's end, shows no voxel.
  Point(xy, wxPoint(10, 7));
  EXPECT_NE(Text(info, 10001), "---");
  // An offset of 57 um puts voxel 55 at the view's left edge, so column 10 would be voxel 65, past
  // the last voxel 59.
  canvas->Geom().visibleBox.offset.x = 2.f + 55.f;
  // Tells the views of the changed visible box before they are redrawn.
  canvas->OnVis3dChange(pld::pld_PROJECTION_ALL);
  DrawAll();
  Point(xy, wxPoint(10, 7));
  EXPECT_EQ(Text(info, 10001), "---");
  EXPECT_EQ(Text(info, 10003), "---");
  // Exactly at the box's end is outside; one pixel before it is the last voxel.
  Point(xy, wxPoint(4, 7));
  EXPECT_EQ(Text(info, 10002), "[59, 7, 15, 0]");
  Point(xy, wxPoint(5, 7));
  EXPECT_EQ(Text(info, 10002), "---");
}

TEST_F(InfoFrameReadout, OnlyTheSelectedPixelPageAndAShownFrameAreUpdated) {
  pld::pld_DrWin3d* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
  Point(xy, wxPoint(10, 7));
  const wxString before = Text(info, 10002);
  // With the image page selected, pointer moves leave the pixel page untouched.
  NotebookOf(info)->SetSelection(1);
  Point(xy, wxPoint(20, 7));
  EXPECT_EQ(Text(info, 10002), before);
  // Cut moves still refresh the view page.
  canvas->ChangeCut(V(3.5f, 0.25f, 11.5f));
  EXPECT_EQ(Text(info, 10015), "[3.500, 0.250, 11.500]");

  // A hidden frame keeps its texts; showing it fills every page at once.
  NotebookOf(info)->SetSelection(0);
  // Hidden, the frame takes neither the cut move nor the pointer move below.
  canvas->InfoFrame_Show(false);
  canvas->ChangeCut(V(4.5f, 0.25f, 11.5f));
  Point(xy, wxPoint(30, 7));
  EXPECT_EQ(Text(info, 10015), "[3.500, 0.250, 11.500]");
  EXPECT_EQ(Text(info, 10002), before);
  // Showing it again refreshes every page: cut z 11.5 um is voxel (11.5 - 0.5) x 0.5 = 5.5, so
  // slice 5, and column 30 is voxel 30.
  canvas->InfoFrame_Show(true);
  EXPECT_EQ(Text(info, 10015), "[4.500, 0.250, 11.500]");
  EXPECT_EQ(Text(info, 10002), "[30, 7, 5, 0]");
  EXPECT_EQ(Text(info, 10006), "Unknown");  // int voxels
  // Every text of every page shows whole.
  for (int page : {0, 1, 2}) {
    NotebookOf(info)->SetSelection(page);
    // The newly selected page is laid out and drawn before its geometry is judged.
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_TRUE(PageShowsEachTextWhole(info)) << "page " << page;
  }
}

TEST_F(InfoFrameReadout, ViewPageFollowsZoomAndCut) {
  // Both offset and size pairs equal the image at zoom 0: offset (2, -1, 0.5), size 60 / 1, 50 / 2
  // and 30 / 0.5 um; the cut sits at voxel (30.5, 25.5, 15.5), e.g. x = 2 + 30.5 = 32.5.
  EXPECT_EQ(Text(info, 10011), "[2.000, -1.000, 0.500]");
  EXPECT_EQ(Text(info, 10012), "60.000 x 25.000 x 60.000");
  EXPECT_EQ(Text(info, 10013), "[2.000, -1.000, 0.500]");
  EXPECT_EQ(Text(info, 10014), "60.000 x 25.000 x 60.000");
  EXPECT_EQ(Text(info, 10015), "[32.500, 11.750, 31.500]");
  canvas->ZoomIn();
  canvas->ZoomIn();
  canvas->ZoomIn();  // 4 x: no longer fits
  EXPECT_NE(Text(info, 10014), "60.000 x 25.000 x 60.000");
}

// The swatch shows its colour inside a thin dark frame: white, the page's own colour, still shows
// as a swatch.
TEST_F(InfoFrameReadout, SwatchShowsItsColourInsideADarkFrame) {
  pld::pld_DrWin3d* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
  wxWindow* swatch = info->FindWindow(pld::ID_INFO_COLOUR_SWATCH);
  // The cases run in order, so the last checks that the swatch returns to white after a dark
  // colour.
  const struct {
    const char* what;
    wxWindow* over;
    wxPoint at;
    wxColour colour;
  } cases[] = {
      {"outside the image", frame, wxPoint(-20, -20), wxColour(255, 255, 255)},
      {"dark voxel", xy, wxPoint(0, 0), ColourOf(0, 0, 15)},
      {"white again", frame, wxPoint(-20, -20), wxColour(255, 255, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Point(c.over, c.at);
    ASSERT_TRUE(PumpUntilIdle());
    // A screenshot judges what is drawn, not just the background colour the readout set.
    const wxImage shot = Screenshot(swatch);
    ASSERT_EQ(shot.GetSize(), wxSize(30, 20));
    int frameLines = 0, wrong = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
      for (int x = 0; x < shot.GetWidth(); ++x) {
        const wxColour px(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
        const bool edge = x == 0 || y == 0 || x == shot.GetWidth() - 1 || y == shot.GetHeight() - 1;
        if (edge)
          frameLines += px.Red() < 128 && px.Green() < 128 && px.Blue() < 128;
        else
          wrong += px.GetRGB() != c.colour.GetRGB();
      }
    // All 2 x (30 + 20) - 4 = 96 border pixels must be dark, and each of the 28 x 18 inside
    // exactly the colour.
    EXPECT_EQ(frameLines, 2 * (30 + 20) - 4) << "edge pixels of the frame";
    EXPECT_EQ(wrong, 0) << "pixels inside the frame not of the colour";
  }
}

// A readout whose texts get shorter leaves the page as it was laid out: nothing moves, and every
// text still shows whole.
TEST_F(InfoFrameReadout, ShorterTextsLeaveThePageAsItWas) {
  pld::pld_DrWin3d* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
  wxWindow* swatch = info->FindWindow(pld::ID_INFO_COLOUR_SWATCH);
  // Column 55, row 45 give the longest readout: x = 2 + 55 = 57 um, y = -1 + 45 / 2 = 21.5 um.
  Point(xy, wxPoint(55, 45));
  ASSERT_EQ(Text(info, 10001), "[57.000, 21.500, 31.500]");
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_TRUE(PageShowsEachTextWhole(info));
  // Place and size are taken with the long readout; the shorter readouts at the image's first
  // voxel and outside every view must keep them.
  const wxRect laidOut = swatch->GetScreenRect();
  const wxSize size = info->GetSize();
  for (const auto& [over, at] : {std::pair<wxWindow*, wxPoint>{xy, wxPoint(0, 0)}, {frame, wxPoint(-20, -20)}}) {
    Point(over, at);
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(swatch->GetScreenRect(), laidOut) << Text(info, 10001);
    EXPECT_EQ(info->GetSize(), size);
    EXPECT_TRUE(PageShowsEachTextWhole(info)) << Text(info, 10001);
  }
}

// The pages of a shown frame, switched by clicks on their tabs: the pointer leaves the views on
// its way (the readout falls back to its short placeholders), and neither that nor the page
// shown may change the frame's size or hide a tab behind the notebook's scroll arrows.
class InfoFrameTabs : public TypedCanvasTest {
 protected:
  // Pages whose tab is on view, from the tabs' positions along the strip.
  static std::set<int> TabsOnView(wxNotebook* nb) {
    // Scans one row at a character's height down the notebook, taken to cross the tab strip, and
    // collects every page HitTest finds there; a tab pushed behind the scroll arrows is never hit.
    std::set<int> pages;
    const int y = nb->GetCharHeight();
    for (int x = 0; x < nb->GetClientSize().x; ++x) {
      const int page = nb->HitTest(wxPoint(x, y));
      if (page >= 0) pages.insert(page);
    }
    return pages;
  }
  // Finds the first and last columns of that row over the page's tab and returns their midpoint in
  // screen coordinates, ready for a simulated click.
  static wxPoint TabCentre(wxNotebook* nb, int page) {
    const int y = nb->GetCharHeight();
    int first = -1, last = -1;
    for (int x = 0; x < nb->GetClientSize().x; ++x)
      if (nb->HitTest(wxPoint(x, y)) == page) {
        if (first < 0) first = x;
        last = x;
      }
    return nb->ClientToScreen(wxPoint((first + last) / 2, y));
  }
};

TEST_F(InfoFrameTabs, SizeStaysAndEveryTabFitsAcrossTabSwitches) {
  // The small image gives short texts; 64 x 64 voxels placed 13000 and 31500 um from the origin
  // give long position texts.
  const struct {
    const char* what;
    qub::Vector3d<std::size_t> size;
    V offset;
  } cases[] = {
      {"short texts", {8, 8, 1}, {0.f, 0.f, 0.f}},
      {"long readout", {64, 64, 1}, {13000.f, 31500.f, 0.f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(MakeCodedImage(c.size, 1, c.offset, {1.f, 1.f, 1.f}), wxSize(300, 250));
    canvas->InfoFrame_Show(true);
    wxFrame* info = canvas->InfoFrame_Get();
    ASSERT_TRUE(PumpUntilOnScreen(info));
    wxNotebook* nb = NotebookOf(info);
    // A reading over the image first.
    ASSERT_TRUE(MovePointer(canvas->GetDrWin(pld::pld_PROJECTION_XY)->ClientToScreen(wxPoint(4, 4))));
    canvas->InfoFrame_UpdatePixelInfo();
    ASSERT_TRUE(PumpUntilIdle());
    // The size with every page read once is the reference each tab switch must keep.
    const wxSize size = info->GetSize();
    ASSERT_EQ(TabsOnView(nb), (std::set<int>{0, 1, 2}));
    wxUIActionSimulator sim;
    for (int page : {2, 1, 0, 2}) {
      SCOPED_TRACE(page);
      ASSERT_TRUE(MovePointer(TabCentre(nb, page)));
      sim.MouseClick();
      ASSERT_TRUE(PumpUntil([&] { return nb->GetSelection() == page; })) << "the click opened another page";
      // After each click the pixel page is refreshed and the unchanged cut sent again, so texts
      // change while any page is shown.
      canvas->InfoFrame_UpdatePixelInfo();
      canvas->ChangeCut(canvas->Geom().cut);
      ASSERT_TRUE(PumpUntilIdle());
      EXPECT_EQ(info->GetSize(), size);
      EXPECT_EQ(TabsOnView(nb), (std::set<int>{0, 1, 2}));
      for (size_t p = 0; p < nb->GetPageCount(); ++p) {
        // Best size is what the page asks for; it must fit inside the size the notebook gives it.
        const wxSize need = nb->GetPage(p)->GetBestSize(), has = nb->GetPage(p)->GetSize();
        EXPECT_TRUE(need.x <= has.x && need.y <= has.y) << "page " << p << " needs " << need.x << " x " << need.y;
      }
    }
    // A complex value takes two lines; the frame grows to show them whole.
    dynamic_cast<wxStaticText*>(info->FindWindow(pld::ID_INFO_ORIGINAL_VALUE))
        ->SetLabel("1.000000 + 2.000000i\nPhase: 1.107149 rad");
    canvas->ChangeCut(canvas->Geom().cut);
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_LE(nb->GetPage(0)->GetBestSize().y, nb->GetPage(0)->GetSize().y);
    DestroyAllTopLevels();
  }
}

// Discards every log record; installed by the tests that build whole viewers.
class QuietLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

// A viewer as the program makes them, plain or with labels, over 16 x 16 x 4 voxels that all hold
// high but the column at x = 0 (low): the readout over the image shows high, mapped to the top.
class InfoFrameWidths : public ::testing::Test {
 protected:
  struct Case {
    const char* what;
    std::function<pld::pld_BrontelFrame*()> make;
    wxString value;  // what "Original value:" begins with over the image
    bool white;      // the value maps to white
  };

  // The log target is restored only after every window is destroyed, so records logged while they
  // close still go to the quiet target.
  void SetUp() override { previous = wxLog::SetActiveTarget(&quiet); }
  void TearDown() override {
    DestroyAllTopLevels();
    wxLog::SetActiveTarget(previous);
  }

  template <class T>
  static hyx::Image4d<T>* Image(T low, T high, const V& offset) {
    // 2 voxels per micrometre across, 0.5 along z: 16 voxels span 8 um, 4 slices span 8 um.
    const qub::Resolution res(V(2.f, 2.f, 0.5f), true);
    auto* image = new hyx::Image4d<T>(&offset, &res);
    image->MakeRoom(16, 16, 4, 1);
    for (size_t z = 0; z < 4; ++z)
      for (size_t y = 0; y < 16; ++y)
        for (size_t x = 0; x < 16; ++x) image->SetVoxel(x, y, z, 0, x == 0 ? low : high);
    // Records low and high as the image's value range, which the readout's mapped colour follows.
    image->UpdateMinMaxValues();
    return image;
  }
  template <class T>
  static Case Plain(const char* what, T low, T high, const wxString& value, const V& offset = V(0.f, 0.f, 0.f)) {
    // c.white is false only for complex values.
    return {what, [=] { return pld::pld_CreateImage3dFrame(Image(low, high, offset), true, nullptr, wxID_ANY, what); },
            value, !std::is_same_v<T, std::complex<float>>};
  }
  // Labels of the highest value everywhere.
  template <class T>
  static Case Labeled(const char* what, T low, T high, const wxString& value, const V& offset = V(0.f, 0.f, 0.f)) {
    return {what,
            [=] {
              hyx::Image4d<T>* image = Image(low, high, offset);
              auto* labels = new hyx::LabeledImage4d<unsigned short, unsigned short>(false, &image->GetOffset(),
                                                                                     &image->GetResolution());
              labels->MakeRoom(16, 16, 4, 1);
              for (size_t z = 0; z < 4; ++z)
                for (size_t y = 0; y < 16; ++y)
                  for (size_t x = 0; x < 16; ++x) labels->SetVoxel(x, y, z, 0, 65535);
              labels->GetImage(0)->GetComponents()[65535];
              return pld::pld_CreateLabeledImage3dFrame(image, labels, true, true, nullptr, wxID_ANY, what);
            },
            value, !std::is_same_v<T, std::complex<float>>};
  }

  // The client point at the middle of the image's part of a view.
  static wxPoint OverImage(pld::pld_DrWin3d* win, float h0, float h1, float v0, float v1) {
    const wxSize s = win->GetClientSize();
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    for (int x = 0; x < s.x; ++x)
      if (win->WindowToImageX(x) > h0 && win->WindowToImageX(x) < h1) (x0 < 0 ? x0 : x1) = x;
    for (int y = 0; y < s.y; ++y)
      if (win->WindowToImageY(y) > v0 && win->WindowToImageY(y) < v1) (y0 < 0 ? y0 : y1) = y;
    return wxPoint((x0 + std::max(x0, x1)) / 2, (y0 + std::max(y0, y1)) / 2);
  }

  QuietLog quiet;
  wxLog* previous = nullptr;
};

// The longest values each viewer shows, with the swatch beside the colour: 8 and 16 bits at
// their top, float and complex at their longest texts, both RGB, with and without labels, and
// positions far from the origin.
TEST_F(InfoFrameWidths, EveryValueAndTheSwatchShowWhole) {
  using C = std::complex<float>;
  using Rgb8 = qub::RGB_generic<unsigned char>;
  using Rgb16 = qub::RGB_generic<unsigned short>;
  // Offsets of thousands of micrometres, all negative, lengthen every position text.
  const V far(-13000.5f, -31500.25f, -1000.f);
  const Case cases[] = {
      Plain<unsigned char>("8-bit", 0, 255, "255"),
      Plain<unsigned short>("16-bit", 0, 65535, "65535"),
      Plain<float>("float", -2e-5f, -1.23456789e-5f, "-1.23457e-05"),
      Plain<C>("complex", C(0.f, 0.f), C(-12345.679f, -12345.679f), "-12345.678711 + -12345.678711i\n"),
      Plain<Rgb8>("RGB", Rgb8{0, 0, 0}, Rgb8{255, 255, 255}, "255 255 255"),
      Plain<Rgb16>("RGB16", Rgb16{0, 0, 0}, Rgb16{65535, 65535, 65535}, "65535 65535 65535"),
      Labeled<unsigned char>("8-bit with labels", 0, 255, "255"),
      Labeled<unsigned short>("16-bit with labels", 0, 65535, "65535"),
      Labeled<float>("float with labels", -2e-5f, -1.23456789e-5f, "-1.23457e-05"),
      Labeled<C>("complex with labels", C(0.f, 0.f), C(-12345.679f, -12345.679f), "-12345.678711 + -12345.678711i\n"),
      Plain<unsigned short>("16-bit far from the origin", 0, 65535, "65535", far),
      Labeled<C>("complex with labels far from the origin", C(0.f, 0.f), C(-12345.679f, -12345.679f),
                 "-12345.678711 + -12345.678711i\n", far),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pld::pld_BrontelFrame* frame = c.make();
    frame->Show();
    ASSERT_TRUE(PumpUntilOnScreen(frame));
    pld::pld_BrontelCanvas* canvas = frame->GetCanvas();
    canvas->InfoFrame_Show(true);
    wxFrame* info = canvas->InfoFrame_Get();
    ASSERT_TRUE(PumpUntilOnScreen(info));
    // Over the image, past the low column: real motion refreshes the readout.
    pld::pld_DrWin3d* xy = canvas->GetDrWin(pld::pld_PROJECTION_XY);
    const pld::pld_Box& box = canvas->GetGeometry().imageBox;
    // h0 is 1 um past the image's start, two voxels at 2 voxels per micrometre, so the point
    // misses the low column at x = 0.
    const wxPoint at =
        OverImage(xy, box.offset.x + 1.f, box.offset.x + box.size.x, box.offset.y, box.offset.y + box.size.y);
    ASSERT_TRUE(MovePointer(xy->ClientToScreen(at)));
    // The second move, one pixel on, makes a motion even if the pointer already sat at the first
    // point.
    ASSERT_TRUE(MovePointer(xy->ClientToScreen(at + wxPoint(1, 0))));
    // The readout follows events, so the pump waits until the text begins with the case's value; a
    // complex value begins with its first line.
    ASSERT_TRUE(PumpUntil([&] { return Text(info, pld::ID_INFO_ORIGINAL_VALUE).StartsWith(c.value); }))
        << Text(info, pld::ID_INFO_ORIGINAL_VALUE);
    if (c.white) {
      EXPECT_EQ(Text(info, pld::ID_INFO_MAPPED_COLOUR), "255 255 255");
    }
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_TRUE(PageShowsEachTextWhole(info)) << "pixel page";
    for (int page : {1, 2}) {
      NotebookOf(info)->SetSelection(page);
      ASSERT_TRUE(PumpUntilIdle());
      EXPECT_TRUE(PageShowsEachTextWhole(info)) << "page " << page;
    }
    DestroyAllTopLevels();
  }
}

template <class T>
class FlatMapper : public pld::pld_Mapper<T> {
 public:
  // Writes a default-constructed RGB to every output pixel, whatever the voxels hold; the page
  // test never looks at the picture.
  void Map(const T*, pld::Buffer2d<qub::RGB_generic<unsigned char>>& out) const override {
    for (long i = 0, n = long(out.width) * out.height; i < n; ++i) out.pixels[i] = {};
  }
};

TEST(InfoImagePage, TypeSizeAndResolutionTexts) {
  // Pixel size in nanometres is 1000 over voxels per micrometre: 1000 / 3.3 = 303, 500, 2000; size
  // in micrometres is voxels over resolution: 100 / 3.3 = 30.303, 25, 40. An undefined resolution
  // prints undef for both.
  const struct {
    V res;
    bool defined;
    const char* pixelNm;
    const char* sizeUm;
  } cases[] = {
      {{3.3f, 2.f, 0.5f}, true, "303 x 500 x 2000", "30.303 x 25.000 x 40.000"},
      {{1.f, 1.f, 1.f}, false, "undef", "undef"},
  };
  FlatMapper<unsigned char> mapper;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixelNm);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "image page", wxPoint(40, 40), wxSize(500, 400));
    const V offset(-1.5f, 0.f, 2.25f);
    const qub::Resolution res(c.res, c.defined);
    auto* image = new hyx::Image4d<unsigned char>(&offset, &res);
    // Four dimensions, the last five time points, so the size text has four parts.
    image->MakeRoom(100, 50, 20, 5);
    auto* canvas = new pld::pld_ImageBrontelCanvas<unsigned char>(frame, mapper, image, true, wxID_ANY,
                                                                  wxDefaultPosition, frame->GetClientSize());
    frame->Show();
    canvas->InfoFrame_Show(true);
    wxFrame* info = canvas->InfoFrame_Get();
    // GRAY8 names unsigned char voxels.
    EXPECT_EQ(Text(info, 10006), "GRAY8");
    EXPECT_EQ(Text(info, 10007), "100 x  50 x  20 x   5");
    EXPECT_EQ(Text(info, 10008), c.pixelNm);
    EXPECT_EQ(Text(info, 10009), c.sizeUm);
    EXPECT_EQ(Text(info, 10011), "[-1.500, 0.000, 2.250]");
    DestroyAllTopLevels();
  }
}

}  // namespace
}  // namespace pldtest
