#include "brontel_app.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <clocale>

#include "arguments.h"
#include "ipc_channel.h"
#include "main_frame.h"

namespace brontel {

int MyApp::secondStartStatus = -1;

MyApp::MyApp() : startTimer(this) { Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OpenStartFiles(); }); }
MyApp::~MyApp() = default;

bool MyApp::OnInit() {
  std::setlocale(LC_NUMERIC, "C");
  // Titles of the log's message boxes; the application name, and with it the instance
  // identity, stays the program file's name.
  SetAppDisplayName("Pallidor");

  const wxString dir = ChannelDirectory();
  const wxString socketPath = ChannelSocketPath(dir);
  checker = std::make_unique<wxSingleInstanceChecker>();
  if (!checker->Create(InstanceName(), dir)) checker->CreateDefault();
  if (checker->IsAnotherRunning()) return HandOver(socketPath);

  // Only now: creating the server replaces whatever socket file is at that path.
  server = std::make_unique<MyServer>();
  if (!server->Create(socketPath)) {
    wxLogWarning("Failed to create an IPC service.");
    server.reset();
  }

  auto* frame = new MainFrame("Pallidor", wxID_ANY);
  frame->SetSize(900, 250);
  frame->Bind(wxEVT_SHOW, &MyApp::OnMainShown, this);
  frame->Show();
  SetTopWindow(frame);

  startFiles = AbsoluteArguments();
  // Under a window manager the toolkit may show the log window only once the manager has told
  // it the size of the frame's border. Viewers shown before that end up beneath it, their
  // menus covered; so they open once it is on screen, or after a second at the latest.
  if (mainShown)
    OpenStartFiles();
  else if (!startFiles.empty())
    startTimer.StartOnce(1000);
  return true;
}

void MyApp::OnMainShown(wxShowEvent& event) {
  event.Skip();
  if (!event.IsShown() || mainShown) return;
  mainShown = true;
  if (startTimer.IsRunning()) {
    startTimer.Stop();
    CallAfter(&MyApp::OpenStartFiles);
  }
}

void MyApp::OpenStartFiles() {
  wxArrayString files;
  files.swap(startFiles);
  auto* frame = dynamic_cast<MainFrame*>(GetTopWindow());
  if (frame && !files.empty()) frame->OpenFiles(files);
}

void MyApp::SetCommandLine(int argc, char** argv) { commandLine.assign(argv + std::min(argc, 1), argv + argc); }

wxArrayString MyApp::AbsoluteArguments() const {
  // From the bytes of the command line, as file names are converted: names that are not
  // UTF-8 keep their bytes and still reach their files.
  wxArrayString args;
  for (const std::string& arg : commandLine) args.Add(AbsolutePath(wxString(arg.c_str(), *wxConvFileName)));
  return args;
}

bool MyApp::HandOver(const wxString& socketPath) {
  const std::string data = JoinArguments(AbsoluteArguments());
  if (data.size() >= kMaxRequestBytes) {
    wxMessageBox("The arguments are too long to hand over to the running instance.", "Pallidor", wxOK | wxICON_ERROR,
                 nullptr);
    secondStartStatus = 1;
    return false;
  }
  MyClient client;
  if (!client.Connect(socketPath, kChannelTopic)) {
    wxMessageBox(
        "Sorry, the existing instance may be too busy too respond.\n"
        "Please close any open dialogs and retry.",
        "Pallidor", wxOK | wxICON_INFORMATION, nullptr);
    secondStartStatus = 1;
    return false;
  }
  client.Execute(data);
  client.Disconnect();
  secondStartStatus = 0;
  return false;
}

int MyApp::OnExit() {
  checker.reset();
  server.reset();
  return 0;
}

}  // namespace brontel
