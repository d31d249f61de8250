#pragma once
// The channel over which a second start hands its arguments to the running instance: a
// Unix-domain socket in a per-user directory, one Execute request per connection.
//
// The bytes on the socket are those of the toolkit's IPC connection (handshake: code 10, the
// topic as a little-endian 32-bit length and UTF-8 text, answered by code 10 or 9; Execute:
// code 1, a format byte, a 32-bit length and the data; code 11 ends the connection), but the
// framing is ours so that every declared length is checked before anything is kept: the
// toolkit's own classes allocate whatever a peer declares.
#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class wxSocketBase;
class wxSocketEvent;
class wxSocketServer;

namespace brontel {

extern const char kChannelTopic[];       // "Pallidor"
extern const char kArgumentSeparator[];  // 15 letters

// The longest request: the kernel passes at most 6 MiB of arguments to a program; their
// absolute form and the separators fit twice over.
constexpr std::size_t kMaxRequestBytes = 12u << 20;
constexpr std::size_t kMaxTopicBytes = 1024;
// A connection that sends nothing for this long is closed.
constexpr int kChannelIdleMs = 3000;
// Connections served at once; more are closed at once.
constexpr std::size_t kMaxChannelPeers = 16;

// The request's data: the arguments as UTF-8 joined by the separator; empty for none. A name
// that holds the separator has a NUL byte put after the separator's first letter, which no
// argument can contain, so that the receiver never splits it.
std::string JoinArguments(const wxArrayString& args);
// The inverse: every element, empty ones too, in order. Bytes that are not UTF-8 are taken as
// the file-name conversion takes them, so that such names still reach the file.
wxArrayString SplitArguments(const std::string& data);

// Per-user directory for the instance lock and the socket: $XDG_RUNTIME_DIR when it is ours
// and private, else the user's cache directory (created owner-only when missing).
wxString ChannelDirectory();
// Identity of an instance: program name and login name, as the toolkit's default has it.
wxString InstanceName();
wxString ChannelSocketPath(const wxString& dir);

// Reads the messages of one connection from its byte stream as they arrive. A message is taken
// only when whole; a declared length above the limits, an unknown code or format and text
// that is not UTF-8 end the stream.
class ChannelReader {
 public:
  enum class Result { NeedMore, Connect, Execute, Disconnect, Bad };

  void Feed(const char* bytes, std::size_t count) { pending.append(bytes, count); }
  // The next whole message. Connect: topic() is set; Execute: data() is set (without the
  // terminating NUL); Bad: error() says why, and the reader stays Bad.
  Result Next();
  bool MidMessage() const { return !pending.empty(); }
  bool Connected() const { return connected; }
  const wxString& topic() const { return topicText; }
  const std::string& data() const { return dataBytes; }
  const wxString& error() const { return errorText; }

 private:
  Result Fail(const wxString& why);
  std::string pending;
  bool connected = false;
  bool bad = false;
  wxString topicText;
  std::string dataBytes;
  wxString errorText;
};

// Server side of one accepted connection.
class MyConnection {
 public:
  virtual ~MyConnection() = default;
  // One Execute request: data is the payload of JoinArguments. Always true. Requests that
  // only show the log window are coalesced: however many arrive, the window is raised once
  // per turn of the event loop, and never before an open request that came ahead of them.
  virtual bool OnExec(const wxString& topic, const std::string& data);
};

class MyServer : public wxEvtHandler {
 public:
  MyServer();
  ~MyServer() override;

  // Listens at path (a stale socket file there is replaced), owner-only; false on failure.
  bool Create(const wxString& path);
  // A connection for the topic, or null to refuse it.
  virtual MyConnection* OnAcceptConnection(const wxString& topic);

 private:
  struct Peer;
  void OnServerEvent(wxSocketEvent& event);
  void OnPeerEvent(wxSocketEvent& event);
  void OnIdleCheck(wxTimerEvent& event);
  void Serve(Peer& peer);
  Peer* FindPeer(const wxSocketBase* socket) const;
  void Close(wxSocketBase* socket, const wxString& warning);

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
  std::unique_ptr<wxSocketServer> listener;
  std::vector<std::unique_ptr<Peer>> peers;
  wxTimer idleTimer;
  wxString socketPath;
  // The socket file made by Create; another instance's file at the same path is left alone.
  dev_t socketDevice = 0;
  ino_t socketInode = 0;
  wxLongLong lastCrowdWarning = 0;
};

// The second start's side: a blocking exchange with time limits, so that a hung instance
// cannot hold it forever.
class MyClient {
 public:
  enum class Reach {
    Connected,
    Busy,    // the instance refused the connection, or did not answer while it could
    NoPeer,  // nothing listens at the path, or the listener closed without answering
  };
  // How long an answer is waited for: while the instance's event loop thread runs, up to limitMs;
  // once it has not run for stallMs (stopped, or blocked for good), no longer.
  struct Patience {
    long stallMs = 10000;
    long limitMs = 600000;
  };
  ~MyClient();
  // Connects and passes the handshake.
  Reach Connect(const wxString& path, const wxString& topic) { return Connect(path, topic, Patience()); }
  Reach Connect(const wxString& path, const wxString& topic, const Patience& patience);
  // One Execute request; false when it could not be sent whole.
  bool Execute(const std::string& data);
  void Disconnect();

 private:
  bool Send(const std::string& bytes);
  int fd = -1;
};

}  // namespace brontel
