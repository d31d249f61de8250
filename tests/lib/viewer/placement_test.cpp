/*
 * Checks pld_RectInside and pld_RectClearOf against a work area whose origin is offset from the
 * screen's.
 */
#include "viewer/placement.h"

#include <gtest/gtest.h>

namespace pldtest {
namespace {

// A work area that does not start at the screen's origin, as with a panel on the left and top.
const wxRect kArea(50, 30, 800, 600);

// kArea ends at x 850 and y 630. So {800, 620, 200, 100} moves to x 850 − 200 = 650 and y 630 −
// 100 = 530. A height of 900 shrinks to the area's 600 and starts at its top, 30.
TEST(Placement, RectInsideMovesOnlyAsFarAsNeededAndShrinksWhatIsTooLarge) {
  const struct {
    const char* what;
    wxRect in, out;
  } cases[] = {
      {"inside stays", {100, 100, 200, 100}, {100, 100, 200, 100}},
      {"touching the far corner stays", {650, 530, 200, 100}, {650, 530, 200, 100}},
      {"below the bottom", {100, 600, 200, 100}, {100, 530, 200, 100}},
      {"past the right edge and the bottom", {800, 620, 200, 100}, {650, 530, 200, 100}},
      {"above and left of the area", {0, 0, 200, 100}, {50, 30, 200, 100}},
      {"higher than the area", {100, 100, 200, 900}, {100, 30, 200, 600}},
      {"larger both ways", {-500, -500, 2000, 2000}, {50, 30, 800, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pld::pld_RectInside(c.in, kArea), c.out);
  }
}

// The dialog is centred horizontally on the anchor: below an anchor centred at x 300 it lands at x
// 150, y 180. With 180 px below and 170 above, a 200-high dialog fits on neither side, so it is
// centred in the area at (300, 230).
TEST(Placement, RectClearOfGoesBelowThenAboveThenIntoTheMiddle) {
  const wxSize dialog(300, 200);
  const struct {
    const char* what;
    wxRect anchor, out;
  } cases[] = {
      {"room below", {50, 30, 500, 150}, {150, 180, 300, 200}},
      {"room only above", {200, 450, 400, 150}, {250, 250, 300, 200}},
      {"no room either side: centred", {50, 200, 800, 250}, {300, 230, 300, 200}},
      {"anchor at the right edge: kept inside", {700, 30, 150, 100}, {550, 130, 300, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const wxRect r = pld::pld_RectClearOf(dialog, c.anchor, kArea);
    EXPECT_EQ(r, c.out);
    EXPECT_TRUE(kArea.Contains(r));
  }
}

}  // namespace
}  // namespace pldtest
