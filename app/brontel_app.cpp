#include "brontel_app.h"

#include <wx/frame.h>
#include <wx/textctrl.h>

namespace brontel {

bool MyApp::OnInit() {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Pallidor", wxDefaultPosition, wxSize(900, 250));
  new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY);
  frame->Show();
  return true;
}

}  // namespace brontel
