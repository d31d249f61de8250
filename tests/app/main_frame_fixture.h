#pragma once
// A main frame shown for each test, with every modal dialog answered and recorded.
#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "dialog_recorder.h"
#include "gui_test.h"
#include "main_frame.h"

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new brontel::MainFrame("Pallidor", wxID_ANY);
    frame->SetSize(900, 250);
    frame->Show();
  }
  void TearDown() override {
    pldtest::DestroyAllTopLevels();
    // The frame left its log chain as the active target; deleting the chain hands the error
    // filter back as the active target.
    delete wxLog::SetActiveTarget(nullptr);
    delete wxLog::SetActiveTarget(new wxLogStderr);
  }

  std::string LogText() const { return std::string(frame->GetLogText()->GetValue().utf8_str()); }
  bool Gone() const { return wxTopLevelWindows.Find(frame) == nullptr || frame->IsBeingDeleted(); }
  bool UpdateUI(wxWindow* from, int id, bool* checked = nullptr) {
    wxUpdateUIEvent ev(id);
    ev.SetEventObject(from);
    from->GetEventHandler()->ProcessEvent(ev);
    if (checked) *checked = ev.GetChecked();
    return ev.GetEnabled();
  }
  // Viewer frames on screen or hidden, leaving out those being destroyed.
  static std::vector<brontel::ViewerFrame*> Viewers() {
    std::vector<brontel::ViewerFrame*> found;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* v = dynamic_cast<brontel::ViewerFrame*>(w); v && !v->IsBeingDeleted()) found.push_back(v);
    return found;
  }
  void Command(wxWindow* from, int id) {
    wxCommandEvent ev(wxEVT_MENU, id);
    ev.SetEventObject(from);
    from->GetEventHandler()->ProcessEvent(ev);
  }

  apptest::DialogRecorder dialogs;
  brontel::MainFrame* frame = nullptr;
};
