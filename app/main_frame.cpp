#include "main_frame.h"

#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdio>

#include "types/prior_log.h"
#include "wdr/about_wdr.h"

namespace brontel {

namespace {

// The log window's target; with BRONTEL_LOG_FILE set it also appends every record to that
// file, so that tests can read what the window shows.
class LogWindowTarget : public wxLogTextCtrl {
 public:
  explicit LogWindowTarget(wxTextCtrl* text) : wxLogTextCtrl(text) {
    wxString path;
    if (wxGetEnv("BRONTEL_LOG_FILE", &path) && !path.empty()) copy = std::fopen(path.fn_str(), "a");
  }
  ~LogWindowTarget() override {
    if (copy) std::fclose(copy);
  }

 protected:
  void DoLogText(const wxString& msg) override {
    wxLogTextCtrl::DoLogText(msg);
    if (copy) {
      std::fprintf(copy, "%s\n", static_cast<const char*>(msg.utf8_str()));
      std::fflush(copy);
    }
  }

 private:
  std::FILE* copy = nullptr;
};

// "Oct 23 2015" from the compiler's "Oct 23 2015" or "Oct  3 2015".
wxString BuildDate() {
  wxString date(__DATE__);
  date.Replace("  ", " ");
  return date;
}

}  // namespace

// clang-format off
// clang-format on

wxWindow* SenderFrame(const wxCommandEvent& event) {
  wxObject* object = event.GetEventObject();
  // dynamic_cast: the toolkit's cast macro converts the pointer before it checks the type.
  if (auto* menu = dynamic_cast<wxMenu*>(object)) {
    while (menu->GetParent()) menu = menu->GetParent();
    wxMenuBar* bar = menu->GetMenuBar();
    return bar ? bar->GetFrame() : nullptr;
  }
  if (auto* window = dynamic_cast<wxWindow*>(object)) return wxGetTopLevelParent(window);
  return nullptr;
}

MainFrame::MainFrame(const wxString& title, int id)
    : wxFrame(nullptr, id, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE) {
  Bind(wxEVT_MENU, &MainFrame::OnOpen, this, ID_OPEN);
  Bind(wxEVT_MENU, &MainFrame::OnReload, this, ID_RELOAD);
  Bind(wxEVT_MENU, &MainFrame::OnShowLog, this, ID_SHOW_LOG);
  Bind(wxEVT_MENU, &MainFrame::OnAbout, this, ID_ABOUT);
  Bind(wxEVT_MENU, &MainFrame::OnQuit, this, ID_QUIT);
  Bind(wxEVT_UPDATE_UI, &MainFrame::OnCloseChild, this, ID_VIEWER_GONE);
  Bind(wxEVT_UPDATE_UI, &MainFrame::OnUpdateUI, this, ID_SHOW_LOG);
  Bind(wxEVT_UPDATE_UI, &MainFrame::OnUpdateUI, this, ID_RELOAD);
  SetIcon(AppIcon());

  // Replacing the target flushes it first: records logged before (a failed channel) show now.
  delete wxLog::SetActiveTarget(new pld::PriorityLog(wxLOG_Error));

  logText =
      new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY);
  logTarget = new LogWindowTarget(logText);
  logChain = new wxLogChain(logTarget);  // becomes the active target, after the filter

  auto* bar = new wxMenuBar;
  bar->Append(CreateFileMenu(true), "&File");
  SetMenuBar(bar);

  CreateStatusBar(2);
  const int widths[2] = {-1, 60};
  SetStatusWidths(2, widths);
}

MainFrame::~MainFrame() {
  // The chain outlives this frame as the active target; it must not write into the text
  // control once that is gone.
  logChain->SetLog(nullptr);
  logTarget = nullptr;
}

wxMenu* MainFrame::CreateFileMenu(bool isMain) {
  auto* menu = new wxMenu;
  menu->Append(ID_OPEN, "&Open\tCtrl-O", "Open new image");
  menu->AppendSeparator();
  if (isMain)
    menu->Append(ID_RELOAD, "&Reload All\tCtrl-R", "Reload image data in all opened windows");
  else
    menu->Append(ID_RELOAD, "&Reload\tCtrl-R", "Reload image data");
  menu->AppendSeparator();
  menu->AppendCheckItem(ID_SHOW_LOG, "&Show log window\tCtrl-L", "Show/hide log window");
  menu->AppendSeparator();
  menu->Append(ID_ABOUT, "&About", "About application");
  menu->AppendSeparator();
  menu->Append(ID_QUIT, "&Quit\tCtrl-Q", "Quit application");
  return menu;
}

void MainFrame::AdoptViewer(wxFrame* frame, const wxString& firstFile) {
  viewers.emplace(frame, pld::WindowFiles{});
  if (wxMenuBar* bar = frame->GetMenuBar()) {
    bar->Insert(0, CreateFileMenu(false), "File");
  } else {
    bar = new wxMenuBar;
    bar->Append(CreateFileMenu(false), "File");
    frame->SetMenuBar(bar);
  }
  frame->SetTitle(wxFileName(firstFile).GetFullName());
}

void MainFrame::ShowLogWindow() {
  logShown = true;
  if (IsIconized()) Iconize(false);
  Show(true);
  Raise();
}

void MainFrame::OnOpen(wxCommandEvent& event) {
  // The dialog belongs to the viewer it was asked from: a window manager brings a dialog's owner
  // up with it, and the log window, which only receives the records, stays where it is.
  wxWindow* from = SenderFrame(event);
  const bool fromViewer = from && from != this && viewers.count(from) && !from->IsBeingDeleted();
  requested = pld::KeyboardOwner::Moment::LastInput();
  OpenWithDialog(wxArrayString(), fromViewer ? from : this);
}

void MainFrame::OnShowLog(wxCommandEvent&) {
  logShown = !logShown;
  if (viewers.empty() && !logShown) {
    Close(true);
    return;
  }
  Show(logShown);
}

void MainFrame::OnAbout(wxCommandEvent&) {
  wxDialog dialog(this, wxID_ANY, "About Pallidor", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  AboutDialogFunc(&dialog, true, true);
  if (auto* built = dynamic_cast<wxStaticText*>(dialog.FindWindow(ID_ABOUT_BUILT)))
    built->SetLabel("Built: " + BuildDate());
  dialog.Layout();
  dialog.Fit();
  dialog.Centre();
  dialog.ShowModal();
}

void MainFrame::OnQuit(wxCommandEvent&) { Close(true); }

void MainFrame::OnCloseChild(wxUpdateUIEvent& event) {
  if (IsBeingDeleted()) return;
  if (viewers.empty()) {
    wxLogError("The main application has not any child window!");
    return;
  }
  // A frame we never counted (or counted down already) changes nothing.
  if (viewers.erase(static_cast<const wxWindow*>(event.GetClientData())) == 0) return;
  if (viewers.empty() && !logShown) Close(true);
}

void MainFrame::OnUpdateUI(wxUpdateUIEvent& event) {
  const bool any = !viewers.empty();
  if (event.GetId() == ID_RELOAD) {
    event.Enable(any);
  } else if (event.GetId() == ID_SHOW_LOG) {
    event.Enable(any);
    event.Check(logShown);
  }
}

}  // namespace brontel
