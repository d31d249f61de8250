/*
 * Provides the shared test scaffolding for the mapping module tests. A global gtest environment
 * turns every wx assertion into a recorded test failure. ReportRecorder replaces the report sink
 * for its lifetime and collects records. ModuleFrame hosts an extension module: it appends the
 * module's menu, pushes the module as the frame's first event handler and counts mapping events.
 * WhenModalDialog, Press and PressOkUnderHook drive modal dialogs from queued idle calls, and
 * EnterRealRange combines them to fill in the float range dialog.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/debug.h>
#include <wx/filename.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "controls/dlg_set_range.h"
#include "gui_test.h"
#include "mapping_test_support.h"
#include "wdr/set_range_wdr.h"

namespace pldtest {

namespace {

// A toolkit assertion in these tests is a test failure, never a blocking dialog.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  // ADD_FAILURE is non-fatal, so the test goes on after a toolkit assertion and reports every one
  // it meets.
  ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond << " " << msg;
}

class AssertEnvironment : public ::testing::Environment {
 public:
  // Runs once before the first test, so the handler covers every test in the binary.
  void SetUp() override { wxSetAssertHandler(FailOnAssert); }
};

// The registration runs during static initialisation; gtest takes ownership of the environment
// object.
[[maybe_unused]] ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new AssertEnvironment);

}  // namespace

ReportRecorder::ReportRecorder() {
  // The previous sink is kept so the destructor can put it back. Nested recorders therefore unwind
  // in reverse order of construction.
  m_previous = pld::SetReportSink([this](const pld::ReportRecord& r) { records.push_back(r); });
}
ReportRecorder::~ReportRecorder() { pld::SetReportSink(m_previous); }

// Both severity and full text must match exactly; a record whose text only contains the wanted
// text does not count.
bool ReportRecorder::Has(pld::Severity severity, const std::string& text) const {
  for (const auto& r : records)
    if (r.severity == severity && r.text == text) return true;
  return false;
}

ModuleFrame::ModuleFrame() : wxFrame(nullptr, wxID_ANY, "module test", wxPoint(50, 50), wxSize(300, 200)) {
  SetMenuBar(new wxMenuBar);
  // Each mapping-changed event counts once, either as final or as preview, depending on IsFinal.
  Bind(pld::pld_EVT_MAPPING_CHANGED,
       [this](pld::pld_MappingEvent& e) { ++(e.IsFinal() ? finalEvents : previewEvents); });
  // Counts command events separately from mapping-changed events, so tests can check that a menu
  // command produced both kinds.
  Bind(pld::pld_EVT_MAPPING_COMMAND, [this](pld::pld_MappingCommandEvent&) { ++commandEvents; });
}

ModuleFrame::~ModuleFrame() {
  // Pops only when AddModule pushed a module; the true argument deletes the popped handler, so the
  // frame owns the module after AddModule.
  if (m_module) PopEventHandler(true);  // as a viewer frame does before its menus go
}

void ModuleFrame::AddModule(pld::pld_ExtensionModule* module) {
  m_module = module;
  // Tests read nextMenuId afterwards to see how many ids the module's menu took.
  moduleMenu = module->CreateMenu(nextMenuId);
  GetMenuBar()->Append(moduleMenu, "&Mapping");
  // Pushed after the menu exists, so the module sees menu and update-UI events before the frame
  // does.
  PushEventHandler(module);
}

void ModuleFrame::Command(int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(this);
  // ProcessWindowEvent starts at the pushed module, so a command reaches the module as a real menu
  // selection would.
  ProcessWindowEvent(event);
}

// Passing the frame's top handler, which is the module, lets the module's update-UI handlers set
// check and enable states.
void ModuleFrame::UpdateMenu() { moduleMenu->UpdateUI(GetEventHandler()); }

// Polls through queued idle calls until tryRun accepts a shown modal dialog or timeoutMs elapses.
// It must be called before the code that opens the dialog, because the checks run from the event
// loop that the modal dialog itself runs.
void WhenModalDialog(std::function<bool(wxDialog*)> tryRun, long timeoutMs) {
  auto started = std::make_shared<wxStopWatch>();
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [tryRun, timeoutMs, started, attempt]() {
    for (wxWindow* w : wxTopLevelWindows) {
      wxDialog* dlg = dynamic_cast<wxDialog*>(w);
      if (dlg && dlg->IsModal() && dlg->IsShown() && tryRun(dlg)) {
        *attempt = nullptr;  // breaks the cycle
        return;
      }
    }
    // The timeout is checked only after a full scan, so a dialog that appears just before the
    // deadline is still used.
    if (started->Time() > timeoutMs) {
      ADD_FAILURE() << "no matching modal dialog appeared";
      *attempt = nullptr;
      return;
    }
    // The short sleep keeps the retry loop from spinning at full speed while the dialog is still
    // being created.
    wxMilliSleep(2);
    // CallAfter queues a copy of the current function; the retry runs on a later pass of the event
    // loop.
    wxTheApp->CallAfter(*attempt);
  };
  wxTheApp->CallAfter(*attempt);
}

void Press(wxWindow* dialog, int buttonId) {
  wxWindow* button = dialog->FindWindow(buttonId);
  wxCommandEvent click(wxEVT_BUTTON, buttonId);
  // If no child window has the id, the click goes to the dialog itself, so the dialog's own
  // handler for that id still runs.
  click.SetEventObject(button ? button : dialog);
  (button ? button : dialog)->GetEventHandler()->ProcessEvent(click);
}

int PressOkUnderHook(wxDialog* dlg) {
  // The return code is reset first, so wxID_OK afterwards shows that the OK handler accepted the
  // input. Anything else, such as failed validation, is reported as cancel.
  dlg->SetReturnCode(0);
  Press(dlg, wxID_OK);
  return dlg->GetReturnCode() == wxID_OK ? wxID_OK : wxID_CANCEL;
}

void EnterRealRange(ModuleFrame* frame, int commandId, const wxString& lo, const wxString& hi) {
  // rc stays 0 if the dialog never appears or the callback never runs, so the expectation below
  // then fails.
  int rc = 0;
  wxTEST_DIALOG(frame->Command(commandId), ExpectDialog<pld::SetFloatRangeDlg>([&](pld::SetFloatRangeDlg* dlg) {
                  dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RANGE_MIN_VALUE))->SetValue(lo);
                  dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RANGE_MAX_VALUE))->SetValue(hi);
                  return rc = PressOkUnderHook(dlg);
                }));
  EXPECT_EQ(rc, wxID_OK);
}

}  // namespace pldtest
