#pragma once
// Fails the running test when a modal dialog or message box stays open longer than a deadline, and
// closes it: a test fault that brings one up unexpectedly would otherwise wait for input that never
// comes and hang the whole test binary.
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <chrono>
#include <vector>

namespace pldtest {

class ModalWatchdog : public wxModalDialogHook {
 public:
  explicit ModalWatchdog(std::chrono::milliseconds deadline);
  ~ModalWatchdog() override;
  ModalWatchdog(const ModalWatchdog&) = delete;
  ModalWatchdog& operator=(const ModalWatchdog&) = delete;

  // The test main's deadline: PLD_TEST_MODAL_SECONDS when set to a positive number, else 60 s,
  // generous for slow machines under the sanitizers.
  static std::chrono::milliseconds DeadlineFromEnvironment();

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

 private:
  struct Open {
    wxDialog* dialog;
    std::chrono::steady_clock::time_point since;
  };
  void Check();

  std::chrono::milliseconds deadline;
  std::vector<Open> open;  // innermost last
  wxTimer timer;
};

}  // namespace pldtest
