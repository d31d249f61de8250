#pragma once
// The channel over which a second start hands its arguments to the running instance: a
// Unix-domain socket in a per-user directory, one Execute request per connection.
#include <wx/arrstr.h>
#include <wx/ipc.h>
#include <wx/modalhook.h>
#include <wx/string.h>

namespace brontel {

extern const char kChannelTopic[];        // "Pallidor"
extern const char kArgumentSeparator[];   // 15 letters, never part of a path we send

// The request's text: the arguments joined by the separator; empty for no arguments.
wxString JoinArguments(const wxArrayString& args);
// The inverse: every element, empty ones too, in order.
wxArrayString SplitArguments(const wxString& data);

// Per-user directory for the instance lock and the socket: $XDG_RUNTIME_DIR when it is ours
// and private, else the user's cache directory (created owner-only when missing).
wxString ChannelDirectory();
// Identity of an instance: program name and login name, as the toolkit's default has it.
wxString InstanceName();
// The socket; the path contains '/', so the toolkit opens a Unix-domain socket, not TCP.
wxString ChannelSocketPath(const wxString& dir);

class MyServer : public wxServer {
 public:
  MyServer();
  ~MyServer() override;
  wxConnectionBase* OnAcceptConnection(const wxString& topic) override;

 private:
  // Counts the modal dialogs on screen, native message boxes included, which are not
  // always among the top-level windows.
  class ModalCounter : public wxModalDialogHook {
   public:
    int open = 0;

   protected:
    int Enter(wxDialog*) override {
      ++open;
      return wxID_NONE;
    }
    void Exit(wxDialog*) override { --open; }
  };
  ModalCounter modalCounter;
};

class MyClient : public wxClient {
 public:
  wxConnectionBase* OnMakeConnection() override;
};

class MyConnection : public wxConnection {
 public:
  bool OnExec(const wxString& topic, const wxString& data) override;
};

}  // namespace brontel
