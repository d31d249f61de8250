#pragma once
// Helpers of the mapping and controls tests: recorders for the report and busy seams, a plain
// frame that carries a module the way a viewer frame does, and driving of modal dialogs.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/testing.h>
#include <wx/toplevel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "busy_recorder.h"
#include "expect_dialog.h"
#include "test_files.h"
#include "mapping/mapping_events.h"
#include "model/report.h"
#include "base/extension_module.h"

namespace pldtest {

// Records every report while alive.
class ReportRecorder {
 public:
  ReportRecorder();
  ~ReportRecorder();
  std::vector<pld::ReportRecord> records;
  bool Has(pld::Severity severity, const std::string& text) const;

 private:
  pld::ReportSink m_previous;
};

// A frame with its own menu id counter (6038, as a viewer frame starts) that carries one module
// on its handler stack and counts the mapping events that reach it.
class ModuleFrame : public wxFrame {
 public:
  ModuleFrame();
  ~ModuleFrame() override;
  // Builds the module's menu from the counter, appends it as "&Mapping" and pushes the module.
  void AddModule(pld::pld_ExtensionModule* module);
  // Sends a menu command the way the menu does, through the frame's handler stack.
  void Command(int id);
  // Asks the handlers for the check marks of the module's menu.
  void UpdateMenu();
  bool IsChecked(int id) const { return GetMenuBar()->IsChecked(id); }

  int nextMenuId = 6038;
  int finalEvents = 0;
  int previewEvents = 0;
  int commandEvents = 0;
  wxMenu* moduleMenu = nullptr;

 private:
  pld::pld_ExtensionModule* m_module = nullptr;
};

// Runs fn on the first shown modal dialog of type D once the modal loop is running (a real
// ShowModal, not a test hook). Gives up after about timeoutMs.
template <class D>
void WhenModal(std::function<void(D*)> fn, long timeoutMs = 5000);
void WhenModalDialog(std::function<bool(wxDialog*)> tryRun, long timeoutMs);

template <class D>
void WhenModal(std::function<void(D*)> fn, long timeoutMs) {
  WhenModalDialog(
      [fn](wxDialog* dlg) {
        D* d = dynamic_cast<D*>(dlg);
        if (!d) return false;
        fn(d);
        return true;
      },
      timeoutMs);
}

// A message box seen through wxTEST_DIALOG; answered with OK.
struct SeenMessage {
  wxString message, caption;
  long style = 0;
  int count = 0;
};
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
 public:
  explicit ExpectMessage(SeenMessage* seen) : m_seen(seen) {}

 protected:
  int OnInvoked(wxMessageDialog* dlg) const override {
    m_seen->message = dlg->GetMessage();
    m_seen->caption = dlg->GetCaption();
    m_seen->style = dlg->GetMessageDialogStyle();
    ++m_seen->count;
    return wxID_OK;
  }

 private:
  SeenMessage* m_seen;
};

// Ends a dialog shown through a test hook the way its OK button does; the hook then returns
// the dialog's return code (wxID_CANCEL when OK was refused).
int PressOkUnderHook(wxDialog* dlg);

// Presses a dialog's button the way a click does.
void Press(wxWindow* dialog, int buttonId);

// Runs the range command of a module over real values and enters lo and hi in its dialog.
void EnterRealRange(ModuleFrame* frame, int commandId, const wxString& lo, const wxString& hi);

// Runs a levels or threshold command and presses OK without an edit. True when the dialog
// closed with OK and showed no message.
template <class Dialog>
bool UneditedOkCloses(ModuleFrame* frame, int commandId) {
  SeenMessage seen;
  int rc = 0;
  wxTEST_DIALOG(frame->Command(commandId),
                ExpectDialog<Dialog>([&](Dialog* dlg) { return rc = PressOkUnderHook(dlg); }),
                ExpectMessage(&seen).Optional());
  EXPECT_EQ(seen.count, 0) << seen.message;
  return rc == wxID_OK && seen.count == 0;
}

}  // namespace pldtest
