#include "modal_watchdog.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace pldtest {

namespace {

std::string Describe(wxDialog* dialog) {
  std::string text = dialog->GetClassInfo() ? wxString(dialog->GetClassInfo()->GetClassName()).ToStdString() : "dialog";
  text += " \"" + dialog->GetTitle().ToStdString() + "\"";
  if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
    text += " saying \"" + box->GetMessage().ToStdString() + "\"";
  return text;
}

// A dialog of the toolkit's own (message box, colour chooser) runs its own loop, which only its
// response ends; the toolkit is in the process already, its headers are not part of the build.
void Close(wxDialog* dialog) {
  if (dialog->IsModal()) {
    dialog->EndModal(wxID_CANCEL);
    return;
  }
  using Respond = void (*)(void* gtkDialog, int response);
  static const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  const int kGtkResponseCancel = -6;
  if (respond && dialog->GetHandle()) respond(dialog->GetHandle(), kGtkResponseCancel);
}

}  // namespace

ModalWatchdog::ModalWatchdog(std::chrono::milliseconds deadline_) : deadline(deadline_) {
  timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Check(); });
  Register();
}

ModalWatchdog::~ModalWatchdog() { Unregister(); }

std::chrono::milliseconds ModalWatchdog::DeadlineFromEnvironment() {
  const char* text = std::getenv("PLD_TEST_MODAL_SECONDS");
  const double seconds = text ? std::atof(text) : 0;
  return std::chrono::milliseconds(seconds > 0 ? long(seconds * 1000) : 60000);
}

int ModalWatchdog::Enter(wxDialog* dialog) {
  open.push_back({dialog, std::chrono::steady_clock::now()});
  // Timers run inside the dialog's own loop as well.
  if (!timer.IsRunning()) timer.Start(100);
  return wxID_NONE;
}

void ModalWatchdog::Exit(wxDialog* dialog) {
  const auto it = std::find_if(open.rbegin(), open.rend(), [dialog](const Open& o) { return o.dialog == dialog; });
  if (it != open.rend()) open.erase(std::next(it).base());
  if (open.empty()) timer.Stop();
}

void ModalWatchdog::Check() {
  // Only the innermost loop can end; an outer dialog's turn comes on a later tick.
  if (open.empty()) return;
  const Open& o = open.back();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - o.since);
  if (waited < deadline) return;
  ADD_FAILURE() << "a modal " << Describe(o.dialog) << " was left open for " << waited.count() << " ms; closed";
  Close(o.dialog);
}

}  // namespace pldtest
