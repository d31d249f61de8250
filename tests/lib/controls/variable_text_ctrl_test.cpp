/*
 * Tests for VariableTextCtrl<T>, a text field that reports parsed values to its host (values and
 * fieldIds) on Enter, focus loss and arrow keys, without writing its bound variable. Field builds
 * a field with id 20001, configures it with the variable, the range, a start at min and the step
 * count, then shows the variable's value. A field that was never configured reports nothing and
 * lets arrow keys through.
 */
#include "controls/variable_text_ctrl.h"

#include <gtest/gtest.h>

#include "../mapping/mapping_test_support.h"
#include "gui_test.h"
#include "levels_controls_test_support.h"

namespace {

using pld::VariableTextCtrl;
using pldtest::PressKey;
using pldtest::TypeAndEnter;

class ValueField : public ::testing::Test {
 protected:
  void SetUp() override { host = new pldtest::ControlHost; }
  void TearDown() override { pldtest::DestroyAllTopLevels(); }
  template <class T>
  VariableTextCtrl<T>* Field(T* var, T min, T max, int steps) {
    // The constructor gets the range too, but Configure is what binds the variable; without it the
    // field stays silent.
    auto* f = new VariableTextCtrl<T>(host, 20001, nullptr, min, max, min, steps);
    f->Configure(var, min, max, min, steps);
    f->ShowValue(*var);
    return f;
  }
  pldtest::ControlHost* host = nullptr;
};

TEST_F(ValueField, EnterReportsTheClampedValueOrFallsBackToTheVariable) {
  unsigned char var = 77;
  auto* f = Field<unsigned char>(&var, 0, 200, 201);
  struct Case {
    const char* text;
    double reported;
  };
  // "250" fits unsigned char and is clamped to the maximum 200. "300" and "-5" do not fit the
  // type, so the variable's 77 is reported, as for text that does not parse.
  const Case cases[] = {{"150", 150}, {"250", 200}, {"300", 77}, {"-5", 77}, {"abc", 77}, {"", 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host->Clear();
    TypeAndEnter(f, c.text);
    ASSERT_EQ(host->values.size(), 1u);
    EXPECT_EQ(host->values[0], c.reported);
    EXPECT_EQ(host->fieldIds[0], 20001);
  }
  EXPECT_EQ(var, 77);  // the field never writes its variable itself
}

TEST_F(ValueField, RealTextParsesOnlyInRealFields) {
  int i = 3;
  float r = 3;
  auto* fi = Field<int>(&i, -100, 100, 201);
  auto* fr = Field<float>(&r, -100.f, 100.f, 200);
  // An int field does not read "12.5" and reports its variable's 3; the float field reports 12.5.
  TypeAndEnter(fi, "12.5");
  TypeAndEnter(fr, "12.5");
  EXPECT_EQ(host->values, (std::vector<double>{3, 12.5}));
}

TEST_F(ValueField, UnmodifiedFieldReportsNothing) {
  unsigned char var = 10;
  auto* f = Field<unsigned char>(&var, 0, 255, 256);
  // Enter and focus loss without any edit report nothing.
  wxCommandEvent enter(wxEVT_TEXT_ENTER, f->GetId());
  f->GetEventHandler()->ProcessEvent(enter);
  wxFocusEvent lost(wxEVT_KILL_FOCUS, f->GetId());
  f->GetEventHandler()->ProcessEvent(lost);
  EXPECT_TRUE(host->values.empty());
  // After the program shows a value the field counts as unmodified again.
  TypeAndEnter(f, "20");
  // ShowValue clears the edited state, so the focus loss below adds no second report; the single
  // value comes from the Enter.
  f->ShowValue(20);
  f->GetEventHandler()->ProcessEvent(lost);
  EXPECT_EQ(host->values.size(), 1u);
}

TEST_F(ValueField, ArrowsStepWithinTheRangeWithoutWrapping) {
  unsigned short us = 0;
  // A range of 65536 values over 256 steps gives a step of 65536 / 256 = 256.
  auto* f = Field<unsigned short>(&us, 0, 65535, 256);
  ASSERT_EQ(f->GetStep(), 256);
  struct Case {
    const char* text;
    int key;
    bool reports;
    double value;
  };
  // 65500 + 256 is clamped to 65535, 100 - 256 is clamped to 0, and 1000 + 256 = 1256. At either
  // end the key is consumed but nothing is reported.
  const Case cases[] = {
      {"65500", WXK_UP, true, 65535}, {"100", WXK_DOWN, true, 0}, {"1000", WXK_UP, true, 1256},
      {"65535", WXK_UP, false, 0},    {"0", WXK_DOWN, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host->Clear();
    f->ChangeValue(c.text);
    EXPECT_TRUE(PressKey(f, c.key));  // consumed, also when nothing is reported
    ASSERT_EQ(host->values.size(), c.reports ? 1u : 0u);
    if (c.reports) {
      EXPECT_EQ(host->values[0], c.value);
    }
  }
  // Text that does not parse: the key moves the caret as usual.
  host->Clear();
  f->ChangeValue("x");
  EXPECT_FALSE(PressKey(f, WXK_UP));
  EXPECT_FALSE(PressKey(f, 'a'));
  EXPECT_TRUE(host->values.empty());
}

TEST_F(ValueField, GammaFieldStepsByATenth) {
  double g = 1.0;
  // With 99 steps over 0.1..10 the step is (10 - 0.1) / 99 = 0.1, so Up then Down give 1.1 and
  // 0.9.
  auto* f = new VariableTextCtrl<double>(host, 20002, nullptr, 0.1, 10.0, 1.0, 99);
  f->Configure(&g, 0.1, 10.0, 1.0, 99);
  f->ShowValue(g);
  EXPECT_EQ(f->GetValue(), "1");
  PressKey(f, WXK_UP);
  PressKey(f, WXK_DOWN);
  ASSERT_EQ(host->values.size(), 2u);
  EXPECT_NEAR(host->values[0], 1.1, 1e-12);
  EXPECT_NEAR(host->values[1], 0.9, 1e-12);
}

TEST_F(ValueField, StepAndPositionFollowTheRange) {
  struct Case {
    const char* what;
    unsigned short lo, hi;
    int steps;
    const char* text;
    int step, position;
  };
  // 4096 values / 256 steps = 16, and 1605 / 16 = 100.3, which gives position 100. A range of 151
  // values in 256 steps would give a fractional step, so it becomes 1.
  const Case cases[] = {
      {"one per value", 0, 255, 256, "40", 1, 40},
      {"12 bits in 256", 0, 4095, 256, "1605", 16, 100},
      {"16 bits in 256", 0, 65535, 256, "65535", 256, 255},
      {"fewer values than steps", 0, 150, 256, "150", 1, 150},  // never a zero step
      {"unparsable counts as min", 10, 265, 256, "?", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned short v = c.lo;
    auto* f = Field<unsigned short>(&v, c.lo, c.hi, c.steps);
    f->ChangeValue(c.text);
    EXPECT_EQ(f->GetStep(), c.step);
    EXPECT_EQ(f->GetPosition(), c.position);
  }
  // The whole int range has positions and steps, and nothing overflows.
  int i = 0;
  // 2^32 values / 256 steps = 16777216. At the int maximum the position is 255, and Up is consumed
  // with no report.
  auto* fi = Field<int>(&i, std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max(), 256);
  EXPECT_EQ(fi->GetStep(), 16777216);
  fi->ChangeValue("2147483647");
  EXPECT_EQ(fi->GetPosition(), 255);
  EXPECT_TRUE(PressKey(fi, WXK_UP));
  EXPECT_TRUE(host->values.empty());
}

TEST_F(ValueField, ShownRealsReadBackAsTheSameValue) {
  float r = 0;
  auto* f = Field<float>(&r, 0.f, 1.f, 256);
  f->ShowValue(0.5f);
  // The field shows 0.5 with two decimals, while 1/256 = 0.00390625 still reads back exactly.
  EXPECT_EQ(f->GetValue(), "0.50");
  const float fine = 1.f / 256;
  f->ShowValue(fine);
  float back = 0;
  ASSERT_TRUE(f->ParseText(back));
  EXPECT_EQ(back, fine);
  // A long text is shown whole, not cut at the typing limit.
  float big = 0;
  // 1.2345678e37 must read back unchanged, so its text is not cut short.
  auto* fb = Field<float>(&big, 0.f, 3e38f, 256);
  fb->ShowValue(1.2345678e37f);
  ASSERT_TRUE(fb->ParseText(back));
  EXPECT_EQ(back, 1.2345678e37f);
}

TEST_F(ValueField, UnconfiguredFieldReportsNothing) {
  auto* f = new VariableTextCtrl<int>(host, 20000, nullptr, 0, 10, 0, 11);
  TypeAndEnter(f, "5");
  f->ChangeValue("5");
  EXPECT_FALSE(PressKey(f, WXK_UP));
  EXPECT_TRUE(host->values.empty());
}

}  // namespace
