/*
 * Tests for pld::IntValidator and pld::RealValidator attached to a text field in a shown dialog.
 * It covers the messages of Validate, the text written by TransferToWindow, and what
 * TransferFromWindow parses and stores. Each test gets a fresh dialog and field from SetUp, and
 * TearDown destroys them. ValidateText installs a validator, sets the text and runs Validate with
 * any message box answered automatically. It checks that a box appears exactly when validation
 * fails and carries the expected caption and style, then returns the box's text for the test to
 * compare.
 */
#include "controls/validators.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>

#include "../mapping/mapping_test_support.h"
#include "gui_test.h"

namespace {

using pld::IntValidator;
using pld::RealValidator;
using pldtest::ExpectMessage;
using pldtest::SeenMessage;

class Validators : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = new wxDialog(nullptr, wxID_ANY, "validators");
    field = new wxTextCtrl(dialog, wxID_ANY);
    dialog->Show();
  }
  void TearDown() override {
    dialog->Destroy();
    pldtest::DestroyAllTopLevels();
  }
  // Validates text; returns the message box's text ("" when none was shown).
  wxString ValidateText(const wxValidator& v, const wxString& text, bool* passed = nullptr) {
    // SetValidator stores a clone of v, so later calls go through GetValidator() and never through
    // v itself.
    field->SetValidator(v);
    // ChangeValue sets the text without sending a text event, so only Validate reacts to it.
    field->ChangeValue(text);
    SeenMessage seen;
    bool ok = false;
    // Optional() lets the call finish whether or not a box appears; the expectation records any
    // box it answers into seen.
    wxTEST_DIALOG(ok = field->GetValidator()->Validate(dialog), ExpectMessage(&seen).Optional());
    if (passed) *passed = ok;
    // The check compares "no box" with "passed", so it catches both a silent failure and a box on
    // success.
    EXPECT_EQ(ok, seen.count == 0) << "a failing validation shows exactly one box";
    if (seen.count) {
      EXPECT_EQ(seen.caption, "Validation conflict");
      EXPECT_TRUE(seen.style & wxICON_EXCLAMATION);
      EXPECT_TRUE(seen.style & wxOK);
    }
    return seen.message;
  }
  wxDialog* dialog = nullptr;
  wxTextCtrl* field = nullptr;
};

TEST_F(Validators, MessagesOfTheLimitChecks) {
  unsigned char u8 = 7;
  int i = 0;
  long l = 0;
  unsigned long long ull = 0;
  float f = 0;
  double d = 0;
  // make builds a fresh validator for each case, bound by reference to the locals above, so every
  // case starts from its own object.
  struct Case {
    const char* what;
    std::function<std::unique_ptr<wxValidator>()> make;
    const char* text;
    const char* message;  // "" when the text passes
  };
  // Integer texts are read as a long before the limits are checked. That is why an empty text and
  // a 20-digit number both say "long", even for unsigned char and unsigned long long. "1e40"
  // overflows float to inf. Limits print with six decimals unless that would hide the difference:
  // 0.1000001 and 0.1000004 would both show as 0.100000, so those values appear in a longer form.
  const Case cases[] = {
      {"u8 above", [&] { return std::make_unique<IntValidator<unsigned char>>(u8, 0, 255, false, true, true, "%d"); },
       "300", "The value 300 is out of range [0,255]"},
      {"u8 negative",
       [&] { return std::make_unique<IntValidator<unsigned char>>(u8, 0, 255, false, true, true, "%d"); }, "-5",
       "The value -5 is out of range [0,255]"},
      {"u8 at max", [&] { return std::make_unique<IntValidator<unsigned char>>(u8, 0, 255, false, true, true, "%d"); },
       "255", ""},
      {"u8 empty", [&] { return std::make_unique<IntValidator<unsigned char>>(u8, 0, 255, false, true, true, "%d"); },
       "", "The value '' cannot be converted to a long"},
      {"min only", [&] { return std::make_unique<IntValidator<int>>(i, 2, 100, false, true, false, "%d"); }, "1",
       "The value cannot be less than 2"},
      {"min only, at min", [&] { return std::make_unique<IntValidator<int>>(i, 2, 100, false, true, false, "%d"); },
       "2", ""},
      {"max only", [&] { return std::make_unique<IntValidator<int>>(i, 2, 100, false, false, true, "%d"); }, "101",
       "The value cannot be greater than 100"},
      {"long beyond 32 bits",
       [&] { return std::make_unique<IntValidator<long>>(l, -3000000000L, 3000000000L, false, true, true, "%d"); },
       "4000000000", "The value 4000000000 is out of range [-3000000000,3000000000]"},
      {"beyond long",
       [&] { return std::make_unique<IntValidator<unsigned long long>>(ull, 0, 10, false, true, true, "%d"); },
       "99999999999999999999", "The value '99999999999999999999' cannot be converted to a long"},
      {"checks off", [&] { return std::make_unique<IntValidator<int>>(i, "%d"); }, "", ""},
      {"float overflow", [&] { return std::make_unique<RealValidator<float>>(f, 0.f, 1.f, true, true, ""); }, "1e40",
       "The value inf is out of range [0.000000,1.000000]"},
      {"float at max", [&] { return std::make_unique<RealValidator<float>>(f, 0.f, 1.f, true, true, ""); }, "1", ""},
      {"float limits in six decimals",
       [&] { return std::make_unique<RealValidator<float>>(f, 9.602308e-05f, 0.9997911f, true, true, ""); }, "2",
       "The value 2.000000 is out of range [0.000096,0.999791]"},
      {"float that six decimals show like its limit",
       [&] { return std::make_unique<RealValidator<float>>(f, 0.1000004f, 1.f, true, true, ""); }, "0.1000001",
       "The value 0.1000001 is out of range [0.1000004,1.000000]"},
      {"double empty", [&] { return std::make_unique<RealValidator<double>>(d, 0.0, 1.0, true, true, ""); }, "",
       "The value '' cannot be converted to a double"},
      {"double below", [&] { return std::make_unique<RealValidator<double>>(d, 0.5, 1.0, true, false, ""); }, "0.25",
       "The value cannot be less than 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool passed = false;
    // The temporary from c.make() lives until the end of this statement, which outlasts
    // SetValidator taking its clone.
    EXPECT_EQ(ValidateText(*c.make(), c.text, &passed), c.message);
    // A case passes exactly when its expected message is the empty string.
    EXPECT_EQ(passed, *c.message == 0);
  }
  EXPECT_EQ(u8, 7);  // validation never stores
}

TEST_F(Validators, ToolkitFilterRefusesLettersWithOneBox) {
  int i = 0;
  bool passed = true;
  // The fourth constructor flag is set here, and "-1" fails with a non-empty message.
  const wxString message = ValidateText(IntValidator<int>(i, 0, 9, true, true, true, "%d"), "-1", &passed);
  EXPECT_FALSE(passed);  // noMinus: the filter itself refuses
  EXPECT_FALSE(message.empty());
}

TEST_F(Validators, FocusMovesToTheFieldAfterTheBox) {
  wxTextCtrl* other = new wxTextCtrl(dialog, wxID_ANY);
  // Focus starts on another control, so the test can show that focus moves to the failing field.
  other->SetFocus();
  EXPECT_TRUE(pldtest::PumpUntilIdle());
  int i = 0;
  field->SetValidator(IntValidator<int>(i, 0, 9, false, true, true, "%d"));
  field->ChangeValue("12");
  wxWindow* focusAtBox = nullptr;
  // The handler records which window has focus while the box is still open.
  wxTEST_DIALOG(field->GetValidator()->Validate(dialog), pldtest::ExpectDialog<wxMessageDialog>([&](wxMessageDialog*) {
                  focusAtBox = wxWindow::FindFocus();
                  return wxID_OK;
                }));
  EXPECT_NE(focusAtBox, field);
  // Focus must reach the field once the box closes, within the 1000 given to PumpUntil.
  EXPECT_TRUE(pldtest::PumpUntil([&] { return wxWindow::FindFocus() == field; }, 1000));
}

TEST_F(Validators, TransfersFormatAndConvert) {
  float f = 0.5f;
  double d = 0.5;
  long l = 5000000000L;
  unsigned char u8 = 200;
  struct Shown {
    const char* what;
    std::function<wxValidator*()> make;
    const char* text;
  };
  float tiny = 1e-7f;
  // "%f" would print 1e-7 as 0.000000, and "%d" would not fit 5000000000, yet the expected texts
  // show both values whole.
  const Shown shown[] = {
      {"float default format", [&] { return new RealValidator<float>(f, 0.f, 1.f, true, true, ""); }, "0.500000"},
      {"double default format", [&] { return new RealValidator<double>(d, ""); }, "0.5"},
      {"float that %f would lose", [&] { return new RealValidator<float>(tiny, ""); }, "1e-07"},
      {"long wider than %d", [&] { return new IntValidator<long>(l, "%d"); }, "5000000000"},
      {"8-bit", [&] { return new IntValidator<unsigned char>(u8, 0, 255, false, true, true, "%d"); }, "200"},
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.what);
    // v owns the created validator; the field works with its own clone.
    std::unique_ptr<wxValidator> v(s.make());
    field->SetValidator(*v);
    ASSERT_TRUE(field->GetValidator()->TransferToWindow());
    EXPECT_EQ(field->GetValue(), s.text);
  }

  // An unedited float field validates against limits equal to its value.
  float edge = 1e-7f;
  // The text written by TransferToWindow for 1e-7 must read back as exactly 1e-7, or it would fail
  // against a minimum equal to that value.
  bool passed = false;
  field->SetValidator(RealValidator<float>(edge, 1e-7f, 3e-7f, true, true, ""));
  field->GetValidator()->TransferToWindow();
  EXPECT_EQ(ValidateText(RealValidator<float>(edge, 1e-7f, 3e-7f, true, true, ""), field->GetValue(), &passed), "");
  EXPECT_TRUE(passed);

  struct Read {
    const char* text;
    bool ok;
    int value;  // of an int bound to 99 before
  };
  // A failing transfer may still store a leading number ("12abc" stores 12). Texts with no leading
  // number, or one too large, leave 99.
  for (const Read& r : {Read{"12abc", false, 12}, Read{"", false, 99}, Read{"abc", false, 99}, Read{"-42", true, -42},
                        Read{"99999999999999999999", false, 99}}) {
    SCOPED_TRACE(r.text);
    int i = 99;
    field->SetValidator(IntValidator<int>(i, "%d"));
    field->ChangeValue(r.text);
    EXPECT_EQ(field->GetValidator()->TransferFromWindow(), r.ok);
    EXPECT_EQ(i, r.value);
  }
  unsigned char narrow = 0;
  field->SetValidator(IntValidator<unsigned char>(narrow, 0, 255, false, true, true, "%d"));
  field->ChangeValue("300");
  // 300 does not fit unsigned char and is stored modulo 256: 300 - 256 = 44.
  EXPECT_TRUE(field->GetValidator()->TransferFromWindow());  // no limits on transfer
  EXPECT_EQ(narrow, 44);
  float big = 0;
  field->SetValidator(RealValidator<float>(big, ""));
  field->ChangeValue("1e40");
  // 1e40 is beyond float's range; the transfer still succeeds and stores infinity.
  EXPECT_TRUE(field->GetValidator()->TransferFromWindow());
  EXPECT_TRUE(std::isinf(big));
}

TEST_F(Validators, UnsignedLongTypesCannotTransfer) {
  unsigned long ul = 3;
  field->SetValidator(IntValidator<unsigned long>(ul, "%d"));
  field->ChangeValue("5");
  SeenMessage seen;
  bool ok = true;
  // For unsigned long, TransferFromWindow shows an error box, returns false and leaves ul at 3.
  wxTEST_DIALOG(ok = field->GetValidator()->TransferFromWindow(), ExpectMessage(&seen));
  EXPECT_FALSE(ok);
  EXPECT_EQ(seen.message,
            "IntValidator::GetIntValue: Only long, int, unsigned int, Gray8 and Gray16 types are supported.");
  EXPECT_EQ(ul, 3u);
}

}  // namespace
