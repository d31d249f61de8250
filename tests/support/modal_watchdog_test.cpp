#include "modal_watchdog.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Runs show under a watchdog of its own with a short deadline (the test main's stays in place)
// and returns the failures it reported.
template <class Show>
std::vector<std::string> FailuresOf(Show show) {
  testing::TestPartResultArray results;
  {
    const testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    const pldtest::ModalWatchdog watchdog(milliseconds(300));
    show();
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i) messages.push_back(results.GetTestPartResult(i).message());
  return messages;
}

TEST(ModalWatchdog, DialogsLeftOpenFailTheTestByNameAndAreClosedInnermostFirst) {
  auto box = FailuresOf([] { wxMessageBox("Nobody answers this", "Left open", wxYES_NO); });
  ASSERT_EQ(box.size(), 1u);
  EXPECT_THAT(box[0], testing::HasSubstr("a modal wxMessageDialog \"Left open\" saying \"Nobody answers this\""));
  EXPECT_THAT(box[0], testing::HasSubstr("; closed"));

  auto nested = FailuresOf([] {
    wxDialog outer(nullptr, wxID_ANY, "Outer");
    outer.CallAfter([] { wxMessageBox("Inside a dialog", "Inner"); });
    EXPECT_EQ(outer.ShowModal(), wxID_CANCEL);
  });
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_THAT(nested[0], testing::HasSubstr("wxMessageDialog \"Inner\""));
  EXPECT_THAT(nested[1], testing::HasSubstr("wxDialog \"Outer\""));
}

TEST(ModalWatchdog, DialogClosedBeforeTheDeadlineIsLeftAlone) {
  const auto failures = FailuresOf([] {
    wxDialog dialog(nullptr, wxID_ANY, "Closed in time");
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) { dialog.EndModal(wxID_OK); });
    closer.StartOnce(100);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  });
  EXPECT_TRUE(failures.empty());
}

// Run by the suite with PLD_TEST_MODAL_SECONDS=1 (tests/CMakeLists.txt), and expected to fail
// within seconds: the test main's watchdog itself, with its deadline taken from the environment.
TEST(ModalWatchdog, DISABLED_LeftOpenMessageBox) { wxMessageBox("Nobody answers this", "Left open by a test"); }

}  // namespace
