/*
 * Tests a min/max control bound to a pair of caller variables, with an optional gamma exponent.
 * The tests drive it through synthetic marker events, typed field edits, real mouse input and
 * off-screen drawing. Each fixture test builds a shown ControlHost and creates the control as its
 * child. It binds variables with SetVariables(lo, hi, gamma, first, last, positions), then checks
 * the field text, the bound variables, the marker and stripe positions, and how many change events
 * the host recorded. The marker strip and gradient stripe are also tested alone: synthetic mouse
 * events decide which marker a press picks, and rendered images show where each is drawn.
 */
#include "controls/min_max_ctrl.h"

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cmath>

#include "../mapping/mapping_test_support.h"
#include "controls/grad_stripe.h"
#include "controls/triangles.h"
#include "gui_test.h"
#include "levels_controls_test_support.h"

namespace {

using pld::Triangles;
using pld::VariableMinMaxCtrl;
using pldtest::TypeAndEnter;

// Stands for a marker strip reporting that a marker was dragged to a position; the event goes
// straight to the control's handlers, so no mouse input or strip hit-testing takes part.
void Drag(wxWindow* ctrl, int marker, int position) {
  pld::pld_TriangleEvent e(marker, position);
  ctrl->ProcessWindowEvent(e);
}

class MinMaxCtrl : public ::testing::Test {
 protected:
  // Every test gets a fresh shown host; controls made by Make are its children and go with it when
  // TearDown destroys all top-level windows.
  void SetUp() override {
    host = new pldtest::ControlHost;
    host->Show();
  }
  void TearDown() override { pldtest::DestroyAllTopLevels(); }
  // Creates the control on the host with id 10005; gamma adds the exponent marker and field, and
  // cross lets the minimum end lie above the maximum, as EndsCrossOnlyWhereAllowed checks.
  template <class T>
  VariableMinMaxCtrl<T>* Make(bool gamma, bool cross) {
    return new VariableMinMaxCtrl<T>(host, 10005, gamma, cross, true, *wxBLACK, *wxWHITE, *wxWHITE);
  }
  pldtest::ControlHost* host = nullptr;
};

TEST_F(MinMaxCtrl, DraggedMarkerSetsFieldVariableAndTellsTheParent) {
  unsigned char lo = 0, hi = 255;
  auto* c = Make<unsigned char>(false, false);
  // Range 0..255 over 256 positions, so each position equals its value; no gamma variable is
  // bound.
  c->SetVariables(&lo, &hi, nullptr, 0, 255, 256);
  EXPECT_EQ(host->changes, 0);  // binding is silent
  Drag(c, Triangles::kMin, 40);
  EXPECT_EQ(c->GetMinField()->GetValue(), "40");
  EXPECT_EQ(lo, 40);
  EXPECT_EQ(c->GetMarkers()->minPos, 40);
  EXPECT_EQ(c->GetMapStripe()->minPos, 40);
  EXPECT_EQ(host->changes, 1);
}

TEST_F(MinMaxCtrl, CoarseStepsMapPositionsToValuesAndBack) {
  unsigned short lo = 0, hi = 4095;
  auto* c = Make<unsigned short>(false, false);
  // 4096 values over 256 positions give 16 values per position, so position 100 maps to 1600,
  // while a typed 1605 is kept exactly and its marker rounds back to position 100.
  c->SetVariables(&lo, &hi, nullptr, 0, 4095, 256);
  Drag(c, Triangles::kMax, 100);
  EXPECT_EQ(hi, 1600);
  TypeAndEnter(c->GetMaxField(), "1605");
  EXPECT_EQ(c->GetMaxField()->GetValue(), "1605");
  EXPECT_EQ(hi, 1605);
  EXPECT_EQ(c->GetMarkers()->maxPos, 100);
  // One change event for the drag and one for the Enter.
  EXPECT_EQ(host->changes, 2);
}

TEST_F(MinMaxCtrl, EndsCrossOnlyWhereAllowed) {
  unsigned char lo = 10, hi = 100;
  auto* strict = Make<unsigned char>(false, false);
  strict->SetVariables(&lo, &hi, nullptr, 0, 255, 256);
  // Without crossing, a minimum typed above the maximum is held at 100, and a maximum typed below
  // that new minimum is held at 100 too.
  TypeAndEnter(strict->GetMinField(), "150");
  EXPECT_EQ(lo, 100);
  TypeAndEnter(strict->GetMaxField(), "5");
  EXPECT_EQ(hi, 100);

  unsigned char outLo = 0, outHi = 255;
  auto* crossing = Make<unsigned char>(false, true);
  crossing->SetVariables(&outLo, &outHi, nullptr, 0, 255, 256);
  // The maximum is set first so the minimum of 200 then crosses it; the stripe shows this with
  // minPos beyond maxPos.
  TypeAndEnter(crossing->GetMaxField(), "50");
  TypeAndEnter(crossing->GetMinField(), "200");
  EXPECT_EQ(outLo, 200);
  EXPECT_EQ(outHi, 50);
  EXPECT_GT(crossing->GetMapStripe()->minPos, crossing->GetMapStripe()->maxPos);
}

TEST_F(MinMaxCtrl, GammaMarkerStandsForTheExponent) {
  unsigned char lo = 0, hi = 200;
  double gamma = 1.0;
  auto* c = Make<unsigned char>(true, false);
  c->SetVariables(&lo, &hi, &gamma, 0, 255, 256);
  Triangles* m = c->GetMarkers();
  // With the ends at positions 0 and 200, gamma 1 sits midway.
  EXPECT_EQ(m->gammaPos, 100);
  struct Case {
    int position;
    const char* shown;
    double gamma;
  };
  // The cases fit gamma = 10^(1 - (p - minPos) / 100), half the span here: position 50 gives
  // 10^0.5 ≈ 3.16, shown and stored as 3.2.
  const Case cases[] = {{100, "1", 1.0}, {0, "10", 10.0}, {200, "0.1", 0.1}, {50, "3.2", 3.2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.position);
    Drag(c, Triangles::kGamma, k.position);
    EXPECT_EQ(c->GetGammaField()->GetValue(), k.shown);
    EXPECT_DOUBLE_EQ(gamma, k.gamma);  // the variable holds what is shown
  }
  TypeAndEnter(c->GetGammaField(), "2");
  // The inverse of that mapping: (1 - log10 2) × 100 ≈ 69.9, so a typed 2 puts the marker at
  // position 70.
  EXPECT_EQ(m->gammaPos, 0 + std::lround((1 - std::log10(2.0)) * 200 / 2));
  EXPECT_EQ(c->GetMapStripe()->gamma, 2.0);
}

TEST_F(MinMaxCtrl, ResetRestoresTheBoundRangeSilently) {
  unsigned char lo = 30, hi = 90;
  double gamma = 2.5;
  auto* c = Make<unsigned char>(true, false);
  // Range 10..250 over 241 positions, one per value, so the range ends land on positions 0 and
  // 240.
  c->SetVariables(&lo, &hi, &gamma, 10, 250, 241);
  // Reset puts the variables back to the range ends and gamma back to 1.
  c->Reset();
  EXPECT_EQ(host->changes, 0);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 250);
  EXPECT_EQ(gamma, 1.0);
  EXPECT_EQ(c->GetMarkers()->minPos, 0);
  EXPECT_EQ(c->GetMarkers()->maxPos, 240);
}

TEST_F(MinMaxCtrl, RebindingStoresWhatWasShownInTheOldVariables) {
  int a = 0, b = 10, x = 5, y = 6;
  auto* c = Make<int>(false, false);
  c->SetVariables(&a, &b, nullptr, 0, 10, 11);
  // The field holds 3 without Enter; rebinding still writes it into the old variable a before the
  // field shows x.
  c->GetMinField()->ChangeValue("3");  // typed, not applied
  c->SetVariables(&x, &y, nullptr, 0, 10, 11);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(c->GetMinField()->GetValue(), "5");
}

TEST_F(MinMaxCtrl, FloatRangeHasOnePositionPastTheLast) {
  float lo = 0, hi = 1;
  auto* c = Make<float>(false, false);
  // Four positions over 0..1 stand for 0, 0.25, 0.5 and 0.75; the value 1 would be position 4,
  // past the strip.
  c->SetVariables(&lo, &hi, nullptr, 0.f, 1.f, 4);
  EXPECT_EQ(c->GetMarkers()->maxPos, 3);  // position 4 lies outside: the marker stays
  Drag(c, Triangles::kMax, 3);
  EXPECT_EQ(hi, 0.75f);
  TypeAndEnter(c->GetMaxField(), "1");
  EXPECT_EQ(hi, 1.f);
  EXPECT_EQ(c->GetMarkers()->maxPos, 3);
}

TEST_F(MinMaxCtrl, RealMouseDragMovesTheMarkerAndEndsOutsideTheStrip) {
  unsigned char lo = 0, hi = 255;
  auto* c = Make<unsigned char>(false, false);
  c->SetVariables(&lo, &hi, nullptr, 0, 255, 256);
  // Sizing the host to the control and waiting until it is on screen lets the simulated pointer
  // land on the strip.
  host->SetClientSize(c->GetBestSize());
  host->Raise();
  ASSERT_TRUE(pldtest::PumpUntilOnScreen(host));
  Triangles* t = c->GetMarkers();
  const int w = t->GetClientSize().x;
  wxUIActionSimulator sim;
  // The press starts on the minimum marker at position 0; y 4 lies inside the strip.
  ASSERT_TRUE(pldtest::MovePointer(t->ClientToScreen(wxPoint(t->MarkerX(0, w), 4))));
  sim.MouseDown();
  ASSERT_TRUE(pldtest::PumpUntilIdle());
  sim.MouseMove(t->ClientToScreen(wxPoint(t->MarkerX(40, w) + 1, 4)));
  // Waiting for lo to move shows the drag is under way before the pointer leaves the strip.
  ASSERT_TRUE(pldtest::PumpUntil([&] { return lo != 0; }));
  ASSERT_TRUE(pldtest::MovePointer(t->ClientToScreen(wxPoint(t->MarkerX(60, w) + 1, 60))));  // below the strip
  sim.MouseUp();
  // A release below the strip must still end the drag and give up the mouse capture.
  ASSERT_TRUE(pldtest::PumpUntil([&] { return t->dragged == Triangles::kNone; }));
  EXPECT_FALSE(t->HasCapture());
  EXPECT_NEAR(lo, 60, 1);  // a press may land one position beside the marker
  EXPECT_EQ(c->GetMinField()->GetValue(), wxString::Format("%d", lo));
  // Both pointer moves change lo, so at least two change events arrive.
  EXPECT_GE(host->changes, 2);
}

// ---- marker strip ----

class MarkerStrip : public MinMaxCtrl {
 protected:
  // A strip of 256 positions with gamma 1.0 at 260 × 8 pixels; pumping until idle lets it take its
  // size before positions are mapped to x.
  Triangles* Strip(bool gamma) {
    auto* t =
        new Triangles(host, host, gamma, false, *wxBLACK, *wxWHITE, 256, 1.0, wxID_ANY, wxPoint(0, 0), wxSize(260, 8));
    EXPECT_TRUE(pldtest::PumpUntilIdle());
    return t;
  }
  // A mouse x that stands for position p.
  static int XFor(const Triangles* t, int p) {
    // Scans left to right, so the lowest x that maps to p is returned.
    const int w = t->GetClientSize().x;
    for (int x = 0; x < w; ++x)
      if (t->PositionAt(x, w) == p) return x;
    ADD_FAILURE() << "no x for position " << p;
    return 0;
  }
  // Sends a mouse event of the given type straight to the strip at height 3, inside it, with the
  // left button held or not.
  static void Mouse(Triangles* t, wxEventType type, int x, bool leftHeld) {
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = 3;
    e.m_leftDown = leftHeld;
    e.SetEventObject(t);
    t->GetEventHandler()->ProcessEvent(e);
  }
};

TEST_F(MarkerStrip, PressChoosesTheNearestMarkerWithTiesToTheMinimum) {
  Triangles* t = Strip(false);
  t->minPos = 40;
  t->maxPos = 60;
  // Position 50 lies 10 from both markers; the tie goes to the minimum.
  Mouse(t, wxEVT_LEFT_DOWN, XFor(t, 50), true);
  ASSERT_EQ(host->markers.size(), 1u);
  EXPECT_EQ(host->markers[0].id, Triangles::kMin);
  EXPECT_EQ(host->markers[0].position, 50);
  // Dragging on past the maximum stops there; the strip never moves its own markers.
  Mouse(t, wxEVT_MOTION, XFor(t, 90), true);
  EXPECT_EQ(host->markers.back().position, 60);
  EXPECT_EQ(t->minPos, 40);
  Mouse(t, wxEVT_LEFT_UP, 300, false);  // released outside the strip
  EXPECT_EQ(t->dragged, Triangles::kNone);
  EXPECT_FALSE(t->HasCapture());
  // With the button up, motion reports no marker.
  Mouse(t, wxEVT_MOTION, XFor(t, 20), false);
  EXPECT_EQ(host->markers.size(), 2u);
}

TEST_F(MarkerStrip, StackedMarkersSplitByTheSideOfThePress) {
  Triangles* t = Strip(true);
  // All three markers sit at 100, so only the side of the press decides which one is taken.
  t->minPos = t->maxPos = 100;
  t->UpdateGammaPosition();
  ASSERT_EQ(t->gammaPos, 100);
  Mouse(t, wxEVT_LEFT_DOWN, XFor(t, 105), true);
  EXPECT_EQ(t->dragged, Triangles::kGamma);
  Mouse(t, wxEVT_LEFT_UP, 0, false);
  Mouse(t, wxEVT_LEFT_DOWN, XFor(t, 95), true);
  EXPECT_EQ(t->dragged, Triangles::kMin);
  ASSERT_FALSE(host->markers.empty());
  EXPECT_EQ(host->markers.back().id, Triangles::kMin);
  Mouse(t, wxEVT_LEFT_UP, 0, false);
}

TEST_F(MarkerStrip, MarkersAreDrawnAtTheirPositionsWithTheMaximumOnTop) {
  Triangles* t = Strip(true);
  t->minPos = 0;
  t->maxPos = 255;
  t->UpdateGammaPosition();
  // Draws the strip with its ends at the extremes and gamma between them, then samples each marker
  // at y 5.
  const wxImage img = pldtest::Render(260, 8, [t](wxDC& dc) { t->Draw(dc, 260, 8); });
  auto fill = [&](int position) {
    const int x = t->MarkerX(position, 260);
    return wxColour(img.GetRed(x, 5), img.GetGreen(x, 5), img.GetBlue(x, 5));
  };
  // Position 255 maps to x 258 of a strip whose pixels run 0..259.
  EXPECT_EQ(t->MarkerX(255, 260), 258);
  EXPECT_EQ(fill(0), *wxBLACK);
  EXPECT_EQ(fill(255), *wxWHITE);
  // The gamma marker is drawn mid grey.
  EXPECT_EQ(fill(t->gammaPos), wxColour(127, 127, 127));
}

// ---- stripes ----

TEST_F(MinMaxCtrl, StripeShowsTheIntervalFlatOrAsARamp) {
  // Flat stripe: positions outside minPos..maxPos take black and those inside take white, both
  // ends included, as 63/64 and 191/192 show.
  pld::GradStripe flat(host, false, *wxBLACK, *wxBLACK, *wxWHITE, 256, 1.0);
  flat.minPos = 64;
  flat.maxPos = 191;
  const wxImage f = pldtest::Render(256, 6, [&](wxDC& dc) { flat.Draw(dc, 256, 6); });
  for (int x : {0, 63, 192, 255}) EXPECT_EQ(f.GetRed(x, 3), 0) << x;
  for (int x : {64, 128, 191}) EXPECT_EQ(f.GetRed(x, 3), 255) << x;

  // Ramp stripe with its positions left as constructed: red rises from 0 toward white across the
  // width.
  pld::GradStripe ramp(host, true, *wxBLACK, *wxWHITE, *wxWHITE, 256, 1.0);
  const wxImage r = pldtest::Render(256, 6, [&](wxDC& dc) { ramp.Draw(dc, 256, 6); });
  EXPECT_EQ(r.GetRed(1, 3), 0);
  EXPECT_EQ(r.GetRed(128, 3), 127);  // 255 * 127/256, rounded
  EXPECT_EQ(r.GetRed(255, 3), 253);
  // Inverted: the ramp is mirrored, white beyond the maximum now lies on the left.
  ramp.minPos = 191;
  ramp.maxPos = 64;
  const wxImage m = pldtest::Render(256, 6, [&](wxDC& dc) { ramp.Draw(dc, 256, 6); });
  EXPECT_EQ(m.GetRed(10, 3), 255);
  EXPECT_EQ(m.GetRed(250, 3), 0);
  // Inside the inverted interval the ramp falls from left to right.
  EXPECT_GT(m.GetRed(80, 3), m.GetRed(170, 3));
}

}  // namespace
