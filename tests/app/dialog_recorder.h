#pragma once
// Answers every modal dialog at once instead of showing it, and remembers what it asked.
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <functional>
#include <string>
#include <vector>

namespace apptest {

class DialogRecorder : public wxModalDialogHook {
 public:
  struct Shown {
    std::string title;
    std::string message;  // of message boxes
  };
  DialogRecorder() { Register(); }

  std::vector<Shown> shown;
  // Looks at a dialog before it is answered; returns the answer (wxID_OK by default).
  std::function<int(wxDialog*)> inspect;

  bool Saw(const std::string& messagePart) const {
    for (const Shown& s : shown)
      if (s.message.find(messagePart) != std::string::npos) return true;
    return false;
  }

 protected:
  int Enter(wxDialog* dialog) override {
    Shown s{std::string(dialog->GetTitle().utf8_str()), {}};
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) s.message = std::string(box->GetMessage().utf8_str());
    shown.push_back(s);
    return inspect ? inspect(dialog) : wxID_OK;
  }
};

}  // namespace apptest
