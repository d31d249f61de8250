/*
 * Exercises the base canvas through the CanvasTest fixture. It covers the layout of the XY, XZ and
 * YZ windows, info-frame placement, zoom, cut, content, axis reversal, settings, and the sequence
 * timer and menu commands. Each fixture loads an image with SetImage, shows and paints it, then
 * resets the canvas's counters so a test sees only the notifications it causes. Placement is
 * checked against the display's real work area. Timers and queued events are driven by pumping the
 * event loop until a condition holds.
 */
#include "canvas_fixture.h"

#include "gui_test.h"

#include <qub/exceptions.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/minifram.h>
#include <wx/testing.h>

#include <algorithm>
#include <cmath>

namespace pldtest {
namespace {

using pld::pld_ProjectionType;
using V = qub::Vector3d<float>;
using S = qub::Vector3d<std::size_t>;

// Short names for the projection masks; masks combine with |, and kAll covers all three windows.
constexpr pld_ProjectionType kXY = pld::pld_PROJECTION_XY;
constexpr pld_ProjectionType kXZ = pld::pld_PROJECTION_XZ;
constexpr pld_ProjectionType kYZ = pld::pld_PROJECTION_YZ;
constexpr pld_ProjectionType kAll = pld::pld_PROJECTION_ALL;

// The work area of the display that shows the test's frames.
wxRect WorkArea() { return wxDisplay(0u).GetClientArea(); }

// Checks position and size together, so a misplaced window reports both.
void ExpectPlaced(wxWindow* w, int x, int y, int width, int height) {
  EXPECT_EQ(w->GetPosition(), wxPoint(x, y));
  EXPECT_EQ(w->GetSize(), wxSize(width, height));
}

class CanvasGeometry : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    // One 512 x 512 x 50 time point at one unit per voxel, which fits the canvas at scale 1.
    canvas->SetImage({0, 0, 0}, {512, 512, 50}, {1, 1, 1}, 1);
    ShowAndPaint();
    // Read after painting; the expected sizes below add this border to each window's voxel extent.
    b = canvas->BorderWidth();
    canvas->ResetCounts();
  }
  int b = 0;
};

TEST_F(CanvasGeometry, PlacesTheThreeWindowsAsAnL) {
  // 800 x 600 holds the whole 512 x 512 x 50 image at scale 1.
  ExpectPlaced(XY(), 1, 1, 512 + b, 512 + b);
  // XZ sits under XY and YZ to its right, each one pixel past XY's outer size, forming an L.
  ExpectPlaced(XZ(), 1, 512 + b + 1, 512 + b, 50 + b);
  ExpectPlaced(YZ(), 512 + b + 1, 1, 50 + b, 512 + b);
  EXPECT_EQ(XY()->GetClientSize(), wxSize(512, 512));
  EXPECT_EQ(XZ()->GetClientSize(), wxSize(512, 50));
  EXPECT_EQ(YZ()->GetClientSize(), wxSize(50, 512));
  const pld::pld_ViewGeometry& g = canvas->GetGeometry();
  EXPECT_EQ(g.visibleBox.offset, V(0, 0, 0));
  EXPECT_EQ(g.visibleBox.size, V(512, 512, 50));
  // The scroll step is a fifth of the box: 512 / 5 = 102.4 along x and 50 / 5 = 10 along z.
  EXPECT_FLOAT_EQ(g.scrollStep.x, 102.4f);
  EXPECT_FLOAT_EQ(g.scrollStep.z, 10.0f);
  // Each window's extent plus 6: 512 + 6 + 50 + 6 = 574 in both directions.
  EXPECT_EQ(canvas->GetOptimalSize(), wxSize(512 + 6 + 50 + 6, 512 + 6 + 50 + 6));
}

TEST_F(CanvasGeometry, HidingWindowsKeepsThePlacesOfTheOthers) {
  canvas->ShowDrWin(kXY, false);
  EXPECT_FALSE(XY()->IsShown());
  // A mask query holds only when every window in the mask is shown, so XY | XZ fails on XY; the
  // empty mask holds trivially.
  EXPECT_FALSE(canvas->IsDrWinShown(pld_ProjectionType(kXY | kXZ)));
  EXPECT_TRUE(canvas->IsDrWinShown(pld_ProjectionType(kXZ | kYZ)));
  EXPECT_TRUE(canvas->IsDrWinShown(pld::pld_PROJECTION_NONE));
  ExpectPlaced(XZ(), 1, 512 + b + 1, 512 + b, 50 + b);
  ExpectPlaced(YZ(), 512 + b + 1, 1, 50 + b, 512 + b);
  // Visibility is recomputed once for all windows, not once per hidden window.
  EXPECT_EQ(canvas->visMasks, std::vector<int>{kAll});

  canvas->ShowDrWin(kXZ, false);
  // With XY and XZ hidden, YZ takes the top-left place, and the optimal size holds YZ alone.
  ExpectPlaced(YZ(), 1, 1, 50 + b, 512 + b);
  EXPECT_EQ(canvas->GetOptimalSize(), wxSize(50 + 6, 512 + 6));

  canvas->ShowDrWin(kYZ, false);  // nothing shown: the layout only hides
  EXPECT_FALSE(YZ()->IsShown());
  Repaint();  // nothing to paint, nothing to break
  canvas->ShowDrWin(kAll, true);
  EXPECT_TRUE(XY()->IsShown() && XZ()->IsShown() && YZ()->IsShown());
  ExpectPlaced(XY(), 1, 1, 512 + b, 512 + b);
}

TEST_F(CanvasGeometry, InfoFrameSitsAtTheReferenceWindowsCorner) {
  canvas->InfoFrame_Move();  // no frame yet: nothing
  // Hiding before any frame exists creates none.
  canvas->InfoFrame_Show(false);
  EXPECT_FALSE(canvas->InfoFrame_IsShown());
  EXPECT_EQ(canvas->InfoFrame_Get(), nullptr);

  canvas->InfoFrame_Show(true);
  wxFrame* info = canvas->InfoFrame_Get();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(canvas->InfoFrame_IsShown());
  EXPECT_EQ(info->GetTitle(), "Info frame");
  EXPECT_EQ(info->GetMaxSize(), info->GetSize());  // as large as its texts need, and no larger
  EXPECT_NE(dynamic_cast<wxMiniFrame*>(info), nullptr);
  // Showing the frame refreshes the pixel readout once.
  EXPECT_EQ(canvas->pixelInfoUpdates, 1);
  // At the reference window's bottom-right corner where the screen has room for it there
  // (a screen without it: see the next test).
  auto atCornerOf = [this, info](wxWindow* w) {
    // The corner is in screen coordinates. Where the info frame fits there it must sit exactly on
    // it; otherwise it need only lie inside the work area.
    const wxPoint corner = canvas->ClientToScreen(w->GetPosition() + wxPoint(w->GetSize().x, w->GetSize().y));
    const wxRect work = WorkArea();
    return work.Contains(wxRect(corner, info->GetSize())) ? info->GetPosition() == corner
                                                          : work.Contains(info->GetScreenRect());
  };
  EXPECT_TRUE(PumpUntil([&] { return atCornerOf(XY()); }));

  // XY hidden with XZ and YZ shown: still the (hidden) XY window's corner.
  canvas->ShowDrWin(kXY, false);
  EXPECT_TRUE(PumpUntil([&] { return atCornerOf(XY()); }));
  // Only YZ: YZ's corner.
  canvas->ShowDrWin(kXZ, false);
  EXPECT_TRUE(PumpUntil([&] { return atCornerOf(YZ()); }));
  // Only XZ.
  canvas->ShowDrWin(kYZ, false);
  canvas->ShowDrWin(kXZ, true);
  EXPECT_TRUE(PumpUntil([&] { return atCornerOf(XZ()); }));

  canvas->InfoFrame_Show(false);
  EXPECT_FALSE(canvas->InfoFrame_IsShown());
  EXPECT_EQ(canvas->InfoFrame_Get(), info);  // hidden, not destroyed
}

// With the viewer in the work area's bottom-right corner the info frame does not fit at the XY
// window's corner; pushed inside the screen from there it would cover the YZ view. It goes where
// it covers no view instead.
TEST_F(CanvasGeometry, InfoFrameStepsAsideWhereTheCornerIsOffTheScreen) {
  const wxRect work = WorkArea();
  // GetRight is inclusive, so + 1 − width puts the frame's right and bottom edges on the work
  // area's.
  frame->Move(work.GetRight() + 1 - frame->GetSize().x, work.GetBottom() + 1 - frame->GetSize().y);
  ASSERT_TRUE(PumpUntil([&] { return work.Contains(frame->GetScreenRect()); }));
  canvas->InfoFrame_Show(true);
  wxFrame* info = canvas->InfoFrame_Get();
  ASSERT_NE(info, nullptr);
  const wxPoint corner = canvas->ClientToScreen(XY()->GetPosition() + XY()->GetSize());
  // The check below only tests something where the corner really falls outside the work area.
  ASSERT_FALSE(work.Contains(wxRect(corner, info->GetSize())));
  const auto covers = [&] {
    for (wxWindow* w : {static_cast<wxWindow*>(XY()), static_cast<wxWindow*>(XZ()), static_cast<wxWindow*>(YZ())})
      if (info->GetScreenRect().Intersects(wxRect(canvas->ClientToScreen(w->GetPosition()), w->GetSize()))) return true;
    return false;
  };
  // Room for it left of or above the viewer.
  const bool room =
      work.width >= frame->GetSize().x + info->GetSize().x || work.height >= frame->GetSize().y + info->GetSize().y;
  // Where the work area has no room beside or above the viewer, lying inside the work area is all
  // that is required.
  EXPECT_TRUE(PumpUntil([&] { return work.Contains(info->GetScreenRect()) && (!room || !covers()); }))
      << "info frame at " << info->GetPosition().x << "," << info->GetPosition().y;
}

TEST_F(CanvasGeometry, ZoomScalesAndKeepsTheVisibleBoxCentredInside) {
  const pld::pld_ViewGeometry& g = canvas->GetGeometry();
  canvas->ZoomIn();
  // Zoom level 1 doubles the scale on every axis.
  EXPECT_EQ(canvas->GetZoom(), 1);
  EXPECT_EQ(g.scale, V(2, 2, 2));
  EXPECT_EQ(canvas->visMasks, std::vector<int>{kAll});
  // 1024 x 1024 x 100 pixels do not fit: the windows split the room, the view keeps its centre.
  EXPECT_LT(g.visibleBox.size.x, 512.f);
  // At scale 2 each voxel takes two pixels, so the visible width is half the XY client width.
  EXPECT_FLOAT_EQ(g.visibleBox.size.x, XY()->GetClientSize().x / 2.0f);
  // The centre stays at 256 in x and y, the middle of the 512 box.
  EXPECT_FLOAT_EQ(g.visibleBox.offset.x + g.visibleBox.size.x / 2, 256.f);
  EXPECT_FLOAT_EQ(g.visibleBox.offset.y + g.visibleBox.size.y / 2, 256.f);
  EXPECT_EQ(canvas->GetOptimalSize(), wxSize(1024 + 6 + 100 + 6, 1024 + 6 + 100 + 6));

  canvas->ZoomOut();
  canvas->ZoomOut();
  // Levels map 1 → 2, −1 → 1/2 and −2 → 1/3. At 1/2 the whole box fits again, so the offset
  // returns to 0 and XY shrinks to 256 x 256.
  EXPECT_EQ(canvas->GetZoom(), -1);
  EXPECT_EQ(g.scale, V(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(g.visibleBox.offset, V(0, 0, 0));
  EXPECT_EQ(g.visibleBox.size, V(512, 512, 50));
  EXPECT_EQ(XY()->GetClientSize(), wxSize(256, 256));
  canvas->ZoomOut();
  EXPECT_FLOAT_EQ(g.scale.x, 1.0f / 3.0f);

  // NormalZoom goes straight back to level 0 and scale 1.
  canvas->NormalZoom();
  EXPECT_EQ(canvas->GetZoom(), 0);
  EXPECT_EQ(g.scale, V(1, 1, 1));
}

TEST_F(CanvasGeometry, ChangeCutAcceptsOnlyPointsStrictlyInsideTheImageBox) {
  const struct {
    const char* what;
    V cut;
    bool accepted;
  } cases[] = {
      {"inside", {10, 20, 30}, true},
      {"on the low face", {0, 20, 30}, false},
      {"on the high face", {10, 512, 30}, false},
      {"beyond z", {10, 20, 50.5f}, false},
      {"just inside", {0.001f, 511.99f, 49.99f}, true},
  };
  // Only points strictly inside the box are accepted. x 0 and y 512 lie on its faces and z 50.5
  // lies beyond it, while 0.001, 511.99 and 49.99 are accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    canvas->ResetCounts();
    const V before = canvas->GetGeometry().cut;
    canvas->ChangeCut(c.cut);
    // A refused cut keeps the previous one and sends no notification; an accepted cut notifies all
    // windows once.
    EXPECT_EQ(canvas->GetGeometry().cut, c.accepted ? c.cut : before);
    EXPECT_EQ(canvas->cutMasks, c.accepted ? std::vector<int>{kAll} : std::vector<int>{});
  }
}

TEST_F(CanvasGeometry, ContentPerWindowAndForAll) {
  EXPECT_EQ(canvas->GetContent(kAll), pld::pld_CONTENT_SLICE);
  canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, kXY);
  EXPECT_EQ(canvas->GetContent(kXY), pld::pld_CONTENT_AUTOFOCUS);
  EXPECT_EQ(canvas->GetContent(kXZ), pld::pld_CONTENT_SLICE);
  EXPECT_EQ(canvas->GetContent(kAll), pld::pld_CONTENT_SLICE);  // not all three
  canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld_ProjectionType(kXZ | kYZ));
  // Once XZ and YZ join XY, the all-window query reports the shared content.
  EXPECT_EQ(canvas->GetContent(kAll), pld::pld_CONTENT_AUTOFOCUS);
  EXPECT_EQ(canvas->GetContent(pld_ProjectionType(kXY | kXZ)), pld::pld_CONTENT_AUTOFOCUS);
  // Each call is recorded once, with the mask it was given.
  EXPECT_EQ(canvas->contentMasks, (std::vector<int>{kXY, kXZ | kYZ}));
}

TEST_F(CanvasGeometry, AxisReversalNotifiesTheFrameLater) {
  int notified = 0;
  // Counts update-UI events with id 6035 reaching the frame.
  frame->Bind(
      wxEVT_UPDATE_UI, [&](wxUpdateUIEvent&) { ++notified; }, 6035);
  // Returns the new state: true when the axis has become reversed.
  EXPECT_TRUE(canvas->ToggleAxisReverse(2));
  EXPECT_TRUE(canvas->IsAxisReversed(2));
  EXPECT_EQ(canvas->reversedAxes, std::vector<int>{2});
  EXPECT_EQ(canvas->pixelInfoUpdates, 1);
  EXPECT_EQ(notified, 0);  // queued, not sent
  // The queued event arrives once the loop is pumped.
  EXPECT_TRUE(PumpUntil([&] { return notified == 1; }));
  EXPECT_FALSE(canvas->ToggleAxisReverse(2));

  canvas->ResetCounts();
  // Axes outside 0..2 return false and are not recorded. They post no event, so the count of 2
  // comes only from the two valid toggles.
  EXPECT_FALSE(canvas->ToggleAxisReverse(3));
  EXPECT_FALSE(canvas->ToggleAxisReverse(-1));
  EXPECT_TRUE(canvas->reversedAxes.empty());
  EXPECT_FALSE(canvas->IsAxisReversed(7));
  EXPECT_TRUE(PumpUntilIdle());
  EXPECT_EQ(notified, 2);
}

TEST_F(CanvasGeometry, SettingsRoundTripAndRecentredCut) {
  pld::pld_CanvasSettings s;
  // Cut, zoom, info flag and a reversed y axis are set first, so the captured settings carry
  // non-default values.
  canvas->ChangeCut({100, 200, 10});
  canvas->ZoomIn();
  canvas->ToggleInfoFlag();
  canvas->ToggleAxisReverse(1);
  canvas->GetSettings(s);
  EXPECT_TRUE(s.info);
  EXPECT_EQ(s.zoom, 1);
  EXPECT_EQ(s.cut, V(100, 200, 10));
  EXPECT_EQ(s.baseScale, V(1, 1, 1));
  EXPECT_TRUE(s.reversed[1]);

  canvas->ResetCounts();
  const pld::pld_Box visible = canvas->GetGeometry().visibleBox;
  canvas->SetSettings(s);
  EXPECT_EQ(canvas->GetGeometry().cut, V(100, 200, 10));
  // Restoring the same settings leaves the visible box unchanged and recomputes visibility once
  // for all windows.
  EXPECT_EQ(canvas->GetGeometry().visibleBox, visible);
  EXPECT_EQ(canvas->GetZoom(), 1);
  EXPECT_TRUE(canvas->IsAxisReversed(1));
  EXPECT_EQ(canvas->visMasks, std::vector<int>{kAll});

  // A cut on a face of the box falls back to the box centre; styles come along.
  s.cut = {0, 200, 10};
  s.scaleBarStyle.length = 2.5f;
  s.shown[1] = false;
  s.contents[2] = pld::pld_CONTENT_AUTOFOCUS;
  // Cut x 0 lies on the low face and is refused as in ChangeCut, so the box centre (512/2, 512/2,
  // 50/2) = (256, 256, 25) is used. The other fields still apply: shown[1] hides XZ and
  // contents[2] sets YZ.
  canvas->SetSettings(s);
  EXPECT_EQ(canvas->GetGeometry().cut, V(256, 256, 25));
  EXPECT_FLOAT_EQ(canvas->GetScaleBarStyle().length, 2.5f);
  EXPECT_FALSE(XZ()->IsShown());
  EXPECT_EQ(canvas->GetContent(kYZ), pld::pld_CONTENT_AUTOFOCUS);
}

// Pins the defaults of a fresh settings record: cut and base scale at zero, the pointer type and
// colour, annotation names, corners, offsets and font, and the scale-bar and time-bar styles.
TEST(CanvasSettings, Defaults) {
  const pld::pld_CanvasSettings s;
  EXPECT_EQ(s.cut, V(0, 0, 0));
  // The base scale starts at zero, the value the last test shows SetSettings handles by showing
  // the whole box.
  EXPECT_EQ(s.baseScale, V(0, 0, 0));
  EXPECT_EQ(s.pointerStyle.type, 1);
  EXPECT_EQ(s.pointerStyle.colour, wxColour(0, 255, 0));
  const pld::pld_ProjectionAnnotationStyle& a = s.annotationStyle;
  EXPECT_EQ(a.names[0], "XY");
  EXPECT_EQ(a.names[1], "XZ");
  EXPECT_EQ(a.names[2], "YZ");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.corners[i], 0);
    EXPECT_EQ(a.offsets[i], wxPoint(5, 5));
  }
  EXPECT_EQ(a.colour, wxColour(255, 255, 255));
  EXPECT_EQ(a.font.GetPointSize(), 10);
  EXPECT_EQ(a.font.GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(a.font.GetFamily(), wxFONTFAMILY_SWISS);
  EXPECT_FLOAT_EQ(s.scaleBarStyle.length, 1.0f);
  EXPECT_EQ(s.scaleBarStyle.width, 2);
  EXPECT_EQ(s.scaleBarStyle.corner, 2);
  EXPECT_EQ(s.scaleBarStyle.offset, wxPoint(10, 10));
  EXPECT_EQ(s.timeBarStyle.length, 50);
  EXPECT_EQ(s.timeBarStyle.width, 2);
  EXPECT_EQ(s.timeBarStyle.corner, 3);
  EXPECT_EQ(s.timeBarStyle.colour, wxColour(255, 255, 255));
}

class CanvasPlayback : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    // Five time points of a 64 x 64 x 8 image, so the iterator runs from 0 to 4.
    canvas->SetImage({0, 0, 0}, {64, 64, 8}, {1, 1, 1}, 5);
    ShowAndPaint();
    canvas->ResetCounts();
  }
};

TEST_F(CanvasPlayback, IteratorHandOverAndStepping) {
  hyx::ImageIterator it = canvas->GetImageIterator();
  EXPECT_EQ(it.GetFirst(), 0);
  EXPECT_EQ(it.GetLast(), 4);
  // A range inside the available 0..4 moves the time point to its first value with a single
  // notification.
  it.SetRange(2, 3);
  it.SetFPS(7);
  canvas->UpdateImageIterator(it);
  EXPECT_EQ(canvas->GetTime(), 2);
  EXPECT_EQ(canvas->timeChanges, 1);
  EXPECT_EQ(canvas->GetImageIterator().GetFPS(), 7);

  EXPECT_TRUE(canvas->ShowNextImage());
  EXPECT_EQ(canvas->GetTime(), 3);
  EXPECT_FALSE(canvas->ShowNextImage());  // end of the browsing range, no loop
  EXPECT_EQ(canvas->timeChanges, 2);

  // A range beyond the current browsing range is taken as a whole.
  hyx::ImageIterator later(0, 4);
  // Range 4..4 lies beyond the current 2..3 and is taken whole: time jumps to 4 with one
  // notification.
  later.SetRange(4, 4);
  later.SetFPS(2);
  canvas->ResetCounts();
  canvas->UpdateImageIterator(later);
  EXPECT_EQ(canvas->GetImageIterator().GetFirst(), 4);
  EXPECT_EQ(canvas->GetImageIterator().GetLast(), 4);
  EXPECT_EQ(canvas->GetTime(), 4);
  EXPECT_EQ(canvas->timeChanges, 1);

  // A refused value (a range past the available one) changes nothing, not even the FPS.
  hyx::ImageIterator bad(0, 9);
  // The available range 0..9 exceeds the five time points. The update throws without applying any
  // field, so the FPS stays 2 and no time change is sent.
  bad.SetRange(1, 9);
  bad.SetFPS(3);
  canvas->ResetCounts();
  EXPECT_THROW(canvas->UpdateImageIterator(bad), qub::InternalException);
  EXPECT_EQ(canvas->GetImageIterator().GetFirst(), 4);
  EXPECT_EQ(canvas->GetImageIterator().GetLast(), 4);
  EXPECT_EQ(canvas->GetImageIterator().GetFPS(), 2);
  EXPECT_EQ(canvas->GetTime(), 4);
  EXPECT_EQ(canvas->timeChanges, 0);
}

TEST_F(CanvasPlayback, TimerPlaysToTheEndAndStops) {
  // At 50 FPS the four steps from 0 to 4 take about 80 ms, well inside the 5 s pump limit.
  canvas->Iterator().SetFPS(50);
  canvas->StartSequenceTimer();
  EXPECT_TRUE(canvas->OnSequenceMenuUpdateUI_PlayingForward());
  EXPECT_FALSE(canvas->OnSequenceMenuUpdateUI_PlayingBackward());
  EXPECT_TRUE(PumpUntil([&] { return !canvas->OnSequenceMenuUpdateUI_PlayingForward(); }, 5000));
  EXPECT_EQ(canvas->GetTime(), 4);
  // One notification per step: 0 → 1 → 2 → 3 → 4.
  EXPECT_EQ(canvas->timeChanges, 4);
}

// Sends one sequence menu command and returns the status message the handler fills in.
wxString RunCommand(TestCanvas* canvas, int id) {
  wxCommandEvent e(wxEVT_MENU, id);
  wxString message;
  canvas->OnSequenceMenuHandler(e, message);
  return message;
}

TEST_F(CanvasPlayback, SequenceCommandsReportWhatTheyDid) {
  const struct {
    int id;
    const char* message;
  } steps[] = {
      {6005, "No change."},  // FPS 1 cannot go lower
      {6004, "FPS set to 2."},
      {6004, "FPS set to 3."},
      {6007, "No change."},  // step 1 cannot go lower
      {6006, "Browsing by 2 frames."},
      {6006, "Browsing by 3 frames."},
      {6006, "Browsing by 4 frames."},
      {6006, "Browsing by 5 frames."},
      {6006, "No change."},  // beyond the 5 browsed time points
      {6007, "Browsing by 4 frames."},
      {6020, ""},
      {6021, ""},
      {6008, ""},
      {6002, "Stopped auto browsing."},
  };
  // Commands run in order, and each later message depends on the state the earlier ones left; the
  // id is printed on failure.
  for (const auto& s : steps) EXPECT_EQ(RunCommand(canvas, s.id), s.message) << s.id;
  const hyx::ImageIterator it = canvas->GetImageIterator();
  // Final state: FPS 3 from two raises, step 4 after the last lowering, and loop and oscillation
  // switched on by 6020 and 6021.
  EXPECT_EQ(it.GetFPS(), 3);
  EXPECT_EQ(it.GetStep(), 4);
  EXPECT_TRUE(canvas->OnSequenceMenuUpdateUI_Loop());
  EXPECT_TRUE(canvas->OnSequenceMenuUpdateUI_Oscillation());
}

TEST_F(CanvasPlayback, BrowsingStartsTheTimerAndReversesWithoutRestart) {
  canvas->Iterator().SetFPS(4);
  EXPECT_EQ(RunCommand(canvas, 6018), "Forward auto browsing.");
  EXPECT_TRUE(canvas->OnSequenceMenuUpdateUI_PlayingForward());
  // FPS 4 gives 1000 / 4 = 250 ms; raising it to 5 restarts the running timer at 200 ms.
  EXPECT_EQ(canvas->Timer().GetInterval(), 250);
  EXPECT_EQ(RunCommand(canvas, 6004), "FPS set to 5.");
  EXPECT_EQ(canvas->Timer().GetInterval(), 200);  // restarted with the new interval
  EXPECT_TRUE(PumpUntil([&] { return canvas->GetTime() >= 1; }));
  // Direction is reversed while the timer runs, without a stop command in between.
  EXPECT_EQ(RunCommand(canvas, 6019), "Backward auto browsing.");
  EXPECT_TRUE(canvas->OnSequenceMenuUpdateUI_PlayingBackward());
  // Back at the first time point the step moves nothing and the timer stops itself.
  EXPECT_TRUE(PumpUntil([&] { return !canvas->Timer().IsRunning(); }, 5000));
  EXPECT_EQ(canvas->GetTime(), 0);

  // At the last index without loop: the timer starts, and stops at its first tick.
  canvas->Iterator().RewindToEnd();
  canvas->OnTimeChange();
  canvas->ResetCounts();
  EXPECT_EQ(RunCommand(canvas, 6018), "Forward auto browsing.");
  EXPECT_TRUE(PumpUntil([&] { return !canvas->Timer().IsRunning(); }, 5000));
  EXPECT_EQ(canvas->GetTime(), 4);
  // At the last time point without loop, the first tick moves nothing, so no time change is
  // counted.
  EXPECT_EQ(canvas->timeChanges, 0);
}

// Answers whatever modal dialog comes up with Cancel.
class CancelAnyDialog : public wxExpectModalBase<wxDialog, CancelAnyDialog> {
 protected:
  // Cancels whichever modal dialog appears, so the handler sees a refused dialog.
  int OnInvoked(wxDialog*) const override { return wxID_CANCEL; }
};

TEST_F(CanvasPlayback, CancelledRangeDialogChangesNothing) {
  wxString message;
  wxTEST_DIALOG(message = RunCommand(canvas, 6003), CancelAnyDialog());
  // A cancelled dialog gives no message and leaves the full range 0..4.
  EXPECT_EQ(message, "");
  EXPECT_EQ(canvas->GetImageIterator().GetFirst(), 0);
  EXPECT_EQ(canvas->GetImageIterator().GetLast(), 4);
}

TEST_F(CanvasTest, DegenerateSizesNeitherCrashNorDivideByZero) {
  // Three time points of 300 x 200 x 40, then canvas sizes down to zero and back up, each
  // recomputed and painted.
  canvas->SetImage({0, 0, 0}, {300, 200, 40}, {1, 1, 1}, 3);
  ShowAndPaint();
  // Tiny, zero and regrown canvases, each painted.
  for (const wxSize& sz : {wxSize(3, 3), wxSize(1, 40), wxSize(0, 0), wxSize(640, 480)}) {
    SCOPED_TRACE(sz.x);
    canvas->SetSize(sz);
    canvas->RecomputeVisible();
    canvas->Refresh();
    EXPECT_TRUE(PumpUntilIdle());
    for (pld::pld_DrWin3d* w : {XY(), XZ(), YZ()}) {
      const wxSize client = w->GetClientSize();
      EXPECT_GE(client.x, 0);
      const wxImage shot = w->GetViewImage();
      // A view image is required only where the window has area and the canvas has drawn at least
      // once.
      if (client.x > 0 && client.y > 0 && canvas->draws[0] > 0) {
        EXPECT_TRUE(shot.IsOk());
      }
    }
    const pld::pld_ViewGeometry& g = canvas->GetGeometry();
    // A finite size and offset show that no division by a zero extent reached the geometry.
    EXPECT_TRUE(std::isfinite(g.visibleBox.size.x) && std::isfinite(g.visibleBox.offset.x));
  }
  // A base scale of 0 (a mistyped settings record) shows the whole box instead of dividing.
  pld::pld_CanvasSettings s;
  canvas->GetSettings(s);
  // Zero on every axis, which SetSettings must not divide by.
  s.baseScale = {0, 0, 0};
  canvas->SetSettings(s);
  Repaint();
  const pld::pld_ViewGeometry& g = canvas->GetGeometry();
  // With no usable base scale, the whole image box is visible.
  EXPECT_EQ(g.visibleBox.size, g.imageBox.size);
  // The window-to-image mapping stays finite: client column 3 maps to the visible box's low x.
  EXPECT_FLOAT_EQ(XY()->WindowToImageX(3), g.visibleBox.offset.x);
}

}  // namespace
}  // namespace pldtest
