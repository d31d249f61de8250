/*
 * Checks ImageIterator, which moves a current index through a browsing range [first, last] inside
 * an available range, with a step, direction, loop, oscillation, FPS and a file-name pattern.
 * Setters either clamp current into the range or throw qub::InternalException, and a refused call
 * leaves every field unchanged. A table drives PlayStep, Next, Previous and the two rewinds from
 * prepared states and checks the returned index, the changed flag and the direction. Further tests
 * cover steps near INT_MAX and turning the pattern into file names.
 */
#include "model/image_iterator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qub/exceptions.h>

#include <climits>
#include <functional>
#include <vector>

namespace {

using hyx::ImageIterator;

// Browsing range [first, last] over the same available range, at a given current index.
ImageIterator Make(int first, int last, int step, int current, bool loop = false, bool osc = false) {
  // Current is walked there with the default step of 1 before the step is set, so every Next moves
  // by exactly one index.
  ImageIterator it(first, last);
  while (it.GetCurrent() < current) it.Next();
  it.SetStep(step);
  it.SetLoop(loop);
  it.SetOscillation(osc);
  return it;
}

// Passes only when f throws qub::InternalException with exactly this text. If f returns normally,
// a failure is added; any other exception type propagates.
void ExpectRefused(const std::function<void()>& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const qub::InternalException& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

TEST(ImageIterator, ConstructedStateAndRefusal) {
  ImageIterator it(0, 0);
  EXPECT_EQ(it.GetAvailableFirst(), 0);
  EXPECT_EQ(it.GetAvailableLast(), 0);
  EXPECT_EQ(it.GetCurrent(), 0);
  EXPECT_EQ(it.GetStep(), 1);
  EXPECT_EQ(it.GetFPS(), 1);
  EXPECT_EQ(it.GetDirection(), 1);
  EXPECT_FALSE(it.GetLoop());
  EXPECT_FALSE(it.GetOscillation());
  EXPECT_EQ(it.GetNamePattern(), "imageXXX.tif");
  // On a single-index range without loop, PlayStep has nowhere to go, so current stays 0 and
  // nothing is marked changed.
  it.PlayStep();
  EXPECT_FALSE(it.IsChanged());

  ExpectRefused([] { ImageIterator(5, 2); }, "Last index can't be smaller than the first index.");
}

TEST(ImageIterator, CanvasSetupMakesTheWholeSequenceBrowsed) {
  ImageIterator it(0, 0);
  it.SetAvailableRange(0, 9);
  it.SetLast(9);
  EXPECT_EQ(it.GetAvailableFirst(), 0);
  EXPECT_EQ(it.GetAvailableLast(), 9);
  EXPECT_EQ(it.GetFirst(), 0);
  EXPECT_EQ(it.GetLast(), 9);
}

// Browsing [2, 8] with current 7. Narrowing the available range to [0, 4] trims last to 4 and
// keeps first at 2, which clamps current from 7 to 4 and marks it changed.
TEST(ImageIterator, NarrowingTheAvailableRangeTrimsBrowsingAndClamps) {
  ImageIterator it(0, 10);
  it.SetRange(2, 8);
  while (it.GetCurrent() < 7) it.Next();
  it.SetAvailableRange(0, 4);
  EXPECT_EQ(it.GetFirst(), 2);
  EXPECT_EQ(it.GetLast(), 4);
  EXPECT_EQ(it.GetCurrent(), 4);
  EXPECT_TRUE(it.IsChanged());
}

TEST(ImageIterator, FirstAndLastClampTheCurrentIndex) {
  ImageIterator it(0, 10);
  it.Next();  // current 1
  it.SetFirst(3);
  EXPECT_EQ(it.GetCurrent(), 3);
  EXPECT_TRUE(it.IsChanged());
  // Current 3 already lies inside [2, last], so it stays put. The changed flag reflects only this
  // latest call and drops back to false.
  it.SetFirst(2);
  EXPECT_EQ(it.GetCurrent(), 3);
  EXPECT_FALSE(it.IsChanged());
  it.SetLast(2);
  EXPECT_EQ(it.GetCurrent(), 2);
  EXPECT_TRUE(it.IsChanged());
}

// Every refusal leaves every field as it was.
TEST(ImageIterator, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(ImageIterator&)> call;
    const char* text;
  };
  const char* const lastFirst = "Last index can't be smaller than the first index.";
  const char* const index = "Incorrect index given.";
  const char* const step = "Incorrect step size given.";
  const char* const notAName = "The template name must be a file name: it may not contain '/' or '..'.";
  const std::vector<Case> cases = {
      {"available last below first", [](ImageIterator& i) { i.SetAvailableRange(4, 3); }, lastFirst},
      {"range below available", [](ImageIterator& i) { i.SetRange(-1, 5); }, index},
      {"range above available", [](ImageIterator& i) { i.SetRange(0, 11); }, index},
      {"first above last", [](ImageIterator& i) { i.SetFirst(12); }, index},
      {"first below available", [](ImageIterator& i) { i.SetFirst(-1); }, index},
      {"last below first", [](ImageIterator& i) { i.SetLast(1); }, index},
      {"last above available", [](ImageIterator& i) { i.SetLast(11); }, index},
      {"step 0", [](ImageIterator& i) { i.SetStep(0); }, step},
      {"step longer than range", [](ImageIterator& i) { i.SetStep(11); }, step},
      {"pattern with lower-case x", [](ImageIterator& i) { i.SetNamePattern("imagexxx.tif"); },
       "Missing the number-replacement character 'X'."},
      {"pattern leaving the folder", [](ImageIterator& i) { i.SetNamePattern("../../escXXX.tif"); }, notAName},
      {"pattern with a folder", [](ImageIterator& i) { i.SetNamePattern("sub/imageXXX.tif"); }, notAName},
      {"pattern with dots", [](ImageIterator& i) { i.SetNamePattern("..XXX.tif"); }, notAName},
      {"fps 0", [](ImageIterator& i) { i.SetFPS(0); }, "Incorrect FPS requested."},
  };
  // Each case starts from browsing [2, 10] with current 4 and the changed flag set, so a refusal
  // that reset or clamped anything would show up in the comparisons below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageIterator it(0, 10);
    it.SetRange(2, 10);
    it.Next();
    it.Next();  // current 4, changed
    const ImageIterator before = it;
    ExpectRefused([&] { c.call(it); }, c.text);
    EXPECT_EQ(it.GetAvailableFirst(), before.GetAvailableFirst());
    EXPECT_EQ(it.GetAvailableLast(), before.GetAvailableLast());
    EXPECT_EQ(it.GetFirst(), before.GetFirst());
    EXPECT_EQ(it.GetLast(), before.GetLast());
    EXPECT_EQ(it.GetStep(), before.GetStep());
    EXPECT_EQ(it.GetNamePattern(), before.GetNamePattern());
    EXPECT_EQ(it.GetCurrent(), before.GetCurrent());
    EXPECT_EQ(it.IsChanged(), before.IsChanged());
    EXPECT_EQ(it.GetFPS(), before.GetFPS());
  }
}

TEST(ImageIterator, AcceptedSettings) {
  ImageIterator it(0, 9);
  // Step 10 is accepted on the ten-index range [0, 9], whereas step 11 is refused on [0, 10] in
  // RefusalsChangeNothing.
  it.SetStep(10);
  EXPECT_EQ(it.GetStep(), 10);
  it.SetNamePattern("frame_XX_.png");
  EXPECT_EQ(it.GetNamePattern(), "frame_XX_.png");
  it.SetNamePattern(it.GetNamePattern());
  EXPECT_EQ(it.GetNamePattern(), "frame_XX_.png");
  it.SetFPS(25);
  EXPECT_EQ(it.GetFPS(), 25);
  ImageIterator copy(0, 0);
  // Copy assignment has to carry the pattern and the browsing range.
  copy = it;
  EXPECT_EQ(copy.GetNamePattern(), "frame_XX_.png");
  EXPECT_EQ(copy.GetLast(), 9);
}

enum class Op { Play, Next, Previous, RewindStart, RewindEnd };

// One row of the table: the start state, the direction set after Make, the operations applied in
// order, and the expected final index, changed flag and direction.
struct StepCase {
  const char* what;
  int first, last, step, current;
  bool loop, osc;
  int direction;
  std::vector<Op> ops;
  int wantCurrent;
  bool wantChanged;
  int wantDirection;
};

TEST(ImageIterator, SteppingTable) {
  using O = Op;
  // On a wrap, current lands at the same offset modulo step from the far end. For example, [0, 10]
  // with step 3 from 10 gives 10 % 3 = 1, so the index goes to 1, and RewindToEnd with step 4 from
  // 1 reaches 9 through 1, 5, 9. Oscillation only turns when loop is on. A single index flips the
  // direction without counting as a change.
  const std::vector<StepCase> cases = {
      {"loop wraps to start", 0, 9, 3, 9, true, false, 1, {O::Play}, 0, true, 1},
      {"oscillation turns", 0, 9, 3, 9, true, true, 1, {O::Play}, 6, true, -1},
      {"no loop stops at end", 0, 9, 3, 9, false, false, 1, {O::Play}, 9, false, 1},
      {"oscillation without loop stops", 0, 9, 3, 9, false, true, 1, {O::Play}, 9, false, 1},
      {"plain forward step", 0, 9, 3, 3, false, false, 1, {O::Play}, 6, true, 1},
      {"backward step", 0, 9, 2, 5, false, false, -1, {O::Play}, 3, true, -1},
      {"backward loop wraps to end keeping phase", 0, 10, 3, 1, true, false, -1, {O::Play}, 10, true, -1},
      {"backward oscillation turns", 0, 9, 3, 1, true, true, -1, {O::Play}, 4, true, 1},
      {"phase 0: 0 3 6 9 0", 0, 10, 3, 0, true, false, 1, {O::Play, O::Play, O::Play, O::Play}, 0, true, 1},
      {"phase 1: 1 4 7 10 1", 0, 10, 3, 1, true, false, 1, {O::Play, O::Play, O::Play, O::Play}, 1, true, 1},
      {"next wraps keeping phase", 0, 10, 3, 10, true, false, 1, {O::Next}, 1, true, 1},
      {"next ignores direction", 0, 10, 1, 4, false, false, -1, {O::Next}, 5, true, -1},
      {"next at end without loop", 0, 10, 3, 9, false, false, 1, {O::Next}, 9, false, 1},
      {"next wrap sets forward", 0, 9, 1, 9, true, true, -1, {O::Next}, 0, true, 1},
      {"previous wraps and turns back", 0, 9, 1, 0, true, false, 1, {O::Previous}, 9, true, -1},
      {"previous then play continues back", 0, 9, 1, 0, true, false, 1, {O::Previous, O::Play}, 8, true, -1},
      {"previous at start without loop", 0, 9, 1, 0, false, false, 1, {O::Previous}, 0, false, 1},
      {"single index with oscillation flips", 4, 4, 1, 4, true, true, 1, {O::Play}, 4, false, -1},
      {"single index flips back", 4, 4, 1, 4, true, true, 1, {O::Play, O::Play}, 4, false, 1},
      {"rewind to start keeps phase", 0, 10, 3, 7, false, false, -1, {O::RewindStart}, 1, true, 1},
      {"rewind to end keeps phase", 0, 10, 4, 1, false, false, 1, {O::RewindEnd}, 9, true, -1},
      {"rewind already there", 0, 10, 3, 2, false, false, 1, {O::RewindStart}, 2, false, 1},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImageIterator it = Make(c.first, c.last, c.step, c.current, c.loop, c.osc);
    ASSERT_EQ(it.GetCurrent(), c.current);
    // The direction is set after Make because Make leaves the default forward direction.
    it.SetDirection(c.direction);
    int returned = it.GetCurrent();
    for (Op op : c.ops) {
      switch (op) {
        case Op::Play:
          returned = it.PlayStep();
          break;
        case Op::Next:
          returned = it.Next();
          break;
        case Op::Previous:
          returned = it.Previous();
          break;
        case Op::RewindStart:
          it.RewindToStart();
          returned = it.GetCurrent();
          break;
        case Op::RewindEnd:
          it.RewindToEnd();
          returned = it.GetCurrent();
          break;
      }
    }
    EXPECT_EQ(it.GetCurrent(), c.wantCurrent);
    EXPECT_EQ(returned, c.wantCurrent);
    EXPECT_EQ(it.IsChanged(), c.wantChanged);
    EXPECT_EQ(it.GetDirection(), c.wantDirection);
  }
}

TEST(ImageIterator, StepNearIntMaxDoesNotOverflow) {
  // From INT_MAX - 2, a step of 3 would go past INT_MAX, so without loop the iterator must stay
  // put rather than overflow.
  ImageIterator it(INT_MAX - 2, INT_MAX);
  it.SetStep(3);
  it.PlayStep();
  EXPECT_EQ(it.GetCurrent(), INT_MAX - 2);
  EXPECT_FALSE(it.IsChanged());
  ImageIterator wide(INT_MIN, INT_MAX);
  wide.SetStep(INT_MAX);
  // Traced: INT_MIN + INT_MAX = -1, then -1 + INT_MAX = INT_MAX - 1.
  wide.PlayStep();
  wide.PlayStep();
  EXPECT_EQ(wide.GetCurrent(), INT_MAX - 1);
  // One more step would exceed INT_MAX, so the index stays and is not marked changed.
  wide.PlayStep();
  EXPECT_EQ(wide.GetCurrent(), INT_MAX - 1);
  EXPECT_FALSE(wide.IsChanged());
  wide.SetLoop(true);
  wide.PlayStep();  // wraps: INT_MAX - 1 - INT_MIN is a multiple of INT_MAX
  EXPECT_EQ(wide.GetCurrent(), INT_MIN);
}

}  // namespace

namespace {

TEST(ImageIterator, FileNameFromPattern) {
  struct Case {
    const char* pattern;
    int index;
    const char* name;
  };
  const Case cases[] = {
      {"imageXXX.tif", 7, "image007.tif"},
      {"aXbXX.tif", 7, "a7bXX.tif"},            // only the first run is replaced
      {"imageXXX.tif", 1234, "image1234.tif"},  // wider than its run: written whole
      {"X.ics", 0, "0.ics"},
      {"tXXXXXX_c1.ics", 42, "t000042_c1.ics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The range [0, 2000] lets Make walk up to index 1234.
    ImageIterator it = Make(0, 2000, 1, c.index);
    it.SetNamePattern(c.pattern);
    EXPECT_EQ(it.GetFileName(), c.name);
  }
}

// SetNamePattern accepts these patterns. The missing suffix after the run of X is refused only
// when GetFileName builds a name.
TEST(ImageIterator, FileNameNeedsASuffixAfterTheRun) {
  for (const char* pattern : {"frameXXX", "X", "abXX"}) {
    ImageIterator it(0, 3);
    it.SetNamePattern(pattern);
    ExpectRefused([&] { it.GetFileName(); }, "Missing suffix in the template name.");
  }
}

}  // namespace
