#include "brontel_app.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

#include <clocale>

#include "arguments.h"
#include "ipc_channel.h"
#include "main_frame.h"

namespace brontel {

int MyApp::secondStartStatus = -1;

MyApp::MyApp() = default;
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
  frame->Show();
  SetTopWindow(frame);

  wxArrayString args;
  for (int i = 1; i < argc; ++i) args.Add(AbsolutePath(argv[i]));
  if (!args.empty()) frame->OpenFiles(args);
  return true;
}

bool MyApp::HandOver(const wxString& socketPath) {
  wxArrayString args;
  for (int i = 1; i < argc; ++i) args.Add(AbsolutePath(argv[i]));
  MyClient client;
  std::unique_ptr<wxConnectionBase> connection(
      client.MakeConnection("localhost", socketPath, kChannelTopic));
  if (!connection) {
    wxMessageBox("Sorry, the existing instance may be too busy too respond.\n"
                 "Please close any open dialogs and retry.",
                 "Pallidor", wxOK | wxICON_INFORMATION, nullptr);
    secondStartStatus = 1;
    return false;
  }
  connection->Execute(JoinArguments(args));
  connection->Disconnect();
  secondStartStatus = 0;
  return false;
}

int MyApp::OnExit() {
  checker.reset();
  server.reset();
  return 0;
}

}  // namespace brontel
