#include "ipc_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/socket.h>
#include <wx/stdpaths.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "main_frame.h"
#include "quit_signals.h"

namespace brontel {

const char kChannelTopic[] = "Pallidor";
const char kArgumentSeparator[] = "qXzTrvWkLmPbHsY";
static_assert(sizeof(kArgumentSeparator) == 16, "the separator has 15 letters");

namespace {

enum : unsigned char {
  kExecute = 1,
  kFail = 9,
  kConnect = 10,
  kDisconnect = 11,
};
// Execute formats: the toolkit's text and UTF-8 text.
enum : unsigned char { kFormatText = 1, kFormatUtf8 = 17 };

void PutLength(std::string& out, std::size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
}

std::uint32_t GetLength(const std::string& in, std::size_t at) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= std::uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return n;
}

// Strict UTF-8 first; else the bytes as file names are converted, invalid bytes kept.
wxString FromChannelBytes(const std::string& bytes) {
  if (bytes.empty()) return wxString();
  wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
  if (text.empty()) {
    static wxMBConvUTF8 keepInvalid(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    text = wxString(bytes.data(), keepInvalid, bytes.size());
  }
  return text;
}

}  // namespace

std::string JoinArguments(const wxArrayString& args) {
  const std::string sep(kArgumentSeparator);
  std::string data;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) data += sep;
    std::string arg(args[i].utf8_str().data());
    for (size_t p = 0; (p = arg.find(sep, p)) != std::string::npos; p += sep.size() + 1) arg.insert(p + 1, 1, '\0');
    data += arg;
  }
  return data;
}

wxArrayString SplitArguments(const std::string& data) {
  wxArrayString args;
  const std::string sep(kArgumentSeparator);
  auto add = [&args](std::string arg) {
    arg.erase(std::remove(arg.begin(), arg.end(), '\0'), arg.end());
    args.Add(FromChannelBytes(arg));
  };
  size_t from = 0;
  for (size_t p; (p = data.find(sep, from)) != std::string::npos; from = p + sep.size())
    add(data.substr(from, p - from));
  add(data.substr(from));
  return args;
}

namespace {

bool IsPrivateDirOfUser(const wxString& dir) {
  struct stat st;
  return !dir.empty() && ::stat(dir.fn_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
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

wxString InstanceName() { return wxTheApp->GetAppName() + "-" + wxGetUserId(); }

wxString ChannelSocketPath(const wxString& dir) { return dir + "/" + InstanceName() + ".sock"; }

// --- Reading the byte stream.

ChannelReader::Result ChannelReader::Fail(const wxString& why) {
  bad = true;
  errorText = why;
  pending.clear();
  pending.shrink_to_fit();
  return Result::Bad;
}

ChannelReader::Result ChannelReader::Next() {
  if (bad) return Result::Bad;
  if (pending.empty()) return Result::NeedMore;
  const unsigned char code = static_cast<unsigned char>(pending[0]);
  if (!connected) {
    if (code != kConnect) return Fail(wxString::Format("a connection began with code %u", code));
    if (pending.size() < 5) return Result::NeedMore;
    const std::uint32_t length = GetLength(pending, 1);
    if (length > kMaxTopicBytes)
      return Fail(
          wxString::Format("a topic of %lu bytes (at most %zu are taken)", (unsigned long)length, kMaxTopicBytes));
    if (pending.size() < 5 + std::size_t(length)) return Result::NeedMore;
    topicText = wxString::FromUTF8(pending.data() + 5, length);
    pending.erase(0, 5 + std::size_t(length));
    connected = true;
    return Result::Connect;
  }
  switch (code) {
    case kDisconnect:
      pending.erase(0, 1);
      return Result::Disconnect;
    case kExecute:
      break;
    default:
      return Fail(wxString::Format("a request with code %u", code));
  }
  if (pending.size() < 2) return Result::NeedMore;
  const unsigned char format = static_cast<unsigned char>(pending[1]);
  if (format != kFormatText && format != kFormatUtf8) return Fail(wxString::Format("a request in format %u", format));
  if (pending.size() < 6) return Result::NeedMore;
  const std::uint32_t length = GetLength(pending, 2);
  if (length > kMaxRequestBytes)
    return Fail(
        wxString::Format("a request of %lu bytes (at most %zu are taken)", (unsigned long)length, kMaxRequestBytes));
  if (pending.size() < 6 + std::size_t(length)) return Result::NeedMore;
  dataBytes.assign(pending, 6, length);
  if (!dataBytes.empty() && dataBytes.back() == '\0') dataBytes.pop_back();
  pending.erase(0, 6 + std::size_t(length));
  return Result::Execute;
}

// --- Server.

struct MyServer::Peer {
  wxSocketBase* socket = nullptr;  // destroyed through Close
  ChannelReader reader;
  std::unique_ptr<MyConnection> connection;
  wxLongLong lastHeard;
};

namespace {
enum { ID_LISTENER = 1, ID_PEER };
}

MyServer::MyServer() : idleTimer(this) {
  modalCounter.Register();
  Bind(wxEVT_SOCKET, &MyServer::OnServerEvent, this, ID_LISTENER);
  Bind(wxEVT_SOCKET, &MyServer::OnPeerEvent, this, ID_PEER);
  Bind(wxEVT_TIMER, &MyServer::OnIdleCheck, this);
}

MyServer::~MyServer() {
  idleTimer.Stop();
  for (auto& peer : peers) peer->socket->Destroy();
  peers.clear();
  if (listener) {
    listener->Notify(false);
    listener->Destroy();
    listener.release();
    struct stat st;
    if (::lstat(socketPath.fn_str(), &st) == 0 && st.st_dev == socketDevice && st.st_ino == socketInode)
      ::unlink(socketPath.fn_str());
  }
}

bool MyServer::Create(const wxString& path) {
  wxUNIXaddress address;
  address.Filename(path);
  // Bind fails on a leftover file; the single-instance check has passed, so it is stale.
  ::unlink(path.fn_str());
  const mode_t oldMask = ::umask(077);  // the socket file is the owner's alone
  auto server = std::make_unique<wxSocketServer>(address, wxSOCKET_NOWAIT);
  ::umask(oldMask);
  if (!server->IsOk()) {
    server->Destroy();
    server.release();
    return false;
  }
  server->SetEventHandler(*this, ID_LISTENER);
  server->SetNotify(wxSOCKET_CONNECTION_FLAG);
  server->Notify(true);
  listener = std::move(server);
  socketPath = path;
  struct stat st;
  if (::lstat(path.fn_str(), &st) == 0) {
    socketDevice = st.st_dev;
    socketInode = st.st_ino;
  }
  return true;
}

MyConnection* MyServer::OnAcceptConnection(const wxString& topic) {
  if (topic != kChannelTopic) return nullptr;
  // A request must never run inside a modal dialog's event loop.
  if (modalCounter.open > 0) return nullptr;
  for (wxWindow* win : wxTopLevelWindows) {
    const auto* dialog = dynamic_cast<wxDialog*>(win);
    if (dialog && dialog->IsModal()) return nullptr;
  }
  return new MyConnection;
}

void MyServer::OnServerEvent(wxSocketEvent&) {
  while (wxSocketBase* socket = listener->Accept(false)) {
    if (peers.size() >= kMaxChannelPeers) {
      // One warning per burst, not one per connection.
      const wxLongLong now = wxGetLocalTimeMillis();
      const bool warn = now - lastCrowdWarning > 10000;
      if (warn) lastCrowdWarning = now;
      socket->Destroy();
      if (warn)
        wxLogWarning("Single-instance channel: more than %zu connections at once; the others were closed.",
                     kMaxChannelPeers);
      continue;
    }
    socket->SetFlags(wxSOCKET_NOWAIT);
    socket->SetEventHandler(*this, ID_PEER);
    socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    socket->Notify(true);
    auto peer = std::make_unique<Peer>();
    peer->socket = socket;
    peer->lastHeard = wxGetLocalTimeMillis();
    peers.push_back(std::move(peer));
    if (!idleTimer.IsRunning()) idleTimer.Start(kChannelIdleMs / 3);
  }
}

void MyServer::OnPeerEvent(wxSocketEvent& event) {
  wxSocketBase* socket = event.GetSocket();
  Peer* found = FindPeer(socket);
  if (!found) return;
  Peer& peer = *found;
  // Read what is there, a bounded piece at a time, and look at it before reading more; also
  // when the peer is gone, since its last bytes may still wait.
  char buffer[64 * 1024];
  for (;;) {
    socket->Read(buffer, sizeof buffer);
    const std::size_t got = socket->Error() ? 0 : socket->LastCount();
    if (got == 0) break;
    peer.lastHeard = wxGetLocalTimeMillis();
    peer.reader.Feed(buffer, got);
    Serve(peer);
    if (!FindPeer(socket)) return;
  }
  if (event.GetSocketEvent() == wxSOCKET_LOST)
    Close(socket, peer.reader.MidMessage() ? "a connection ended in the middle of a message" : "");
}

void MyServer::Serve(Peer& peer) {
  wxSocketBase* socket = peer.socket;
  for (;;) {
    switch (peer.reader.Next()) {
      case ChannelReader::Result::NeedMore:
        return;
      case ChannelReader::Result::Connect: {
        // An instance that is ending takes no request: the client finds it gone and starts anew.
        if (QuitSignalled()) return Close(socket, wxString());
        peer.connection.reset(OnAcceptConnection(peer.reader.topic()));
        const unsigned char answer = peer.connection ? kConnect : kFail;
        socket->Write(&answer, 1);
        // A refused connection leaves nothing behind.
        if (!peer.connection) return Close(socket, wxString());
        break;
      }
      case ChannelReader::Result::Execute:
        peer.connection->OnExec(peer.reader.topic(), peer.reader.data());
        break;
      case ChannelReader::Result::Disconnect:
        return Close(socket, wxString());
      case ChannelReader::Result::Bad:
        return Close(socket, "dropped " + peer.reader.error());
    }
  }
}

void MyServer::OnIdleCheck(wxTimerEvent&) {
  const wxLongLong now = wxGetLocalTimeMillis();
  std::vector<wxSocketBase*> idle;
  for (const auto& peer : peers)
    if (now - peer->lastHeard >= kChannelIdleMs) idle.push_back(peer->socket);
  for (wxSocketBase* socket : idle) {
    const ChannelReader& reader = FindPeer(socket)->reader;
    const bool stalled = reader.MidMessage() || !reader.Connected();
    Close(socket, stalled ? wxString::Format("closed a connection idle for %d s in the middle of a message",
                                             kChannelIdleMs / 1000)
                          : wxString());
  }
  if (peers.empty()) idleTimer.Stop();
}

MyServer::Peer* MyServer::FindPeer(const wxSocketBase* socket) const {
  const auto it = std::find_if(peers.begin(), peers.end(), [socket](const auto& p) { return p->socket == socket; });
  return it == peers.end() ? nullptr : it->get();
}

void MyServer::Close(wxSocketBase* socket, const wxString& warning) {
  const auto it = std::find_if(peers.begin(), peers.end(), [socket](const auto& p) { return p->socket == socket; });
  if (it == peers.end()) return;
  socket->Notify(false);
  socket->Destroy();
  peers.erase(it);
  if (!warning.empty()) wxLogWarning("Single-instance channel: %s.", warning);
}

namespace {
// The queued raise that later requests to show the log window join; 0 when none may.
std::uint64_t g_joinableRaise = 0;
std::uint64_t g_lastRaise = 0;
}  // namespace

bool MyConnection::OnExec(const wxString&, const std::string& data) {
  auto* frame = dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow());
  if (!frame || frame->IsBeingDeleted()) return true;
  if (data.empty()) {
    // Each raise costs the window manager a round of work: a flood of these kept it busy for
    // minutes.
    if (g_joinableRaise == 0) {
      const std::uint64_t raise = g_joinableRaise = ++g_lastRaise;
      frame->CallAfter([frame, raise] {
        if (g_joinableRaise == raise) g_joinableRaise = 0;
        frame->ShowLogWindow();
      });
    }
    return true;
  }
  g_joinableRaise = 0;  // a later request to show the log window comes after this open
  // Opening may show dialogs: let it run from the event loop, after this callback returned.
  frame->CallAfter([frame, args = SplitArguments(data)]() mutable { frame->OpenFiles(args); });
  return true;
}

// --- Client.

MyClient::~MyClient() { Disconnect(); }

bool MyClient::Send(const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

namespace {

// CPU time of a process's main thread, which runs its event loop, in clock ticks; false when it
// cannot be read (no such process, or another user's).
bool MainThreadTicks(pid_t pid, unsigned long long& ticks) {
  if (pid <= 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", int(pid), int(pid));
  FILE* file = std::fopen(path, "re");
  if (!file) return false;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  // The name may hold spaces and parentheses: the fields follow the last ')'.
  const char* at = read ? std::strrchr(line, ')') : nullptr;
  unsigned long long user = 0, system = 0;
  if (!at || std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return false;
  ticks = user + system;
  return true;
}

// The process that listens at the other end of a connected Unix-domain socket; 0 when unknown.
pid_t ListenerOf(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

}  // namespace

MyClient::Reach MyClient::Connect(const wxString& path, const wxString& topic, const Patience& patience) {
  Disconnect();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const wxCharBuffer name = path.fn_str();
  if (!name.data() || std::strlen(name.data()) >= sizeof address.sun_path) return Reach::NoPeer;
  std::strcpy(address.sun_path, name.data());
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Reach::Busy;
  // Sending waits for a full queue of connections no longer than a stall.
  const int stallMs = int(std::min<long>(patience.stallMs, 60000));
  const timeval limit{stallMs / 1000, (stallMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const std::string topicBytes(topic.utf8_str().data());
  std::string hello(1, char(kConnect));
  PutLength(hello, topicBytes.size());
  hello += topicBytes;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A socket file without a listener is left by an instance that is gone.
    const bool gone = errno == ENOENT || errno == ECONNREFUSED;
    ::close(fd);
    fd = -1;
    return gone ? Reach::NoPeer : Reach::Busy;
  }
  if (!Send(hello)) {
    ::close(fd);
    fd = -1;
    return Reach::NoPeer;
  }
  // The instance answers from its event loop, which a long paint on a loaded machine keeps away for
  // tens of seconds. Such an instance is busy, not refusing: wait while its main thread works, and
  // give up once it has not run for a whole stall (stopped, or blocked for good), or at the limit.
  const pid_t listener = ListenerOf(fd);
  unsigned long long ran = 0;
  const bool known = MainThreadTicks(listener, ran);
  const wxLongLong began = wxGetLocalTimeMillis();
  unsigned char answer = 0;
  ssize_t got = -1;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, stallMs);
    if (n > 0) {
      while ((got = ::recv(fd, &answer, 1, MSG_DONTWAIT)) < 0 && errno == EINTR) {
      }
      break;
    }
    if (n < 0 && errno != EINTR) break;
    if (n < 0) continue;
    unsigned long long now = 0;
    const bool progressed = known && MainThreadTicks(listener, now) && now > ran;
    if (!progressed || wxGetLocalTimeMillis() - began >= patience.limitMs) break;
    ran = now;
  }
  if (got == 1 && answer == kConnect) return Reach::Connected;
  // Closed without an answer: the instance ended (or is ending) meanwhile.
  const bool gone = got == 0 || (got < 0 && errno == ECONNRESET);
  ::close(fd);
  fd = -1;
  return gone ? Reach::NoPeer : Reach::Busy;
}

bool MyClient::Execute(const std::string& data) {
  if (fd < 0 || data.size() + 1 > kMaxRequestBytes) return false;
  std::string message{char(kExecute), char(kFormatUtf8)};
  PutLength(message, data.size() + 1);
  message += data;
  message += '\0';  // the toolkit's text requests carry their terminator
  return Send(message);
}

void MyClient::Disconnect() {
  if (fd < 0) return;
  const char bye = char(kDisconnect);
  (void)::send(fd, &bye, 1, MSG_NOSIGNAL);
  ::close(fd);
  fd = -1;
}

}  // namespace brontel
