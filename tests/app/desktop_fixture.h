#pragma once
// Tests that run the program on a display of their own with a window manager, driven by real
// clicks and keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gui_test.h"
#include "program_fixture.h"
#include "x_input.h"

namespace apptest {

class DesktopTest : public ::testing::Test {
 protected:
  // Backstops only: on a loaded machine the sanitizer build takes tens of seconds to bring up a
  // program or a window, or to answer a key, and a window manager starved of the processor more
  // than 90 s to map one. Short enough that a wait which fails says so within a test's 300 s.
  static constexpr long kWindowMs = 150000;
  static constexpr int kScreenWidth = 1366;

  void SetUp() override {
    ASSERT_TRUE(desktop.ok()) << desktop.error;
    ASSERT_TRUE(keys.ok()) << "no XTEST on " << desktop.name();
    box.display = desktop.name();
  }

  // Waits for cond. A wait that times out fails the test, saying what did not come.
  bool Await(const std::string& what, const std::function<bool()>& cond, long ms = kWindowMs) const {
    if (pldtest::PumpUntil(cond, ms)) return true;
    ADD_FAILURE() << "waited " << ms << " ms in vain for " << what << "; active: \"" << desktop.ActiveName() << "\"";
    return false;
  }

  ManagedDisplay desktop{kScreenWidth, 768};
  ProgramSandbox box;
  pldtest::XInput keys{desktop.name()};
};

}  // namespace apptest
