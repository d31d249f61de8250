/*
 * Tests the viewer frame: the menus, status fields and menu-id counter it builds, update-UI check
 * marks that mirror the canvas, menu commands routed to the canvas or passed up to the parent,
 * extension modules pushed in front of the frame, status-bar messages cleared by a timer, window
 * fitting within the display, and the order of teardown. Each fixture test gets a fresh
 * ParentFrame, viewer frame and FrameCanvas from SetUp, and loops that run several cases call
 * TearDown and SetUp again so each case starts clean. FrameCanvas, TestModule and ParentFrame
 * append to one shared Log, so tests can compare the exact order of destruction and notification.
 */
#include "viewer/pld_frame.h"

#include "canvas_fixture.h"
#include "gui_test.h"
#include "mapping/mapping_events.h"
#include "overlaying/overlaying_events.h"
#include "base/extension_module.h"
#include "volume/vol3D_frame.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/modalhook.h>
#include <wx/statusbr.h>
#include <wx/log.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace pldtest {
namespace {

using F = pld::pld_BrontelFrame;
using Log = std::vector<std::string>;

// A canvas that hands out a known icon and logs its destruction.
class FrameCanvas : public TestCanvas {
 public:
  // The log pointer is dereferenced in the destructor, so the Log must outlive the canvas; the
  // fixture's Log member does, because TearDown destroys all top-level windows first.
  FrameCanvas(wxWindow* parent, Log* log) : TestCanvas(parent), m_log(log) {}
  // The teardown tests expect this entry last, after the modules are deleted and the parent has
  // been told.
  ~FrameCanvas() override { m_log->push_back("canvas destroyed"); }

  // Counts each request and fills the bundle with one 16 x 16 icon built from a blank bitmap, so
  // the frame's icons go from not OK to exactly one icon once it asks.
  void GetIcons(wxIconBundle& icons) override {
    ++iconRequests;
    wxBitmap bmp(16, 16);
    wxIcon icon;
    icon.CopyFromBitmap(bmp);
    icons.AddIcon(icon);
  }
  // Records the event's final flag and then lets the base canvas handle the event as usual; a
  // preview then a final event gives {false, true}.
  void MappingChanged(pld::pld_MappingEvent& event) override {
    finalMappings.push_back(event.IsFinal());
    TestCanvas::MappingChanged(event);
  }

  // Records whether each overlaying event asks for a reload, then forwards it to the base canvas.
  void OverlayingChanged(pld::pld_OverlayingEvent& event) override {
    overlayReloads.push_back(event.GetReloadOverlay());
    TestCanvas::OverlayingChanged(event);
  }
  // As the typed canvases do when the projections do not fit in memory.
  void OnContentChange(pld::pld_ProjectionType mask) override {
    // Throwing before the base call leaves the content unchanged, so the failing-command test can
    // check that the viewer stays as it was and that one "Not enough memory" error is logged.
    if (failContentChange) throw std::bad_alloc();
    TestCanvas::OnContentChange(mask);
  }

  // Off unless a test turns it on; the failing-command test sets it and clears it again.
  bool failContentChange = false;

  // Raised by each GetIcons call; zero until the frame actually asks for icons.
  int iconRequests = 0;
  std::vector<bool> finalMappings;
  std::vector<bool> overlayReloads;

 private:
  Log* m_log;
};

// A module with a menu of `items` commands; it records the commands it gets and logs its
// deletion.
class TestModule : public pld::pld_ExtensionModule {
 public:
  // Items defaults to 3; the tests use 2 to 4.
  TestModule(wxFrame* owner, Log* log, const std::string& name, int items = 3)
      : pld::pld_ExtensionModule(owner), m_log(log), m_name(name), m_items(items) {}
  ~TestModule() override { m_log->push_back(m_name + " deleted"); }

  // Takes the frame's counter and numbers its items from the next id. With the counter at 6038 the
  // base is 6039, the items are 6039 to 6041 and the counter is left at 6041; a second module with
  // 2 items then gets 6042 and 6043.
  wxMenu* CreateMenu(int& nextId) override {
    m_menuBaseId = nextId + 1;
    auto* menu = new wxMenu;
    for (int k = 0; k < m_items; ++k) menu->Append(GetMenuId(k), wxString::Format("%s %d", m_name, k));
    nextId = GetMenuId(m_items - 1);
    // One binding covers the whole id range, both ends included. The handler does not skip, so a
    // command handled here goes no further down the stack.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent& e) { commands.push_back(e.GetId()); }, GetMenuId(0), GetMenuId(m_items - 1));
    return menu;
  }

  // Ids of the commands that reached this module, in order.
  std::vector<int> commands;

 private:
  Log* m_log;
  std::string m_name;
  int m_items;
};

// The program's main frame as a viewer frame sees it: it counts the frames that are gone and
// receives the commands the viewer does not handle.
class ParentFrame : public wxFrame {
 public:
  // A plain 300 x 200 top-level frame at the origin; the viewer frame is created as its child.
  explicit ParentFrame(Log* log) : wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200)) {
    // The viewer frame reports its end as an update-UI event with this id and itself as client
    // data. The handler keeps the pointer and logs "6037", which places the notice in the shared
    // log between module deletion and canvas destruction.
    Bind(
        wxEVT_UPDATE_UI,
        [this, log](wxUpdateUIEvent& e) {
          gone.push_back(e.GetClientData());
          log->push_back("6037");
        },
        F::ID_FRAME_GONE);
    // Bound without an id, so any menu command the viewer frame does not handle and passes up
    // lands here.
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { propagated.push_back(e.GetId()); });
  }
  std::vector<void*> gone;
  std::vector<int> propagated;
};

// Builds a parent, a viewer frame under it and a recording canvas set into the frame; all of them
// share the fixture's log.
class FrameTest : public ::testing::Test {
 protected:
  // The canvas is created as the frame's child and given its image before SetCanvas hands it to
  // the frame.
  void SetUp() override {
    parent = new ParentFrame(&log);
    frame = new F(parent, wxID_ANY, "viewer", wxPoint(20, 20), wxDefaultSize);
    canvas = new FrameCanvas(frame, &log);
    canvas->SetImage({0, 0, 0}, {200, 150, 40}, {1, 1, 1}, 3);
    frame->SetCanvas(canvas);
  }
  // The log is not cleared here, so in tests that loop over TearDown and SetUp it keeps growing;
  // only the tests that run once compare it whole.
  void TearDown() override { DestroyAllTopLevels(); }

  wxMenuBar* Bar() const { return frame->GetMenuBar(); }
  // What opening the menus does: every item asks for its update-UI.
  void UpdateMenus() { Bar()->UpdateMenus(); }
  // Reads the mark as the menu bar holds it, which is what the update-UI handler last set.
  bool Checked(int id) { return Bar()->IsChecked(id); }
  // A menu command as the toolkit delivers it, through the modules in front of the frame.
  bool Command(int id) {
    // Sent to the frame's current handler, which is the top of its handler stack, so pushed
    // modules see the command before the frame. Returns whether any handler took it.
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(frame);
    return frame->GetEventHandler()->ProcessEvent(e);
  }
  // Field 1 is where the frame writes its info messages; field 0 stays empty in these tests.
  wxString Field1() const { return frame->GetStatusBar()->GetStatusText(1); }
  // A real click into the middle of a view; true once the view has the focus.
  bool ClickInto(wxWindow* view) {
    // Simulated input arrives asynchronously, so the click is only sent once the pointer has been
    // seen at the centre; a click sent earlier could land elsewhere.
    wxUIActionSimulator sim;
    const wxPoint centre = view->ClientToScreen(wxPoint(view->GetClientSize().x / 2, view->GetClientSize().y / 2));
    sim.MouseMove(centre);
    if (!PumpUntil([&] { return wxGetMousePosition() == centre; })) return false;
    sim.MouseClick();
    // False when the click did not give the view the keyboard, for example if another window
    // covered it.
    return PumpUntil([&] { return wxWindow::FindFocus() == view; });
  }
  // Shows the frame and waits until it is really on screen, which the screenshots, clicks and size
  // checks need.
  void ShowFitted() {
    frame->Show();
    ASSERT_TRUE(PumpUntilOnScreen(frame));
  }

  Log log;
  ParentFrame* parent = nullptr;
  F* frame = nullptr;
  FrameCanvas* canvas = nullptr;
};

// One expected menu entry; the label includes any accelerator after a tab, as the menu stores it.
struct Item {
  int id;  // wxID_SEPARATOR for a separator
  const char* label;
  const char* help;
  wxItemKind kind;
  bool submenu;
};

// The count is asserted first, so indexing into the expected list stays in range; entries are then
// matched in order, and a separator is checked only for being a separator.
void ExpectItems(const wxMenu* menu, const std::vector<Item>& expected) {
  const wxMenuItemList& items = menu->GetMenuItems();
  ASSERT_EQ(items.size(), expected.size());
  size_t i = 0;
  for (const wxMenuItem* item : items) {
    const Item& e = expected[i++];
    SCOPED_TRACE(e.label ? e.label : "separator");
    if (e.id == wxID_SEPARATOR) {
      EXPECT_TRUE(item->IsSeparator());
      continue;
    }
    EXPECT_EQ(item->GetId(), e.id);
    EXPECT_EQ(item->GetItemLabel(), e.label);
    EXPECT_EQ(item->GetHelp(), e.help);
    EXPECT_EQ(item->GetKind(), e.kind);
    EXPECT_EQ(item->IsSubMenu(), e.submenu);
  }
}

// Label and help are null, so the trace names it "separator" and nothing else is compared.
const Item kSep = {wxID_SEPARATOR, nullptr, nullptr, wxITEM_SEPARATOR, false};

// Checks the menus, status bar and id counter on a frame that was never given a canvas.
TEST_F(FrameTest, NewFrameHasTheSequenceAndViewMenusStatusFieldsAndIdCounter) {
  // A frame without parent or canvas, separate from the fixture's frame.
  F bare(nullptr, wxID_ANY, "bare");
  // Module menu ids start one past this, so the first module's first item is 6039.
  EXPECT_EQ(bare.GetNextMenuId(), 6038);
  EXPECT_EQ(bare.GetCanvas(), nullptr);
  EXPECT_EQ(bare.GetMinSize(), wxSize(200, 200));
  wxMenuBar* bar = bare.GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 2u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&Sequence");
  EXPECT_EQ(bar->GetMenuLabel(1), "&View");

  ExpectItems(
      bar->GetMenu(0),
      {
          {6018, "Browse forward\tCtrl+F", "Starts to browse the sequence automatically as a slideshow.", wxITEM_CHECK,
           false},
          {6019, "Browse backward\tCtrl+B", "Starts to browse the sequence automatically as a slideshow.", wxITEM_CHECK,
           false},
          {6002, "Stop browsing\tCtrl+T", "Stops the automatic browsing immediately.", wxITEM_NORMAL, false},
          kSep,
          {6020, "Loop mode", "When end of the sequence is reached, should automatic browsing start again?",
           wxITEM_CHECK, false},
          {6021, "Oscillation mode",
           "When end of the sequence is reached, should automatic browsing continue from the beginning or in an "
           "opposite direction?",
           wxITEM_CHECK, false},
          kSep,
          {6003, "Set browsing range...", "Open dialog for setting the image ranges", wxITEM_NORMAL, false},
          {6004, "Increase browsing speed\tF", "Increases FPS (images per second) automatic browsing speed.",
           wxITEM_NORMAL, false},
          {6005, "Decrease browsing speed\tS", "Decreases FPS (images per second) automatic browsing speed.",
           wxITEM_NORMAL, false},
          {6006, "Increase browsing step",
           "Increases number of images that are stepped over when moving to a next image.", wxITEM_NORMAL, false},
          {6007, "Decrease browsing step",
           "Decreases number of images that are stepped over when moving to a next image.", wxITEM_NORMAL, false},
      });
  ExpectItems(
      bar->GetMenu(1),
      {
          {6011, "Save 3D data...\tCtrl+S", "Save original 3D image data", wxITEM_NORMAL, false},
          {6012, "Save view...\tCtrl+V", "Save current view for publication purposes", wxITEM_NORMAL, false},
          {6013, "Save gallery...\tCtrl+I", "Save slices of 3D data in chosen increment", wxITEM_NORMAL, false},
          kSep,
          {6014, "Adjust frame size\tCtrl+E", "Adjust frame size according to the visible image", wxITEM_NORMAL, false},
          {6015, "Auto adjust frame size", "Automatically adjust frame on zooming", wxITEM_CHECK, false},
          kSep,
          {6016, "3D volume visualization\tV", "Show 3D visualization", wxITEM_NORMAL, false},
          kSep,
          {5999, "Zoom In\tF2", "Zoom in", wxITEM_NORMAL, false},
          {6000, "Zoom Out\tF3", "Zoom out", wxITEM_NORMAL, false},
          {6001, "Normal Zoom\t1", "Normal zoom", wxITEM_NORMAL, false},
          kSep,
          {6025, "Autofocus in all windows\tA", "Autofocus in all windows on/off", wxITEM_CHECK, false},
          kSep,
          {6026, "Show windows annotation\tAlt+/", "Show/hide windows annotation", wxITEM_CHECK, false},
          {6027, "Show info\tI", "Show/hide info window", wxITEM_CHECK, false},
          kSep,
          {6010, "Window", "Show/hide window", wxITEM_NORMAL, true},
          {6009, "Axis", "Axis options", wxITEM_NORMAL, true},
          {6034, "Autofocus", "Switch autofocus on/off", wxITEM_NORMAL, true},
          kSep,
          {6008, "Preferences\tCtrl-P", "Change screen options", wxITEM_NORMAL, false},
      });
  const wxMenu* view = bar->GetMenu(1);
  ExpectItems(view->FindItem(6010)->GetSubMenu(), {
                                                      {6022, "Show XY\tZ", "Show/hide XY window", wxITEM_CHECK, false},
                                                      {6023, "Show XZ\tY", "Show/hide XZ window", wxITEM_CHECK, false},
                                                      {6024, "Show YZ\tX", "Show/hide YZ window", wxITEM_CHECK, false},
                                                  });
  ExpectItems(view->FindItem(6009)->GetSubMenu(), {
                                                      {6028, "Reverse X\tF9", "Reverse X axis", wxITEM_CHECK, false},
                                                      {6029, "Reverse Y\tF10", "Reverse Y axis", wxITEM_CHECK, false},
                                                      {6030, "Reverse Z\tF11", "Reverse Z axis", wxITEM_CHECK, false},
                                                  });
  ExpectItems(view->FindItem(6034)->GetSubMenu(),
              {
                  {6031, "Window XY", "Autofocus in XY windows on/off", wxITEM_CHECK, false},
                  {6032, "Window XZ", "Autofocus in XZ windows on/off", wxITEM_CHECK, false},
                  {6033, "Window YZ", "Autofocus in YZ windows on/off", wxITEM_CHECK, false},
              });

  // Scans every id from 5999 to 6034, skipping ids without an item and items that cannot be
  // checked; only auto adjust (6015) and the three Show window items (6022 to 6024) start checked.
  for (int id = 5999; id <= 6034; ++id) {
    const wxMenuItem* item = bar->FindItem(id);
    if (!item || !item->IsCheckable()) continue;
    const bool on = id == 6015 || id == 6022 || id == 6023 || id == 6024;
    EXPECT_EQ(item->IsChecked(), on) << id;
  }

  // Field 0 has width -1 and so takes all the width the fixed fields leave; field 1 starts empty.
  wxStatusBar* status = bare.GetStatusBar();
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->GetFieldsCount(), 2);
  EXPECT_EQ(status->GetStatusWidth(0), -1);
  EXPECT_EQ(status->GetStatusText(1), "");
}

// Each case starts from a fresh canvas, changes its state, then expects the update-UI pass to set
// every check mark to match.
TEST_F(FrameTest, CheckMarksFollowTheCanvas) {
  struct Case {
    const char* what;
    std::function<void(FrameCanvas&)> act;
    std::vector<int> on;  // check items that must be checked afterwards; the others are not
  };
  // Every check item of the Sequence and View menus except auto adjust (6015), which update-UI
  // leaves to the user.
  const std::vector<int> kItems = {6018, 6019, 6020, 6021, 6022, 6023, 6024, 6025,
                                   6026, 6027, 6028, 6029, 6030, 6031, 6032, 6033};
  const std::vector<Case> cases = {
      {"new canvas", [](FrameCanvas&) {}, {6022, 6023, 6024}},
      {"XZ hidden", [](FrameCanvas& c) { c.ShowDrWin(pld::pld_PROJECTION_XZ, false); }, {6022, 6024}},
      {"YZ and XY hidden", [](FrameCanvas& c) { c.ShowDrWin(pld::pld_ProjectionType(5), false); }, {6023}},
      {"XY autofocus",
       [](FrameCanvas& c) { c.ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_XY); },
       {6022, 6023, 6024, 6031}},
      {"all autofocus",
       [](FrameCanvas& c) { c.ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_ALL); },
       {6022, 6023, 6024, 6025, 6031, 6032, 6033}},
      {"Y and Z reversed",
       [](FrameCanvas& c) {
         c.ToggleAxisReverse(1);
         c.ToggleAxisReverse(2);
       },
       {6022, 6023, 6024, 6029, 6030}},
      {"annotation", [](FrameCanvas& c) { c.ToggleInfoFlag(); }, {6022, 6023, 6024, 6026}},
      {"info frame", [](FrameCanvas& c) { c.InfoFrame_Show(true); }, {6022, 6023, 6024, 6027}},
      {"loop and oscillation",
       [](FrameCanvas& c) {
         c.Iterator().SetLoop(true);
         c.Iterator().SetOscillation(true);
       },
       {6020, 6021, 6022, 6023, 6024}},
      {"playing forward", [](FrameCanvas& c) { c.StartSequenceTimer(); }, {6018, 6022, 6023, 6024}},
      {"playing backward",
       [](FrameCanvas& c) {
         c.Iterator().SetDirection(-1);
         c.StartSequenceTimer();
       },
       {6019, 6022, 6023, 6024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh parent, frame and canvas for each case, so one case's state cannot carry over into the
    // next.
    TearDown();
    SetUp();
    c.act(*canvas);
    // Marks set the other way beforehand must follow as well.
    for (int id : kItems) Bar()->Check(id, std::find(c.on.begin(), c.on.end(), id) == c.on.end());
    // Sends an update-UI event for each item; each mark was first set opposite to the expected
    // one, so a handler that only ever checks, or only ever unchecks, fails.
    UpdateMenus();
    for (int id : kItems) EXPECT_EQ(Checked(id), std::find(c.on.begin(), c.on.end(), id) != c.on.end()) << id;
  }
}

// The update-UI handler may set check marks only; enabling stays as the caller left it, and ids it
// does not own get nothing set.
TEST_F(FrameTest, UpdateUiNeverEnablesOrDisablesAndLeavesOtherIdsAlone) {
  // Disabled items must still get their check mark updated without being enabled again.
  Bar()->Enable(6023, false);
  Bar()->Enable(6014, false);
  UpdateMenus();
  EXPECT_FALSE(Bar()->IsEnabled(6023));
  EXPECT_TRUE(Checked(6023));
  EXPECT_FALSE(Bar()->IsEnabled(6014));

  // 6034 is the Autofocus submenu item and the other ids are not in the menus; for each of them
  // the handler must set no check, enable or text.
  for (int id : {6017, 6034, 6035, 6036}) {
    SCOPED_TRACE(id);
    wxUpdateUIEvent e(id);
    frame->GetEventHandler()->ProcessEvent(e);
    EXPECT_FALSE(e.GetSetChecked());
    EXPECT_FALSE(e.GetSetEnabled());
    EXPECT_FALSE(e.GetSetText());
  }
  // Without the flag the auto-adjust mark is the user's alone.
  Bar()->Check(6015, false);
  UpdateMenus();
  EXPECT_FALSE(Checked(6015));
}

// An icon refresh queued on the canvas has to travel up through a pushed module before the frame
// rebuilds its icons.
TEST_F(FrameTest, IconNotificationQueuedOnTheCanvasRefreshesTheFrameIcons) {
  auto* module = new TestModule(frame, &log, "module");
  frame->AddExtensionModule(module, "&Mapping", true);
  // No icon has been requested yet, so the frame's bundle is still empty.
  ASSERT_FALSE(frame->GetIcons().IsOk());

  // As after an axis reversal: queued on the canvas, it passes the module on its way up.
  canvas->ToggleAxisReverse(0);
  // Queued, not sent, so nothing happens until events are pumped.
  EXPECT_EQ(canvas->iconRequests, 0);
  ASSERT_TRUE(PumpUntil([this] { return canvas->iconRequests > 0; }));
  EXPECT_TRUE(frame->GetIcons().IsOk());
  EXPECT_EQ(frame->GetIcons().GetIconCount(), 1u);
}

// Each command must change the canvas as the case says, be reported as handled, and never reach
// the parent.
TEST_F(FrameTest, MenuCommandsActOnTheCanvasAndEndAtTheFrame) {
  struct Case {
    int id;
    std::function<bool(FrameCanvas&)> done;
  };
  // The reverse cases also require exactly one reversal call on that axis, so a command that
  // reversed twice, or reversed another axis, fails.
  const std::vector<Case> cases = {
      {6022, [](FrameCanvas& c) { return !c.IsDrWinShown(pld::pld_PROJECTION_XY); }},
      {6023, [](FrameCanvas& c) { return !c.IsDrWinShown(pld::pld_PROJECTION_XZ); }},
      {6024, [](FrameCanvas& c) { return !c.IsDrWinShown(pld::pld_PROJECTION_YZ); }},
      {6031, [](FrameCanvas& c) { return c.GetContent(pld::pld_PROJECTION_XY) == pld::pld_CONTENT_AUTOFOCUS; }},
      {6032, [](FrameCanvas& c) { return c.GetContent(pld::pld_PROJECTION_XZ) == pld::pld_CONTENT_AUTOFOCUS; }},
      {6033, [](FrameCanvas& c) { return c.GetContent(pld::pld_PROJECTION_YZ) == pld::pld_CONTENT_AUTOFOCUS; }},
      {6025, [](FrameCanvas& c) { return c.GetContent(pld::pld_PROJECTION_ALL) == pld::pld_CONTENT_AUTOFOCUS; }},
      {6028, [](FrameCanvas& c) { return c.IsAxisReversed(0) && c.reversedAxes == std::vector<int>{0}; }},
      {6029, [](FrameCanvas& c) { return c.IsAxisReversed(1) && c.reversedAxes == std::vector<int>{1}; }},
      {6030, [](FrameCanvas& c) { return c.IsAxisReversed(2) && c.reversedAxes == std::vector<int>{2}; }},
      {6026, [](FrameCanvas& c) { return c.GetInfoFlag(); }},
      {6027, [](FrameCanvas& c) { return c.InfoFrame_IsShown(); }},
      {5999, [](FrameCanvas& c) { return c.GetZoom() == 1; }},
      {6000, [](FrameCanvas& c) { return c.GetZoom() == -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TearDown();
    SetUp();
    EXPECT_TRUE(Command(c.id));
    EXPECT_TRUE(c.done(*canvas));
    // A command the frame handles must not be passed up to the parent as well.
    EXPECT_TRUE(parent->propagated.empty());
  }

  // Pressed again, each toggle goes back.
  for (int id : {6022, 6031, 6025, 6028, 6026, 6027}) {
    SCOPED_TRACE(id);
    TearDown();
    SetUp();
    // The settings are taken before and after two presses of the same toggle; the second press
    // must restore every compared field.
    pld::pld_CanvasSettings before;
    canvas->GetSettings(before);
    Command(id);
    Command(id);
    pld::pld_CanvasSettings after;
    canvas->GetSettings(after);
    EXPECT_EQ(after.shown[0], before.shown[0]);
    EXPECT_EQ(after.contents[0], before.contents[0]);
    EXPECT_EQ(after.contents[2], before.contents[2]);
    EXPECT_EQ(after.reversed[0], before.reversed[0]);
    EXPECT_EQ(after.info, before.info);
    EXPECT_FALSE(canvas->InfoFrame_IsShown());
  }

  // Two zoom-ins reach 2; Normal zoom must reset to 0 rather than step back by one.
  Command(5999);
  Command(5999);
  Command(6001);
  EXPECT_EQ(canvas->GetZoom(), 0);

  // The program's File menu and other foreign ids pass on to the parent.
  EXPECT_TRUE(Command(3001));
  // The unknown id 3001 is still reported handled, because the parent takes it.
  EXPECT_EQ(parent->propagated, std::vector<int>{3001});
}

// With only XY on autofocus, the first press sets all views to autofocus; only when all are on
// does a second press switch them all back to slice.
TEST_F(FrameTest, AutofocusInAllWindowsSwitchesAMixedSetToAutofocusFirst) {
  canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_XY);
  Command(6025);
  for (auto m : {pld::pld_PROJECTION_XY, pld::pld_PROJECTION_XZ, pld::pld_PROJECTION_YZ})
    EXPECT_EQ(canvas->GetContent(m), pld::pld_CONTENT_AUTOFOCUS);
  Command(6025);
  for (auto m : {pld::pld_PROJECTION_XY, pld::pld_PROJECTION_XZ, pld::pld_PROJECTION_YZ})
    EXPECT_EQ(canvas->GetContent(m), pld::pld_CONTENT_SLICE);
}

TEST_F(FrameTest, CommandsOfLaterDialogsAreHarmless) {
  // The preferences and save dialogs are cancelled as they open.
  struct CancelAll : wxModalDialogHook {
    // Registering makes the hook see every modal dialog the process opens until it is unregistered
    // in the destructor.
    CancelAll() { Register(); }
    ~CancelAll() override { Unregister(); }
    // A value other than wxID_NONE from Enter keeps the dialog from showing and becomes
    // ShowModal's result, so each dialog ends at once as if cancelled.
    int Enter(wxDialog* dialog) override {
      titles.push_back(dialog->GetTitle().ToStdString());
      return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
    std::vector<std::string> titles;
  } hook;
  pld::pld_CanvasSettings before;
  canvas->GetSettings(before);
  for (int id : {6008, 6011, 6012, 6013}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(Command(id));
  }
  // Each of the four commands must have opened its dialog, found by title.
  for (const char* title : {"Screen options dialog", "Save 3D image data as...", "Save view", "Gallery parameters"})
    EXPECT_NE(std::find(hook.titles.begin(), hook.titles.end(), title), hook.titles.end()) << title;
  EXPECT_TRUE(parent->propagated.empty());
  // Only the parent and the viewer frame remain, so no cancelled dialog or helper window was left
  // behind.
  EXPECT_EQ(wxTopLevelWindows.size(), 2u);
  pld::pld_CanvasSettings after;
  canvas->GetSettings(after);
  // Cancelling must leave the zoom and the cut position as they were.
  EXPECT_EQ(after.zoom, before.zoom);
  EXPECT_EQ(after.cut, before.cut);
}

TEST_F(FrameTest, OverlayChangesReachTheCanvas) {
  // A default event and one built with both flags set; the canvas must see them in this order with
  // reload false then true.
  pld::pld_OverlayingEvent change, reload(true, true);
  frame->ProcessWindowEvent(change);
  frame->ProcessWindowEvent(reload);
  EXPECT_EQ(canvas->overlayReloads, (std::vector<bool>{false, true}));
}

TEST_F(FrameTest, MappingChangesReachTheCanvasAndMovesTakeTheInfoFrameAlong) {
  // A preview (not final) and a final mapping event, both sent to the frame and both expected at
  // the canvas.
  pld::pld_MappingEvent preview(false), done(true);
  frame->ProcessWindowEvent(preview);
  frame->ProcessWindowEvent(done);
  EXPECT_EQ(canvas->finalMappings, (std::vector<bool>{false, true}));

  ShowFitted();
  Command(6027);
  ASSERT_TRUE(canvas->InfoFrame_IsShown());
  const wxPoint before = canvas->InfoFrame_Get()->GetPosition();
  // The info frame must move by the same offset, 37 right and 23 down, keeping its place beside
  // the viewer.
  frame->Move(frame->GetPosition() + wxPoint(37, 23));
  EXPECT_TRUE(PumpUntil([&] { return canvas->InfoFrame_Get()->GetPosition() == before + wxPoint(37, 23); }));
}

// Fitting sizes the client area to the canvas's optimal size, raised to a minimum and clipped to
// the display's work area.
TEST_F(FrameTest, FittingTakesTheCanvasOptimalSizeWithinTheDisplay) {
  ShowFitted();
  const wxRect work = wxGetClientDisplayRect();
  // The optimal client size is raised to at least 200 x 100, turned into a window size and clipped
  // to the work area; an optimal 150 x 80 is fitted as a 200 x 100 client area.
  auto expected = [&] {
    const wxSize o = canvas->GetOptimalSize();
    const wxSize s = frame->ClientToWindowSize(wxSize(std::max(o.x, 200), std::max(o.y, 100)));
    return wxSize(std::min(s.x, work.width), std::min(s.y, work.height));
  };
  Command(6014);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetSize() == expected(); }));
  // Holds only while the optimal size is at least 200 x 100 and fits inside the display.
  EXPECT_EQ(frame->GetClientSize(), canvas->GetOptimalSize());

  // Zoomed in until wider than the display (at zoom 6 on 1600 x 1200; later on a wider one).
  for (int i = 0; i < 20 && frame->ClientToWindowSize(canvas->GetOptimalSize()).x <= work.width; ++i) Command(5999);
  ASSERT_GT(frame->ClientToWindowSize(canvas->GetOptimalSize()).x, work.width);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetSize() == expected(); }));
  // Clipped to the work area in both directions, so the window fills it.
  EXPECT_EQ(frame->GetSize(), work.GetSize());

  // Auto adjust is on by default, so zooming out shrinks the frame again below the display's
  // width.
  Command(6000);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetSize() == expected(); }));
  EXPECT_LT(frame->GetSize().x, work.width);

  // Without auto adjust, zooming keeps the size; the command still fits.
  Bar()->Check(6015, false);
  const wxSize kept = frame->GetSize();
  // With auto adjust unchecked, Normal zoom must leave the frame size alone.
  Command(6001);
  EXPECT_EQ(frame->GetSize(), kept);
  wxTheApp->Yield(true);  // nor later, from an event or a call put off until now
  EXPECT_EQ(frame->GetSize(), kept);
  // The explicit fit command still resizes even with auto adjust off.
  Command(6014);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetSize() == expected(); }));
  EXPECT_NE(frame->GetSize(), kept);
}

// The work area of the display that shows the window: the screen less its panels.
wxRect WorkAreaOf(const wxWindow* w) {
  // The lookup gives wxNOT_FOUND for a window on no display; the first display is used then.
  const int d = wxDisplay::GetFromWindow(w);
  return wxDisplay(d == wxNOT_FOUND ? 0u : static_cast<unsigned>(d)).GetClientArea();
}

// Pushed into the bottom-right corner of the work area, whatever its size: the info frame and
// the frame grown by zooming stay inside it.
TEST_F(FrameTest, FrameAndInfoFrameStayInsideTheWorkArea) {
  // Shown and fitted first, so the frame's size is known before it is placed in the corner.
  ShowFitted();
  const wxRect work = WorkAreaOf(frame);
  // The bottom-right point is inclusive, hence the minus one. With a 1920 x 1040 work area at the
  // origin and a 400 x 300 frame, the frame goes to (1520, 740) and ends on pixel (1919, 1039).
  const wxPoint corner = work.GetBottomRight() - wxPoint(frame->GetSize().x - 1, frame->GetSize().y - 1);
  frame->Move(corner);
  // SetUp placed the frame at (20, 20), so leaving that point shows the move has taken effect.
  ASSERT_TRUE(PumpUntil([&] { return frame->GetPosition() != wxPoint(20, 20); }));
  Command(6027);
  ASSERT_TRUE(canvas->InfoFrame_IsShown());
  wxFrame* info = canvas->InfoFrame_Get();
  // True when the window's whole rectangle lies inside the work area.
  auto inside = [&work](const wxWindow* w) { return work.Contains(w->GetRect()); };
  EXPECT_TRUE(PumpUntil([&] { return inside(info) && inside(frame); }))
      << "info frame at " << info->GetPosition().x << ", " << info->GetPosition().y << " size " << info->GetSize().x
      << " x " << info->GetSize().y;
  // Still beside the views: its corner is as near the XY window's corner as the area allows.
  const wxRect xy = canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetScreenRect();
  // The info frame's corner may not lie beyond one pixel past the XY window's right and bottom
  // edges, so it was moved no further than needed to stay inside.
  EXPECT_LE(info->GetPosition().x, xy.GetRight() + 1);
  EXPECT_LE(info->GetPosition().y, xy.GetBottom() + 1);

  // A zoom-in grows the frame; once it has grown, both windows must still lie inside the work
  // area.
  const wxSize before = frame->GetSize();
  Command(5999);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetSize() != before; }));
  EXPECT_TRUE(PumpUntil([&] { return inside(frame) && inside(info); }))
      << "frame at " << frame->GetPosition().x << ", " << frame->GetPosition().y << " size " << frame->GetSize().x
      << " x " << frame->GetSize().y;
}

// Showing the info frame leaves the keyboard with the view it was typed into.
TEST_F(FrameTest, InfoFrameOpensWithoutTakingTheFocus) {
  // Raised so that the click lands on the viewer and not on another window.
  ShowFitted();
  frame->Raise();
  // The XY view must hold the keyboard before the key is typed; the key is then sent to that view.
  ASSERT_TRUE(ClickInto(canvas->GetDrWin(pld::pld_PROJECTION_XY)));
  wxUIActionSimulator sim;
  sim.Char('i');
  ASSERT_TRUE(PumpUntil([&] { return canvas->InfoFrame_IsShown() && canvas->InfoFrame_Get()->IsShownOnScreen(); }));
  // A window manager would hand the focus over as it maps the frame: give it the chance.
  EXPECT_FALSE(PumpUntil([&] { return canvas->InfoFrame_Get()->IsActive(); }, 500)) << "the info frame took the focus";
  // Counts are cleared so that any record in cutMasks can only come from the Page Down typed after
  // the info frame appeared.
  canvas->ResetCounts();
  sim.Char(WXK_PAGEDOWN);
  EXPECT_TRUE(PumpUntil([&] { return !canvas->cutMasks.empty(); })) << "the key did not reach the view";
}

// Ctrl with the keypad plus and minus must zoom in and back out, as the menu accelerators do.
TEST_F(FrameTest, KeypadAcceleratorsZoom) {
  ShowFitted();
  frame->Raise();
  canvas->SetFocus();
  wxUIActionSimulator sim;
  // Sent to whichever window has the focus, which SetFocus has just made the canvas.
  sim.Char(WXK_NUMPAD_ADD, wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return canvas->GetZoom() == 1; }));
  sim.Char(WXK_NUMPAD_SUBTRACT, wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return canvas->GetZoom() == 0; }));
}

// GTK takes an unmodified letter pressed in a focused view as text input and runs no menu
// accelerator for it: each single-key command must still run, once, after a click into a view.
TEST_F(FrameTest, SingleKeyCommandsRunFromAFocusedView) {
  using P = pld::pld_ProjectionType;
  // The view clicked into is one that the command leaves shown: Z hides XY so the click goes to
  // XZ, X hides YZ so the click goes to XZ, and the axis keys click into YZ.
  struct Case {
    const char* what;
    int key;
    P clickInto;
    std::function<void(FrameCanvas&)> before;
    std::function<bool(FrameCanvas&)> done;
  };
  const auto nothing = [](FrameCanvas&) {};
  const std::vector<Case> cases = {
      {"F faster", 'f', pld::pld_PROJECTION_XY, [](FrameCanvas& c) { c.Iterator().SetFPS(5); },
       [](FrameCanvas& c) { return c.Iterator().GetFPS() == 6; }},
      {"S slower", 's', pld::pld_PROJECTION_XY, [](FrameCanvas& c) { c.Iterator().SetFPS(5); },
       [](FrameCanvas& c) { return c.Iterator().GetFPS() == 4; }},
      {"1 normal zoom", '1', pld::pld_PROJECTION_XY, [](FrameCanvas& c) { c.ZoomOut(); },
       [](FrameCanvas& c) { return c.GetZoom() == 0; }},
      {"F2 zoom in", WXK_F2, pld::pld_PROJECTION_XY, nothing, [](FrameCanvas& c) { return c.GetZoom() == 1; }},
      {"F3 zoom out", WXK_F3, pld::pld_PROJECTION_XY, nothing, [](FrameCanvas& c) { return c.GetZoom() == -1; }},
      {"A autofocus everywhere", 'a', pld::pld_PROJECTION_XY, nothing,
       [](FrameCanvas& c) { return c.GetContent(pld::pld_PROJECTION_ALL) == pld::pld_CONTENT_AUTOFOCUS; }},
      {"I info window", 'i', pld::pld_PROJECTION_XY, nothing, [](FrameCanvas& c) { return c.InfoFrame_IsShown(); }},
      {"Z hides XY", 'z', pld::pld_PROJECTION_XZ, nothing,
       [](FrameCanvas& c) { return !c.IsDrWinShown(pld::pld_PROJECTION_XY); }},
      {"Y hides XZ", 'y', pld::pld_PROJECTION_XY, nothing,
       [](FrameCanvas& c) { return !c.IsDrWinShown(pld::pld_PROJECTION_XZ); }},
      {"X hides YZ", 'x', pld::pld_PROJECTION_XZ, nothing,
       [](FrameCanvas& c) { return !c.IsDrWinShown(pld::pld_PROJECTION_YZ); }},
      {"F9 reverses X", WXK_F9, pld::pld_PROJECTION_YZ, nothing, [](FrameCanvas& c) { return c.IsAxisReversed(0); }},
      {"F10 reverses Y", WXK_F10, pld::pld_PROJECTION_YZ, nothing, [](FrameCanvas& c) { return c.IsAxisReversed(1); }},
      {"F11 reverses Z", WXK_F11, pld::pld_PROJECTION_YZ, nothing, [](FrameCanvas& c) { return c.IsAxisReversed(2); }},
      {"V volume view", 'v', pld::pld_PROJECTION_XY, nothing,
       [](FrameCanvas& c) { return c.GetVolVisFrame() && c.GetVolVisFrame()->IsShown(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.before(*canvas);
    ShowFitted();
    frame->Raise();
    ASSERT_TRUE(ClickInto(canvas->GetDrWin(c.clickInto)));
    wxUIActionSimulator sim;
    // The effect must not be there before the key, or the wait below would prove nothing.
    ASSERT_FALSE(c.done(*canvas));
    sim.Char(c.key);
    EXPECT_TRUE(PumpUntil([&] { return c.done(*canvas); }));
    EXPECT_TRUE(PumpUntilIdle());
    // Checked again once idle: a command that ran twice would undo a toggle, or for F would take
    // the speed from 5 to 7 instead of 6.
    EXPECT_TRUE(c.done(*canvas)) << "ran more than once";
    // Handled single keys must not be passed up to the parent.
    EXPECT_TRUE(parent->propagated.empty());
  }
}

// The field is cleared by a one-shot timer that each message starts anew with its own time.
TEST_F(FrameTest, StatusMessageClearsAfterTheLastOne) {
  // The frame's own status timer, inspected and driven directly.
  wxTimer& timer = frame->GetStatusTimer();
  frame->SetInfoStatusText("first", 3);
  EXPECT_EQ(Field1(), "first");
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_TRUE(timer.IsOneShot());
  // The time is given in seconds and the timer runs in milliseconds, so 3 becomes 3000.
  EXPECT_EQ(timer.GetInterval(), 3000);
  frame->SetInfoStatusText("second", 1);
  EXPECT_EQ(Field1(), "second");
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_EQ(timer.GetInterval(), 1000);  // restarted: the first message's time no longer counts
  // Runs the timer's handler at once instead of waiting, which clears field 1.
  frame->GetStatusTimer().Notify();
  EXPECT_EQ(Field1(), "");

  // Without a time the message stays, and an earlier message's timer no longer runs.
  frame->SetInfoStatusText("third", 1);
  // A time of 0 stops the earlier timer and starts none, so the message stays.
  frame->SetInfoStatusText("stays", 0);
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(Field1(), "stays");

  // The real timer clears the field by itself.
  frame->SetInfoStatusText("short", 1);
  // Waits for the real one-shot timer; the test's stated time is one second.
  EXPECT_TRUE(PumpUntil([this] { return Field1().empty(); }, 5000));
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(FrameTest, SequenceMessagesStayFiveSeconds) {
  wxTimer& timer = frame->GetStatusTimer();
  // Lowering the speed at its least gives "No change." rather than a new rate.
  EXPECT_TRUE(Command(6005));
  EXPECT_EQ(Field1(), "No change.");  // 1 frame per second is the least
  EXPECT_TRUE(Command(6004));
  EXPECT_EQ(Field1(), "FPS set to 2.");
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_TRUE(timer.IsOneShot());
  // Sequence messages are shown for 5 seconds on the same one-shot timer.
  EXPECT_EQ(timer.GetInterval(), 5000);
  // Loop mode leaves no message: field and timer stay as they were, so a stopped timer is not
  // started again.
  timer.Stop();
  EXPECT_TRUE(Command(6020));
  EXPECT_EQ(Field1(), "FPS set to 2.");
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_TRUE(Command(6005));
  // A command that does leave a message starts the timer again.
  EXPECT_TRUE(timer.IsRunning());
  frame->GetStatusTimer().Notify();
  EXPECT_EQ(Field1(), "");
}

// Where the status bar draws a field's text: 2 pixels in from the field's rectangle, and beside
// the last field not over the size grip.
struct StatusBarText : wxStatusBar {
  static int Width(const wxStatusBar* bar, int field) {
    wxRect rect;
    // A field index the bar does not have yields width 0.
    if (!bar->GetFieldRect(field, rect)) return 0;
    bool (wxStatusBar::*shows)() const = &StatusBarText::ShowsSizeGrip;
    wxRect (wxStatusBar::*grip)() const = &StatusBarText::GetSizeGripRect;
    const bool last = field == bar->GetFieldsCount() - 1;
    // The rectangle width less 2 pixels on each side, less the grip on the last field: a 180-pixel
    // last field with a 15-pixel grip leaves 161 pixels for text.
    return rect.width - 2 * 2 - (last && (bar->*shows)() ? (bar->*grip)().width : 0);
  }
};

TEST_F(FrameTest, SequenceMessagesFitTheirFieldWhole) {
  ShowFitted();
  wxStatusBar* bar = frame->GetStatusBar();
  // Field rectangles are empty before the bar has been laid out, so the test waits for a positive
  // width.
  ASSERT_TRUE(PumpUntil([&] { return StatusBarText::Width(bar, 1) > 0; }));
  const wxString messages[] = {"Stopped auto browsing.", "Forward auto browsing.",   "Backward auto browsing.",
                               "FPS set to 1000.",       "Browsing by 1000 frames.", "No change."};
  // The longest texts each sequence command can leave, with four-digit numbers, must each fit in
  // full.
  for (const wxString& m : messages) EXPECT_LE(bar->GetTextExtent(m).x, StatusBarText::Width(bar, 1)) << m;
  // As the commands leave them.
  EXPECT_TRUE(Command(6002));
  EXPECT_EQ(Field1(), "Stopped auto browsing.");
  // A longer text widens the field.
  const wxString longer = "A message longer than any of the Sequence menu.";
  // A message wider than the field makes the frame widen field 1 so the text fits.
  frame->SetInfoStatusText(longer, 1);
  EXPECT_LE(bar->GetTextExtent(longer).x, StatusBarText::Width(bar, 1));
}

// Modules take menu ids from the frame's counter, get menus in the order added, see commands
// before the frame and are deleted on teardown when added with the flag.
TEST_F(FrameTest, ModulesNumberTheirMenusFromTheFrameCounterAndSeeEventsFirst) {
  // Created without an owner; adding it to the frame must set the frame as its owner.
  auto* first = new TestModule(nullptr, &log, "first", 3);
  auto* second = new TestModule(frame, &log, "second", 2);
  auto* silent = new TestModule(nullptr, &log, "silent", 4);
  frame->AddExtensionModule(first, "&Mapping", true);
  frame->AddExtensionModule(second, "&Overlaying", true);
  // Added without the flag: it gets no menu, its menu ids stay 0 and it does not move the counter.
  frame->AddExtensionModule(silent, "&Nothing", false);

  EXPECT_EQ(first->GetOwnerFrame(), frame);
  EXPECT_EQ(silent->GetOwnerFrame(), frame);
  // After 6039 to 6041 for the first module and 6042 to 6043 for the second, the frame's counter
  // ends at 6043.
  EXPECT_EQ(first->GetMenuId(0), 6039);
  EXPECT_EQ(second->GetMenuId(0), 6042);
  EXPECT_EQ(silent->GetMenuId(0), 0);
  EXPECT_EQ(frame->GetNextMenuId(), 6043);
  ASSERT_EQ(Bar()->GetMenuCount(), 4u);
  EXPECT_EQ(Bar()->GetMenuLabel(2), "&Mapping");
  EXPECT_EQ(Bar()->GetMenuLabel(3), "&Overlaying");
  EXPECT_EQ(Bar()->GetMenu(2)->FindItemByPosition(0)->GetId(), 6039);
  EXPECT_EQ(Bar()->GetMenu(3)->FindItemByPosition(1)->GetId(), 6043);

  // Each module takes only its own ids; 6022 passes both and reaches the frame, which hides the XY
  // view.
  Command(6040);
  Command(6043);
  Command(6022);
  EXPECT_EQ(first->commands, std::vector<int>{6040});
  EXPECT_EQ(second->commands, std::vector<int>{6043});
  EXPECT_FALSE(canvas->IsDrWinShown(pld::pld_PROJECTION_XY));

  // Destroy is deferred, so the frame waits until the parent has had its notice.
  frame->Destroy();
  ASSERT_TRUE(PumpUntil([this] { return parent->gone.size() == 1; }));
  // The module added without the flag was popped, not deleted.
  EXPECT_EQ(log, (Log{"second deleted", "first deleted", "6037", "canvas destroyed"}));
  EXPECT_EQ(silent->GetOwnerFrame(), frame);
  // The module added without the flag was never deleted by the frame, so the test deletes it.
  delete silent;
}

// Records what reaches the log.
class RecordingLog : public wxLog {
 public:
  // Each record's level and its UTF-8 text, in the order they were logged.
  std::vector<std::pair<wxLogLevel, std::string>> records;

 protected:
  // Overrides the record hook so that every level is kept as it arrives.
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    records.emplace_back(level, msg.utf8_string());
  }
};

TEST_F(FrameTest, AFailingCommandIsOneErrorRecordAndLeavesTheViewerAsItWas) {
  RecordingLog rec;
  // The previous target is kept and put back at the end of the test.
  wxLog* const previous = wxLog::SetActiveTarget(&rec);
  // XZ is already on autofocus, so after the failures the test can tell that nothing changed.
  canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_XZ);
  canvas->failContentChange = true;
  // The frame alone, then with a module in front that receives the commands first.
  EXPECT_TRUE(Command(F::ID_AUTOFOCUS_ALL));
  auto* module = new TestModule(frame, &log, "mapping", 2);
  frame->AddExtensionModule(module, "&Mapping", true);
  // Bound after CreateMenu's range handler; handlers bound later run first, so this one throws
  // before the recording handler can see the id.
  module->Bind(
      wxEVT_MENU, [](wxCommandEvent&) { throw qub::IOException("a.tif: cannot be read (\u00b5m)"); },
      module->GetMenuId(1));
  // Goes through the module to the frame and fails the same way, leaving XY on slice.
  EXPECT_TRUE(Command(F::ID_AUTOFOCUS_XY));
  EXPECT_TRUE(Command(module->GetMenuId(1)));
  using R = std::pair<wxLogLevel, std::string>;
  // One error per failed command: memory failures get a fixed text, while other exceptions pass
  // their own message on unchanged, non-ASCII text included.
  EXPECT_EQ(rec.records, (std::vector<R>{{wxLOG_Error, "Not enough memory for this command."},
                                         {wxLOG_Error, "Not enough memory for this command."},
                                         {wxLOG_Error, "a.tif: cannot be read (\u00b5m)"}}));
  // XY and YZ stay on slice and XZ stays on autofocus, so the failed commands left no partial
  // change.
  EXPECT_EQ(canvas->GetContent(pld::pld_PROJECTION_XY), pld::pld_CONTENT_SLICE);
  EXPECT_EQ(canvas->GetContent(pld::pld_PROJECTION_XZ), pld::pld_CONTENT_AUTOFOCUS);
  EXPECT_EQ(canvas->GetContent(pld::pld_PROJECTION_YZ), pld::pld_CONTENT_SLICE);

  // The stack still works: commands reach the module and the frame, and nothing more is logged.
  canvas->failContentChange = false;
  Command(module->GetMenuId(0));
  Command(F::ID_AUTOFOCUS_ALL);
  EXPECT_EQ(module->commands, std::vector<int>{module->GetMenuId(0)});
  EXPECT_EQ(canvas->GetContent(pld::pld_PROJECTION_ALL), pld::pld_CONTENT_AUTOFOCUS);
  // The commands that followed the failures logged nothing more.
  EXPECT_EQ(rec.records.size(), 3u);
  // Put back so that later tests log to the target they had before.
  wxLog::SetActiveTarget(previous);
}

// Checks the order of teardown: pushed modules first, then the single notice to the parent, then
// the canvas.
TEST_F(FrameTest, TeardownPopsModulesThenTellsTheParentOnceThenDestroysTheCanvas) {
  frame->AddExtensionModule(new TestModule(frame, &log, "mapping"), "&Mapping", true);
  frame->AddExtensionModule(new TestModule(frame, &log, "overlaying"), "&Overlaying", true);
  frame->Show();
  // The address is kept only for comparison, because the frame itself is gone once the notice
  // arrives.
  void* const id = frame;
  frame->Destroy();
  // Only the parent is left once the deferred destruction has run.
  ASSERT_TRUE(PumpUntil([this] { return wxTopLevelWindows.size() == 1; }));
  EXPECT_TRUE(PumpUntilIdle());
  EXPECT_EQ(parent->gone, std::vector<void*>{id});
  EXPECT_EQ(log, (Log{"overlaying deleted", "mapping deleted", "6037", "canvas destroyed"}));
}

TEST_F(FrameTest, SetCanvasReplacesAndSizesTheCanvas) {
  ShowFitted();
  // A known client size, so the test can check that the new canvas takes exactly this size.
  frame->SetClientSize(640, 480);
  ASSERT_TRUE(PumpUntil([this] { return frame->GetClientSize() == wxSize(640, 480); }));
  auto* next = new FrameCanvas(frame, &log);
  frame->SetCanvas(next);
  EXPECT_EQ(frame->GetCanvas(), next);
  // The new canvas fills the client area at once, without waiting for a size event.
  EXPECT_EQ(next->GetSize(), wxSize(640, 480));
  // The old canvas is destroyed later, so its log entry appears only after events are pumped.
  ASSERT_TRUE(PumpUntil([this] { return !log.empty(); }));
  EXPECT_EQ(log, Log{"canvas destroyed"});
  // Keeps the fixture's pointer on the live canvas, since the old one is gone.
  canvas = next;
}

// The copy takes ids, labels, help and kinds from the source menu, but no check state and no
// submenus.
TEST(FrameMenuCopy, AppendMenuWCopiesIdsLabelsHelpAndKindsOnly) {
  F frame(nullptr, wxID_ANY, "copy");
  wxMenu source;
  source.Append(7001, "&Plain\tCtrl+K", "plain help");
  source.AppendSeparator();
  source.AppendCheckItem(7002, "Checked", "check help");
  source.Check(7002, true);
  source.AppendRadioItem(7003, "Radio &a", "radio a");
  source.AppendRadioItem(7004, "Radio b", "radio b");
  // Its submenu is not copied: in the copy the item is a plain entry with no submenu.
  source.Append(7005, "Sub", new wxMenu, "sub help");
  // Appended after the frame's two own menus, as its third.
  frame.AppendMenuW(&source, "&Copied");

  wxMenuBar* bar = frame.GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 3u);
  EXPECT_EQ(bar->GetMenuLabel(2), "&Copied");
  const wxMenu* copy = bar->GetMenu(2);
  ExpectItems(copy, {
                        {7001, "&Plain\tCtrl+K", "plain help", wxITEM_NORMAL, false},
                        kSep,
                        {7002, "Checked", "check help", wxITEM_CHECK, false},
                        {7003, "Radio &a", "radio a", wxITEM_RADIO, false},
                        {7004, "Radio b", "radio b", wxITEM_RADIO, false},
                        {7005, "Sub", "sub help", wxITEM_NORMAL, false},
                    });
  // Check state is not copied: the item is checked in the source but unchecked in the copy.
  EXPECT_FALSE(copy->IsChecked(7002));
  EXPECT_TRUE(source.IsChecked(7002));  // the caller keeps its menu as it was
  EXPECT_EQ(source.GetMenuItemCount(), 6u);

  // A null menu is an assertion naming the argument and appends nothing.
  static std::string condition;
  // Static so that the capture-free lambda, which must convert to a plain function pointer, can
  // write to it.
  condition.clear();
  // The handler keeps only the failed condition's text, so the null call below runs on without
  // stopping the test.
  const wxAssertHandler_t old = wxSetAssertHandler([](const wxString&, int, const wxString&, const wxString& cond,
                                                      const wxString&) { condition = cond.ToStdString(); });
  frame.AppendMenuW(nullptr, "&Null");
  // Restores the handler that was active before.
  wxSetAssertHandler(old);
  EXPECT_EQ(condition, "menu");
  EXPECT_EQ(bar->GetMenuCount(), 3u);
}

TEST(FrameWithoutCanvas, CommandsUpdatesAndFittingDoNothing) {
  // A fixed size, so that any attempt to fit or resize would show.
  F frame(nullptr, wxID_ANY, "empty", wxDefaultPosition, wxSize(333, 277));
  // Commands for the canvas, sequence and fitting sent to a frame with no canvas must do nothing
  // and must not fail.
  for (int id : {5999, 6000, 6001, 6002, 6004, 6014, 6020, 6022, 6025, 6026, 6027, 6028}) {
    wxCommandEvent e(wxEVT_MENU, id);
    frame.GetEventHandler()->ProcessEvent(e);
  }
  frame.GetMenuBar()->UpdateMenus();
  frame.ResizeFrameIfRequired();
  frame.RefreshIcon();
  frame.Reset();
  // The fit command and ResizeFrameIfRequired left the size as it was created.
  EXPECT_EQ(frame.GetSize(), wxSize(333, 277));
  // The Show XY mark keeps its default, since without a canvas update-UI has nothing to follow.
  EXPECT_TRUE(frame.GetMenuBar()->IsChecked(6022));
}

}  // namespace
}  // namespace pldtest
