/*
 * Exercises the range dialogs behind GetLongRangeFromUser, GetFloatRangeFromUser and
 * GetRGBRangeFromUser through wxWidgets' modal-dialog test hook. Each test calls a getter, and a
 * handler catches the modal dialog, reads or fills its fields by control id, and returns a button
 * code. Afterwards the test checks the in/out lo and hi: they change only when OK is accepted. A
 * refusal raises exactly one message box, which ExpectMessage captures, while the dialog stays up.
 * Later tests pump events until the dialog is on screen to measure field widths, and send real
 * keys to check Enter and Escape.
 */
#include "controls/dlg_set_range.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <climits>
#include <limits>

#include "../mapping/mapping_test_support.h"
#include "wdr/set_range_wdr.h"
#include "dialog_fit.h"
#include "gui_test.h"

namespace {

using pld::SetFloatRangeDlg;
using pld::SetLongRangeDlg;
using pldtest::ExpectDialog;
using pldtest::ExpectMessage;
using pldtest::SeenMessage;

// Reads a control's text by id: a text field's value, any other window's label (the limit texts),
// or "<missing>" when no window has that id. A wrong id therefore shows up as a failed comparison.
wxString Text(wxWindow* dlg, int id) {
  wxWindow* w = dlg->FindWindow(id);
  if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return t->GetValue();
  return w ? w->GetLabel() : "<missing>";
}
// Sets a text field as typing would leave it. ChangeValue, unlike SetValue, sends no text event,
// so only the values the dialog reads at OK matter.
void Type(wxWindow* dlg, int id, const wxString& text) {
  dynamic_cast<wxTextCtrl*>(dlg->FindWindow(id))->ChangeValue(text);
}

TEST(RangeDialog, LongRangeAcceptedWithinLimits) {
  long lo = 10, hi = 20;
  bool ok = false;
  // The limits -5 .. 3000000000 go past the 32-bit range, so the long fields must carry values
  // beyond INT_MAX.
  wxTEST_DIALOG(ok = pld::GetLongRangeFromUser(nullptr, -5, 3000000000L, lo, hi),
                ExpectDialog<SetLongRangeDlg>([](SetLongRangeDlg* dlg) {
                  dlg->TransferDataToWindow();  // what showing the dialog does
                  EXPECT_EQ(dlg->GetTitle(), "Set Range");
                  EXPECT_EQ(Text(dlg, pld::ID_RANGE_MIN_LIMIT), "-5");
                  EXPECT_EQ(Text(dlg, pld::ID_RANGE_MAX_LIMIT), "3000000000");
                  EXPECT_EQ(Text(dlg, pld::ID_RANGE_MIN_VALUE), "10");
                  EXPECT_EQ(Text(dlg, pld::ID_RANGE_MAX_VALUE), "20");
                  // The minimum is set to exactly the lower limit and the maximum to one below the
                  // upper limit. This shows the limits are inclusive.
                  Type(dlg, pld::ID_RANGE_MIN_VALUE, "-5");
                  Type(dlg, pld::ID_RANGE_MAX_VALUE, "2999999999");
                  return pldtest::PressOkUnderHook(dlg);
                }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 2999999999L);
}

TEST(RangeDialog, RefusalsKeepTheDialogOpenAndTheValues) {
  struct Case {
    const char* what;
    const char *min, *max;
    const char* message;
    const char* caption;
  };
  // Min must be strictly below max, so 7 and 7 fail just as 9 and 3 do, with caption "Message". A
  // value of 300 past 255, or the unparsable "-", instead gives a "Validation conflict" message.
  const Case cases[] = {
      {"equal", "7", "7", "Min value must be less than max value.", "Message"},
      {"inverted", "9", "3", "Min value must be less than max value.", "Message"},
      {"above the limit", "1", "300", "The value 300 is out of range [0,255]", "Validation conflict"},
      {"not a number", "1", "-", "The value '-' cannot be converted to a long", "Validation conflict"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long lo = 10, hi = 20;
    bool ok = true, stayedOpen = false;
    SeenMessage seen;
    wxTEST_DIALOG(ok = pld::GetLongRangeFromUser(nullptr, 0, 255, lo, hi),
                  ExpectDialog<SetLongRangeDlg>([&](SetLongRangeDlg* dlg) {
                    dlg->TransferDataToWindow();
                    Type(dlg, pld::ID_RANGE_MIN_VALUE, c.min);
                    Type(dlg, pld::ID_RANGE_MAX_VALUE, c.max);
                    const int rc = pldtest::PressOkUnderHook(dlg);
                    // The dialog counts as still open if it is shown after OK, or if pressing OK
                    // did not end it with wxID_OK.
                    stayedOpen = dlg->IsShown() || rc != wxID_OK;
                    return rc;
                  }),
                  ExpectMessage(&seen));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.message, c.message);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 20);
  }
  // Cancel after valid typed values 1 .. 2 must also return false and leave lo at 10.
  long lo = 10, hi = 20;
  bool ok = true;
  wxTEST_DIALOG(ok = pld::GetLongRangeFromUser(nullptr, 0, 255, lo, hi),
                ExpectDialog<SetLongRangeDlg>([](SetLongRangeDlg* dlg) {
                  Type(dlg, pld::ID_RANGE_MIN_VALUE, "1");
                  Type(dlg, pld::ID_RANGE_MAX_VALUE, "2");
                  return int(wxID_CANCEL);
                }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(lo, 10);
}

TEST(RangeDialog, FloatFieldsAndLimitsReadBackExactly) {
  float lo = 0.5f, hi = 1.5f;
  bool ok = false;
  wxTEST_DIALOG(ok = pld::GetFloatRangeFromUser(nullptr, 0.1f, 2.f, lo, hi),
                ExpectDialog<SetFloatRangeDlg>([](SetFloatRangeDlg* dlg) {
                  dlg->TransferDataToWindow();
                  // Floats appear with six decimals, so the limit 0.1f shows as "0.100000" and 2.f
                  // as "2.000000".
                  EXPECT_EQ(Text(dlg, pld::ID_RANGE_MIN_LIMIT), "0.100000");
                  EXPECT_EQ(Text(dlg, pld::ID_RANGE_MAX_LIMIT), "2.000000");
                  EXPECT_EQ(Text(dlg, pld::ID_RANGE_MIN_VALUE), "0.500000");
                  // Only the maximum is edited. The untouched minimum "0.500000" must read back as
                  // exactly 0.5f.
                  Type(dlg, pld::ID_RANGE_MAX_VALUE, "1.75");
                  return pldtest::PressOkUnderHook(dlg);
                }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(lo, 0.5f);
  EXPECT_EQ(hi, 1.75f);

  // Limits and values as the fields show them: six decimals where those read back, else the
  // shortest text that does, in exponent form where that is shorter. Accepted unedited, every
  // value comes back exactly: the largest floats, denormals, ends that six decimals round.
  const float big = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
  // lo and hi start equal to the limits, so each value field must show the same text as its limit.
  // For example, 3 times denorm_min shows as "4e-45", the shortest text that parses back to that
  // float.
  const struct {
    float lo, hi;
    const char *loText, *hiText;
  } exact[] = {{-big, big, "-3.4028235e+38", "3.4028235e+38"},
               {-tiny, 1.1754942e-38f, "-1e-45", "1.1754942e-38"},
               {tiny, 3 * tiny, "1e-45", "4e-45"},
               {9.602308e-05f, 0.9997911f, "9.602308e-05", "0.9997911"},
               {-32768.f, 1e8f, "-32768.000000", "1e+08"}};
  for (const auto& c : exact) {
    SCOPED_TRACE(c.hiText);
    lo = c.lo;
    hi = c.hi;
    // Accepting unedited must return exactly the limits. The shown text therefore has to parse
    // back to the same float, or OK would shift the value, possibly outside the limits.
    wxTEST_DIALOG(ok = pld::GetFloatRangeFromUser(nullptr, c.lo, c.hi, lo, hi),
                  ExpectDialog<SetFloatRangeDlg>([&](SetFloatRangeDlg* dlg) {
                    dlg->TransferDataToWindow();
                    EXPECT_EQ(Text(dlg, pld::ID_RANGE_MIN_LIMIT), c.loText);
                    EXPECT_EQ(Text(dlg, pld::ID_RANGE_MAX_LIMIT), c.hiText);
                    EXPECT_EQ(Text(dlg, pld::ID_RANGE_MIN_VALUE), c.loText);
                    EXPECT_EQ(Text(dlg, pld::ID_RANGE_MAX_VALUE), c.hiText);
                    return pldtest::PressOkUnderHook(dlg);
                  }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
  // Values from the table are left in lo and hi, so the test can show that the refused dialog
  // below does not change them.
  const float a = 9.602308e-05f, b = 0.9997911f;
  lo = a;
  hi = b;

  // Different texts, one float: an empty range is refused as equal values are.
  SeenMessage seen;
  wxTEST_DIALOG(ok = pld::GetFloatRangeFromUser(nullptr, 0.f, 2.f, lo, hi),
                ExpectDialog<SetFloatRangeDlg>([](SetFloatRangeDlg* dlg) {
                  // 1.00000001 and 1.00000002 both round to 1.0f. After parsing, min equals max,
                  // so OK is refused with the equal-values message.
                  Type(dlg, pld::ID_RANGE_MIN_VALUE, "1.00000001");
                  Type(dlg, pld::ID_RANGE_MAX_VALUE, "1.00000002");
                  return pldtest::PressOkUnderHook(dlg);
                }),
                ExpectMessage(&seen));
  EXPECT_FALSE(ok);
  EXPECT_EQ(seen.message, "Min value must be less than max value.");
  EXPECT_EQ(lo, a);
}

// The fields of a shown dialog: each shows its value whole at the field's (the toolkit's) font,
// and each field and limit text lies within the dialog.
void ExpectShownWhole(wxDialog* dlg, std::initializer_list<int> fields, std::initializer_list<int> limits) {
  // The dialog's client area as a rectangle at the origin, which each child's rect must lie
  // within.
  const wxRect client(dlg->GetClientSize());
  for (int id : fields) {
    auto* f = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(id));
    ASSERT_NE(f, nullptr) << id;
    // The width the control would need: GetSizeFromTextSize adds the control's own borders and
    // margins to the pixel width of its text.
    const int need = f->GetSizeFromTextSize(f->GetTextExtent(f->GetValue()).x).x;
    EXPECT_LE(need, f->GetSize().x) << "\"" << f->GetValue() << "\"";
    EXPECT_TRUE(client.Contains(f->GetRect())) << "\"" << f->GetValue() << "\"";
  }
  for (int id : limits) {
    wxWindow* t = dlg->FindWindow(id);
    // A limit is a static text, so its label's extent, measured from its position, must lie inside
    // the client area.
    const wxRect need(t->GetPosition(), t->GetTextExtent(t->GetLabel()));
    EXPECT_TRUE(client.Contains(need)) << "\"" << t->GetLabel() << "\"";
  }
}

// The longest values each range dialog shows: float ends with every digit that reads back
// (nine significant ones, an exponent), the largest floats, the ends of 32- and 64-bit integers,
// 16-bit RGB. Each dialog fits a small screen.
TEST(RangeDialog, FieldsAndLimitsShowTheirValuesWholeOnASmallScreen) {
  const float big = std::numeric_limits<float>::max();
  const struct {
    float lo, hi;
  } reals[] = {{-4.5644712f, 1234.5677f},
               {-1.17549435e-38f, 65504.f},
               {-3.0001234e+12f, -2.9999876e+12f},
               {-big, big},
               {-1.17549421e-38f, -1.00000005e-38f},
               {-1.17549421e-38f, -std::numeric_limits<float>::denorm_min()}};
  // A dialog of one range, once on screen; then cancelled.
  const auto expectSingleWhole = [](wxDialog* dlg) {
    // Measuring needs the real layout, so the handler waits until the dialog is on screen. It then
    // ends the dialog with Cancel, so every getter here returns false.
    ASSERT_TRUE(pldtest::PumpUntilOnScreen(dlg));
    ExpectShownWhole(dlg, {pld::ID_RANGE_MIN_VALUE, pld::ID_RANGE_MAX_VALUE},
                     {pld::ID_RANGE_MIN_LIMIT, pld::ID_RANGE_MAX_LIMIT});
    EXPECT_TRUE(pldtest::FitsSmallScreen(dlg));
    dlg->EndModal(wxID_CANCEL);
  };
  for (const auto& c : reals) {
    SCOPED_TRACE(c.lo);
    float lo = c.lo, hi = c.hi;
    pldtest::WhenModal<SetFloatRangeDlg>(expectSingleWhole);
    EXPECT_FALSE(pld::GetFloatRangeFromUser(nullptr, c.lo, c.hi, lo, hi));
  }
  // For each end, lo is -end - 1, the most negative value; its minus sign makes the longest text,
  // e.g. -2147483648 for 32 bits.
  for (const long end : {2147483647L, LONG_MAX}) {
    long lo = -end - 1, hi = end;
    pldtest::WhenModal<SetLongRangeDlg>(expectSingleWhole);
    // The same variables serve as limits and values. Cancel must leave lo at its most negative
    // value.
    EXPECT_FALSE(pld::GetLongRangeFromUser(nullptr, lo, hi, lo, hi));
    EXPECT_EQ(lo, -end - 1);
  }
  using RGB16 = qub::RGB_generic<unsigned short>;
  const RGB16 lower(0, 0, 0), upper(65535, 65535, 65535);
  RGB16 rlo = lower, rhi = upper;
  pldtest::WhenModal<pld::SetRGBRangeDlg<unsigned short>>([](pld::SetRGBRangeDlg<unsigned short>* dlg) {
    ASSERT_TRUE(pldtest::PumpUntilOnScreen(dlg));
    ExpectShownWhole(dlg,
                     {pld::ID_RED_MIN_VALUE, pld::ID_RED_MAX_VALUE, pld::ID_GREEN_MIN_VALUE, pld::ID_GREEN_MAX_VALUE,
                      pld::ID_BLUE_MIN_VALUE, pld::ID_BLUE_MAX_VALUE},
                     {pld::ID_RED_MAX_LIMIT, pld::ID_GREEN_MAX_LIMIT, pld::ID_BLUE_MAX_LIMIT});
    EXPECT_TRUE(pldtest::FitsSmallScreen(dlg));
    dlg->EndModal(wxID_CANCEL);
  });
  EXPECT_FALSE(pld::GetRGBRangeFromUser<unsigned short>(nullptr, lower, upper, rlo, rhi));
}

// Apply copies one channel's texts into the other two without any check. OK then validates each
// channel against its own limits; here green's are 0 .. 100.
TEST(RangeDialog, RgbApplyCopiesTextsAndOkChecksEachChannel) {
  using RGB8 = qub::RGB_generic<unsigned char>;
  const RGB8 lower(0, 0, 10), upper(255, 100, 255);
  RGB8 lo(1, 2, 11), hi(200, 90, 250);
  bool ok = true;
  SeenMessage seen;
  wxTEST_DIALOG(ok = pld::GetRGBRangeFromUser<unsigned char>(nullptr, lower, upper, lo, hi),
                ExpectDialog<pld::SetRGBRangeDlg<unsigned char>>([&](pld::SetRGBRangeDlg<unsigned char>* dlg) {
                  dlg->TransferDataToWindow();
                  EXPECT_EQ(Text(dlg, pld::ID_GREEN_MAX_LIMIT), "100");
                  EXPECT_EQ(Text(dlg, pld::ID_BLUE_MIN_VALUE), "11");
                  auto applyEnabled = [dlg](int id) {
                    // Apply's enabled state is refreshed by update-UI events, so they are run
                    // before each read.
                    dlg->UpdateWindowUI(wxUPDATE_UI_RECURSE);
                    return dlg->FindWindow(id)->IsEnabled();
                  };
                  // Red 1 .. 200 does not fit green's upper limit 100.
                  EXPECT_FALSE(applyEnabled(pld::ID_RED_APPLY));
                  // Green's Apply is checked the same way.
                  EXPECT_FALSE(applyEnabled(pld::ID_GREEN_APPLY));  // 2 lies below blue's lower limit 10
                  Type(dlg, pld::ID_GREEN_MIN_VALUE, "20");
                  EXPECT_TRUE(applyEnabled(pld::ID_GREEN_APPLY));
                  Type(dlg, pld::ID_GREEN_MIN_VALUE, "x");
                  // An unparsable minimum also disables Apply.
                  EXPECT_FALSE(applyEnabled(pld::ID_GREEN_APPLY));
                  // Applying is not checked: red's texts reach green, where OK refuses them.
                  pldtest::Press(dlg, pld::ID_RED_APPLY);
                  // Red's 1 and 200 now sit in green and in blue alike.
                  EXPECT_EQ(Text(dlg, pld::ID_GREEN_MIN_VALUE), "1");
                  EXPECT_EQ(Text(dlg, pld::ID_BLUE_MAX_VALUE), "200");
                  // OK fails on green's maximum 200, which is past 100. hi keeps its starting
                  // (200, 90, 250).
                  return pldtest::PressOkUnderHook(dlg);
                }),
                ExpectMessage(&seen));
  EXPECT_FALSE(ok);
  EXPECT_EQ(seen.message, "The value 200 is out of range [0,100]");
  EXPECT_EQ(hi, RGB8(200, 90, 250));
}

// Real keys with the keyboard in the maximum field: Enter, main or keypad, confirms the typed
// values; Escape cancels. An invalid value keeps the dialog open.
TEST(RangeDialog, EnterConfirmsAndEscapeCancels) {
  const struct {
    const char* key;
    const char* max;
    bool confirmed;
  } cases[] = {{"Return", "42", true}, {"KP_Enter", "42", true}, {"Escape", "42", false}, {"Return", "300", false}};
  for (const auto& c : cases) {
    for (bool real : {false, true}) {
      SCOPED_TRACE(std::string(c.key) + " " + c.max + (real ? " float" : " long"));
      const bool invalid = std::string(c.max) == "300";
      bool closed = false;
      const auto press = [&](wxDialog* dlg) {
        auto* field = static_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RANGE_MAX_VALUE));
        field->ChangeValue(c.max);
        bool pressed = false;
        if (invalid) {
          // The validator's message box is answered, and the dialog stays.
          SeenMessage seen;
          wxTEST_DIALOG(
              pressed = pldtest::PressKeyIn(field, c.key) && pldtest::PumpUntil([&] { return seen.count == 1; }),
              ExpectMessage(&seen));
        } else {
          pressed = pldtest::PressKeyIn(field, c.key);
        }
        ASSERT_TRUE(pressed);
        closed = pldtest::PumpUntil([&] { return !dlg->IsShown(); });
        // A dialog still shown is ended with Cancel, so the getter returns and the next case can
        // run.
        if (!closed) dlg->EndModal(wxID_CANCEL);
      };
      bool ok = false;
      if (real) {
        float lo = 10, hi = 20;
        pldtest::WhenModal<SetFloatRangeDlg>(press);
        ok = pld::GetFloatRangeFromUser(nullptr, 0, 255, lo, hi);
        // If accepted, hi becomes 42; if cancelled or refused, it stays 20.
        EXPECT_EQ(hi, ok ? 42.f : 20.f);
      } else {
        long lo = 10, hi = 20;
        pldtest::WhenModal<SetLongRangeDlg>(press);
        ok = pld::GetLongRangeFromUser(nullptr, 0, 255, lo, hi);
        EXPECT_EQ(hi, ok ? 42 : 20);
      }
      EXPECT_EQ(ok, c.confirmed);
      EXPECT_EQ(closed, !invalid);
    }
  }
}

}  // namespace
