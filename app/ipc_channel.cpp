#include "ipc_channel.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "main_frame.h"

namespace brontel {

const char kChannelTopic[] = "Pallidor";
const char kArgumentSeparator[] = "qXzTrvWkLmPbHsY";
static_assert(sizeof(kArgumentSeparator) == 16, "the separator has 15 letters");

wxString JoinArguments(const wxArrayString& args) {
  wxString data;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) data += kArgumentSeparator;
    data += args[i];
  }
  return data;
}

wxArrayString SplitArguments(const wxString& data) {
  wxArrayString args;
  const wxString sep(kArgumentSeparator);
  size_t from = 0;
  for (size_t p; (p = data.find(sep, from)) != wxString::npos; from = p + sep.length())
    args.Add(data.substr(from, p - from));
  args.Add(data.substr(from));
  return args;
}

namespace {

bool IsPrivateDirOfUser(const wxString& dir) {
  struct stat st;
  return !dir.empty() && ::stat(dir.fn_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool IsDirOfUser(const wxString& dir) {
  struct stat st;
  return ::stat(dir.fn_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

wxString ChannelDirectory() {
  wxString runtime;
  if (wxGetEnv("XDG_RUNTIME_DIR", &runtime) && IsPrivateDirOfUser(runtime)) return runtime;
  const wxString cache = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Cache);
  if (!wxFileName::DirExists(cache)) wxFileName::Mkdir(cache, 0700, wxPATH_MKDIR_FULL);
  if (IsDirOfUser(cache)) return cache;
  return wxGetHomeDir();
}

wxString InstanceName() {
  return wxTheApp->GetAppName() + "-" + wxGetUserId();
}

wxString ChannelSocketPath(const wxString& dir) {
  return dir + "/" + InstanceName() + ".sock";
}

MyServer::MyServer() {
  modalCounter.Register();
}

MyServer::~MyServer() = default;

wxConnectionBase* MyServer::OnAcceptConnection(const wxString& topic) {
  if (topic != kChannelTopic) return nullptr;
  // A request must never run inside a modal dialog's event loop.
  if (modalCounter.open > 0) return nullptr;
  for (wxWindow* win : wxTopLevelWindows) {
    const auto* dialog = dynamic_cast<wxDialog*>(win);
    if (dialog && dialog->IsModal()) return nullptr;
  }
  return new MyConnection;
}

wxConnectionBase* MyClient::OnMakeConnection() {
  return new MyConnection;
}

bool MyConnection::OnExec(const wxString&, const wxString& data) {
  auto* frame = dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow());
  if (!frame || frame->IsBeingDeleted()) return true;
  if (data.empty()) {
    frame->ShowLogWindow();
    return true;
  }
  // Opening may show dialogs: let it run from the event loop, after this callback returned.
  frame->CallAfter([frame, args = SplitArguments(data)]() mutable { frame->OpenFiles(args); });
  return true;
}

}  // namespace brontel
