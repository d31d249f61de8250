// The server side of the channel: which connections it accepts and how it reads their bytes.
#include "ipc_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/stopwatch.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui_test.h"
#include "program_fixture.h"
#include "temp_dir.h"
#include "test_images.h"
#include "work_meter.h"

namespace {

using brontel::ChannelReader;
using Result = ChannelReader::Result;

bool Accepts(brontel::MyServer& server, const wxString& topic) {
  return std::unique_ptr<brontel::MyConnection>(server.OnAcceptConnection(topic)) != nullptr;
}

std::string Length(uint32_t n) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char((n >> (8 * i)) & 0xff);
  return s;
}

std::string Hello(const std::string& topic) { return '\x0a' + Length(uint32_t(topic.size())) + topic; }
std::string Exec(const std::string& data, char format = '\x11') {
  return std::string{'\x01', format} + Length(uint32_t(data.size())) + data;
}

}  // namespace

TEST(IpcChannel, ServerAcceptsOnlyItsTopicAndNothingWhileADialogIsModal) {
  brontel::MyServer server;
  EXPECT_TRUE(Accepts(server, "Pallidor"));
  EXPECT_FALSE(Accepts(server, "pallidor"));
  EXPECT_FALSE(Accepts(server, ""));

  wxDialog dialog(nullptr, wxID_ANY, "modal");
  bool accepted = true;
  dialog.CallAfter([&] {
    accepted = Accepts(server, "Pallidor");
    dialog.EndModal(wxID_OK);
  });
  dialog.ShowModal();
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(Accepts(server, "Pallidor"));
}

TEST(IpcChannel, ReaderTakesWholeMessagesInAnyPiecesAsTheToolkitSendsThem) {
  // As a toolkit client sends them: handshake, one UTF-8 text request with its NUL, goodbye.
  const std::string stream = Hello("Pallidor") + Exec(std::string("/w/a.tif\0", 9)) + '\x0b';
  for (size_t piece : {size_t(1), size_t(3), stream.size()}) {
    SCOPED_TRACE(piece);
    ChannelReader reader;
    std::vector<Result> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
      for (Result r; (r = reader.Next()) != Result::NeedMore;) {
        got.push_back(r);
        if (r == Result::Connect) {
          EXPECT_EQ(reader.topic(), "Pallidor");
        } else if (r == Result::Execute) {
          EXPECT_EQ(reader.data(), "/w/a.tif");
        }
      }
    }
    EXPECT_EQ(got, (std::vector<Result>{Result::Connect, Result::Execute, Result::Disconnect}));
    EXPECT_FALSE(reader.MidMessage());
  }
}

TEST(IpcChannel, ReaderRefusesDeclaredLengthsAboveTheLimitBeforeTheBytesArrive) {
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"topic of 4 GiB", '\x0a' + Length(0xffffffffu) + "Pal", "a topic of 4294967295 bytes"},
      {"request of 4 GiB", Hello("Pallidor") + "\x01\x11" + Length(0xffffffffu), "a request of 4294967295 bytes"},
      {"request just over the limit", Hello("Pallidor") + "\x01\x11" + Length(uint32_t(brontel::kMaxRequestBytes + 1)),
       "a request of"},
      {"no handshake", Exec("x"), "a connection began with code 1"},
      {"unknown request", Hello("Pallidor") + '\x02', "a request with code 2"},
      {"binary format", Hello("Pallidor") + Exec("x", '\x14'), "a request in format 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelReader reader;
    reader.Feed(c.bytes.data(), c.bytes.size());
    Result r;
    while ((r = reader.Next()) == Result::Connect) {
    }
    EXPECT_EQ(r, Result::Bad);
    EXPECT_TRUE(reader.error().StartsWith(c.error)) << reader.error();
    EXPECT_FALSE(reader.MidMessage()) << "bytes kept after the refusal";
    EXPECT_EQ(reader.Next(), Result::Bad);
  }
  // At the limit a request is still read.
  ChannelReader reader;
  const std::string hello = Hello("Pallidor");
  reader.Feed(hello.data(), hello.size());
  EXPECT_EQ(reader.Next(), Result::Connect);
  const std::string head = "\x01\x11" + Length(uint32_t(brontel::kMaxRequestBytes));
  reader.Feed(head.data(), head.size());
  EXPECT_EQ(reader.Next(), Result::NeedMore);
}

// --- The second start's wait for an answer.

namespace {

// A listener at path in a child process of its own, as an instance whose event loop, once a
// connection came, works on the processor for workMs of its own time before it answers, or is
// stopped, or waits for good without ever answering.
class Listener {
 public:
  enum class Then { WorkThenAnswer, Stop, WaitForGood };

  Listener(const std::string& path, Then then, long workMs) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      // Only system calls from here: the test process has threads.
      ::close(ready[0]);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
        ::_exit(1);
      (void)::write(ready[1], "x", 1);
      if (then != Then::WorkThenAnswer)
        for (;;) ::pause();
      const int peer = ::accept(fd, nullptr, nullptr);
      timespec start, now;
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
      do ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
      while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < workMs);
      char hello[64];
      (void)::read(peer, hello, sizeof hello);
      (void)::write(peer, "\x0a", 1);
      while (::read(peer, hello, sizeof hello) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    const bool listening = m_pid > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (listening && then == Then::Stop) {
      ::kill(m_pid, SIGSTOP);
      m_ok = pldtest::PumpUntil([&] { return State() == 'T'; }, 10000);
    } else {
      m_ok = listening;
    }
  }
  ~Listener() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool ok() const { return m_ok; }

 private:
  char State() const {
    const std::string stat = apptest::ReadFile("/proc/" + std::to_string(m_pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  }
  pid_t m_pid = -1;
  bool m_ok = false;
};

}  // namespace

// An instance that answers only after seconds of work (a long paint on a loaded machine) is busy,
// not refusing: the second start waits for it. One that is stopped or waits for good is given up
// after one stall without its main thread running, long before the limit.
TEST(IpcChannel, ASecondStartWaitsForAWorkingInstanceAndNotForAStoppedOne) {
  const pld::test::TempDir dir;
  const brontel::MyClient::Patience patience{200, 30000};
  const struct {
    const char* what;
    Listener::Then then;
    brontel::MyClient::Reach reach;
  } cases[] = {
      {"works, then answers", Listener::Then::WorkThenAnswer, brontel::MyClient::Reach::Connected},
      {"stopped", Listener::Then::Stop, brontel::MyClient::Reach::Busy},
      {"waits for good", Listener::Then::WaitForGood, brontel::MyClient::Reach::Busy},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "/s" + std::to_string(n++);
    // Five stalls' worth of work, in the listener's own processor time whatever the load.
    const Listener listener(path, c.then, 5 * patience.stallMs);
    ASSERT_TRUE(listener.ok());
    brontel::MyClient client;
    wxStopWatch waited;
    EXPECT_EQ(client.Connect(path, "Pallidor", patience), c.reach);
    EXPECT_LT(waited.Time(), patience.limitMs / 2) << "waited for the limit";
  }
}

// --- The running program under hostile clients and hard names.

namespace {

using apptest::ProgramSandbox;

long PeakKiB(pid_t pid) {
  std::istringstream in(apptest::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int ConnectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Sends as much of bytes as the peer takes.
void SendAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// Whether the peer closes the connection within ms; the connection is closed either way.
bool ClosedByPeer(int fd, long ms) {
  wxStopWatch sw;
  bool closed = false;
  while (!closed && sw.Time() < ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char c;
      closed = ::recv(fd, &c, 1, 0) <= 0;
    }
    wxTheApp->Yield(true);
  }
  ::close(fd);
  return closed;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

}  // namespace

TEST(IpcChannelProgram, HostileClientsNeitherEndNorBloatTheInstance) {
  ProgramSandbox box;
  apptest::WriteImage<unsigned short>(box.workDir + "/a.tif");
  const pid_t first = box.StartFirst();
  ASSERT_GT(first, 0);
  const long peakBefore = PeakKiB(first);
  const std::string hello = Hello("Pallidor");

  // A handshake whose topic declares 4 GiB.
  int fd = ConnectTo(box.SocketPath());
  ASSERT_GE(fd, 0);
  SendAll(fd, '\x0a' + Length(0xffffffffu) + "Pal");
  EXPECT_TRUE(ClosedByPeer(fd, 3000)) << "4 GiB topic";

  // An Execute request that declares 4 GiB, and one that brings 100 MB.
  for (uint32_t declared : {0xffffffffu, 100u << 20}) {
    fd = ConnectTo(box.SocketPath());
    ASSERT_GE(fd, 0);
    SendAll(fd, hello);
    char answer = 0;
    ASSERT_EQ(::recv(fd, &answer, 1, 0), 1);
    EXPECT_EQ(answer, '\x0a');
    SendAll(fd, "\x01\x11" + Length(declared));
    if (declared < 0xffffffffu) SendAll(fd, std::string(declared, 'x'));
    EXPECT_TRUE(ClosedByPeer(fd, 3000)) << declared;
  }

  // A request that stops half-way is dropped after a few idle seconds.
  fd = ConnectTo(box.SocketPath());
  ASSERT_GE(fd, 0);
  SendAll(fd, hello + "\x01\x11" + Length(1000) + "/w/a.t");
  EXPECT_TRUE(ClosedByPeer(fd, brontel::kChannelIdleMs + 3000)) << "stalled request";

  EXPECT_EQ(box.WaitExit(first, 0), -1) << "the instance ended";
  EXPECT_LT(PeakKiB(first) - peakBefore, 64 * 1024) << "peak memory grew, KiB";
  // The stalled request's record may reach the log a moment after its connection closed.
  std::string log;
  pldtest::PumpUntil([&] { return Count(log = box.Log(), "Single-instance channel: ") >= 4; }, 5000);
  EXPECT_EQ(Count(log, "Single-instance channel: "), 4u) << log;
  EXPECT_NE(log.find("Single-instance channel: dropped a topic of 4294967295 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("Single-instance channel: dropped a request of 4294967295 bytes"), std::string::npos) << log;

  // Ordinary second starts still get through.
  const pid_t second = box.Start({"-seq", "a.tif"}, box.workDir);
  EXPECT_EQ(box.WaitExit(second, 15000), 0);
  EXPECT_TRUE(apptest::WaitForWindow(first, "a.tif")) << box.Log();
}

TEST(IpcChannelProgram, HardNamesFromASecondStartOpenOrAreRefusedAtOnce) {
  ProgramSandbox box;
  const std::string withSeparator = box.workDir + "/a" + brontel::kArgumentSeparator + "b.tif";
  const std::string notUtf8 = box.workDir + "/c\xff\xfe.tif";
  apptest::WriteImage<unsigned short>(withSeparator);
  apptest::WriteImage<unsigned short>(notUtf8);
  const pid_t first = box.StartFirst();
  ASSERT_GT(first, 0);

  // Each log record as the log window shows it, and the first instance's CPU seconds from the
  // second start until then: its work, which no load changes (0.1-0.2 s in the sanitizer build).
  auto handOver = [&](const std::string& name, const std::string& record) {
    const double before = pld::test::ProcessCpuSeconds(first);
    const pid_t second = box.Start({"-seq", name}, box.workDir);
    EXPECT_EQ(box.WaitExit(second, 15000), 0);
    EXPECT_TRUE(box.WaitForLog(record, long(pld::test::kWallBackstopSeconds * 1000))) << box.Log();
    return pld::test::ProcessCpuSeconds(first) - before;
  };
  const std::string asLogged(wxString(notUtf8.c_str(), *wxConvFileName).utf8_str().data());
  EXPECT_LT(handOver(withSeparator, "I_Reading: " + withSeparator + "\n"), 1.0);
  EXPECT_LT(handOver(notUtf8, "I_Reading: " + asLogged + "\n"), 1.0);
  EXPECT_EQ(apptest::WindowsOf(first).size(), 3u) << box.Log();

  // 100 KiB name: refused at once, named by its start and end.
  const std::string longName = box.workDir + "/" + std::string(100 * 1024, 'n') + "_end.tif";
  EXPECT_LT(handOver(longName, "n_end.tif: "), 1.0);
  const std::string log = box.Log();
  const size_t at = log.find(box.workDir + "/nnnn");
  ASSERT_NE(at, std::string::npos) << log.substr(0, 2000);
  EXPECT_LT(log.find('\n', at) - at, 300u) << "whole name in the log";
  // The box holding the whole name took tens of seconds to come up.
  EXPECT_TRUE(apptest::WaitForWindow(first, "Pallidor Error", 5000));
}

// A flood of requests that only show the log window costs the desktop one raise per turn of the
// event loop, not one each: 50,000 of them once kept the window manager busy for over a minute.
// Open requests in and behind the flood are still served, in their order, at once.
TEST(IpcChannelProgram, AFloodOfShowRequestsRaisesTheLogWindowAFewTimesAndOpensAreServed) {
  apptest::ManagedDisplay desktop;
  ASSERT_TRUE(desktop.ok()) << desktop.error;
  ProgramSandbox box;
  box.display = desktop.name();
  const std::string images[] = {box.workDir + "/early.tif", box.workDir + "/late.tif"};
  for (const std::string& image : images) apptest::WriteImage<unsigned short>(image, 64, 48, 4);
  const apptest::RootEvents events(desktop.name(), box.root + "/root-events.txt");
  ASSERT_TRUE(events.ok());
  const pid_t first = box.Start({}, box.root);
  ASSERT_GT(first, 0);
  const auto managed = [&](const std::string& name) {
    const std::vector<std::string> clients = desktop.ClientNames();
    return std::count(clients.begin(), clients.end(), name) > 0;
  };
  ASSERT_TRUE(pldtest::PumpUntil([&] { return managed("Pallidor"); }, 20000)) << box.Log();
  // xev listens: it saw the log window mapped.
  ASSERT_TRUE(pldtest::PumpUntil([&] { return events.Count("MapNotify") > 0; }, 10000));
  const char* const activate = "(_NET_ACTIVE_WINDOW)";
  const size_t before = events.Count(activate);

  const int fd = ConnectTo(box.SocketPath());
  ASSERT_GE(fd, 0);
  SendAll(fd, Hello("Pallidor"));
  char answer = 0;
  ASSERT_EQ(::recv(fd, &answer, 1, 0), 1);
  ASSERT_EQ(answer, '\x0a');
  const auto open = [&](const std::string& image) {
    wxArrayString args;
    args.Add(wxString::FromUTF8(box.workDir + "/-seq"));
    args.Add(wxString::FromUTF8(image));
    return Exec(brontel::JoinArguments(args) + '\0');
  };
  const std::string show = Exec(std::string(1, '\0'));  // as a second start without arguments sends it
  std::string flood;
  for (int i = 0; i < 25000; ++i) flood += show;
  SendAll(fd, flood + open(images[0]) + flood);
  SendAll(fd, open(images[1]) + '\x0b');
  wxStopWatch sw;
  EXPECT_TRUE(pldtest::PumpUntil([&] { return managed("late.tif"); }, 5000))
      << "no viewer after " << sw.Time() << " ms\n"
      << box.Log();
  ::close(fd);
  EXPECT_TRUE(managed("early.tif"));
  const std::string log = box.Log();
  EXPECT_LT(log.find("I_Reading: " + images[0]), log.find("I_Reading: " + images[1])) << log;
  const size_t raises = events.Count(activate) - before;
  EXPECT_GE(raises, 1u);
  EXPECT_LE(raises, 20u);
  EXPECT_EQ(box.WaitExit(first, 0), -1) << "the instance ended";
}
