#include "brontel_app.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <clocale>

#include "arguments.h"
#include "ipc_channel.h"
#include "main_frame.h"
#include "quit_signals.h"

namespace brontel {

int MyApp::secondStartStatus = -1;

namespace {

// How long a start waits for an instance that holds the lock but does not listen (yet).
constexpr long kWaitForListenerMs = 2000;

// Removes the instance lock when no live process holds it (its instance was killed or is
// ending); false when one does.
bool RemoveStaleLock(const wxString& path) {
  const wxCharBuffer name = path.fn_str();
  const int fd = ::open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool stale = ::fcntl(fd, F_SETLK, &lock) == 0;
  // Only the file that was locked: another start may have replaced it meanwhile.
  struct stat locked, now;
  if (stale && ::fstat(fd, &locked) == 0 && ::stat(name, &now) == 0 && locked.st_dev == now.st_dev &&
      locked.st_ino == now.st_ino)
    ::unlink(name);
  ::close(fd);
  return stale;
}

// Ends a modal dialog as its close box would.
void Dismiss(wxDialog* dialog) {
  if (dialog->IsModal()) {
    dialog->EndModal(wxID_CANCEL);
    return;
  }
#ifdef __WXGTK__
  // A native message box runs GTK's modal loop, which only an answer ends.
  using Respond = void (*)(void* gtkDialog, int response);
  static const auto respond = reinterpret_cast<Respond>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  const int kDeleteEvent = -4;  // GTK_RESPONSE_DELETE_EVENT
  if (respond && dialog->GetHandle()) respond(dialog->GetHandle(), kDeleteEvent);
#endif
}

void ShowBusyMessage() {
  wxMessageBox(
      "Sorry, the existing instance may be too busy too respond.\n"
      "Please close any open dialogs and retry.",
      "Pallidor", wxOK | wxICON_INFORMATION, nullptr);
}

}  // namespace

MyApp::MyApp() : startTimer(this, 1), quitTimer(this, 2) {
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { OpenStartFiles(); }, 1);
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { QuitWhenNoDialog(); }, 2);
}
MyApp::~MyApp() = default;

int MyApp::ModalDialogs::Enter(wxDialog* dialog) {
  open.push_back(dialog);
  return wxID_NONE;
}

void MyApp::ModalDialogs::Exit(wxDialog* dialog) {
  open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
}

bool MyApp::OnInit() {
  std::setlocale(LC_NUMERIC, "C");
  // Titles of the log's message boxes; the application name, and with it the instance
  // identity, stays the program file's name.
  SetAppDisplayName("Pallidor");

  const wxString dir = ChannelDirectory();
  const wxString socketPath = ChannelSocketPath(dir);
  if (!TakeInstance(dir, socketPath)) return false;
  modalDialogs.Register();
  CatchQuitSignals(socketPath, dir + "/" + InstanceName(), [this] { QuitOnSignal(); });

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

bool MyApp::TakeInstance(const wxString& dir, const wxString& socketPath) {
  const wxString lockPath = dir + "/" + InstanceName();  // where the checker keeps it
  wxStopWatch waited;
  for (;;) {
    checker = std::make_unique<wxSingleInstanceChecker>();
    {
      wxLogNull quiet;  // its note on a stale lock it removed is no news to the user
      if (!checker->Create(InstanceName(), dir)) checker->CreateDefault();
    }
    if (!checker->IsAnotherRunning()) return true;
    if (HandOver(socketPath) == HandOverResult::Done) return false;
    // Nobody listens. An instance that is gone, or ending, no longer holds its lock: its files
    // are stale and this start is a new first instance. One that holds it is still starting.
    const bool stale = RemoveStaleLock(lockPath);
    if (waited.Time() > kWaitForListenerMs) {
      ShowBusyMessage();
      secondStartStatus = 1;
      return false;
    }
    if (!stale) wxMilliSleep(50);
  }
}

MyApp::HandOverResult MyApp::HandOver(const wxString& socketPath) {
  const std::string data = JoinArguments(AbsoluteArguments());
  if (data.size() >= kMaxRequestBytes) {
    wxMessageBox("The arguments are too long to hand over to the running instance.", "Pallidor", wxOK | wxICON_ERROR,
                 nullptr);
    secondStartStatus = 1;
    return HandOverResult::Done;
  }
  MyClient client;
  switch (client.Connect(socketPath, kChannelTopic)) {
    case MyClient::Reach::NoPeer:
      return HandOverResult::NoInstance;
    case MyClient::Reach::Busy:
      ShowBusyMessage();
      secondStartStatus = 1;
      return HandOverResult::Done;
    case MyClient::Reach::Connected:
      break;
  }
  client.Execute(data);
  client.Disconnect();
  secondStartStatus = 0;
  return HandOverResult::Done;
}

void MyApp::QuitOnSignal() {
  // A start made from now on finds neither socket nor lock and is a new first instance. The
  // socket goes first: a new instance may create its own at that path once the lock is free.
  QuitFilesReleased();
  server.reset();
  checker.reset();
  QuitWhenNoDialog();
}

void MyApp::QuitWhenNoDialog() {
  // Quit is a menu command, never given while a modal dialog runs: close those first, the
  // innermost first, and come back once their loops have ended.
  if (!modalDialogs.open.empty()) {
    Dismiss(modalDialogs.open.back());
    quitTimer.StartOnce(50);
    return;
  }
  auto* frame = dynamic_cast<MainFrame*>(GetTopWindow());
  if (!frame) {
    ExitMainLoop();
    return;
  }
  wxCommandEvent quit(wxEVT_MENU, ID_QUIT);
  frame->GetEventHandler()->ProcessEvent(quit);
  // The frame goes when the loop is next idle; after a pipe, unlike after input, nothing else
  // would make it so.
  WakeUpIdle();
}

int MyApp::OnExit() {
  QuitSignalsDone();
  checker.reset();
  server.reset();
  return 0;
}

}  // namespace brontel
