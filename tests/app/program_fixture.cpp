#include "program_fixture.h"

#include "work_meter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <dlfcn.h>
// Types and macros only (the functions are looked up at run time); last: its macros clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef IsViewable  // a map state of X's; a function here

extern char** environ;

namespace apptest {

namespace {

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Lines of "xwininfo -root -children" (or -tree) look like:
//      0x400003 "Pallidor": ("brontel" "Pallidor")  900x250+0+0  +0+0
// with the position in the parent, then on the screen; the screen position is kept.
bool ParseWindowLine(const std::string& line, XWindow& w) {
  std::istringstream in(line);
  if (!(in >> w.id) || w.id.rfind("0x", 0) != 0) return false;
  const size_t q1 = line.find('"');
  if (q1 == std::string::npos) return false;
  const size_t q2 = line.find("\":", q1 + 1);
  if (q2 == std::string::npos) return false;
  w.name = line.substr(q1 + 1, q2 - q1 - 1);
  const size_t geo = line.find(")  ", q2);
  int relX = 0, relY = 0;
  if (geo == std::string::npos ||
      std::sscanf(line.c_str() + geo + 3, "%dx%d+%d+%d  +%d+%d", &w.width, &w.height, &relX, &relY, &w.x, &w.y) != 6)
    return false;
  return true;
}

// "xprop" with the option that names the display; "" for the test's own.
std::string Xprop(const std::string& display) { return display.empty() ? "xprop " : "xprop -display " + display + " "; }

// The clients a window manager lists, bottom first; empty without one. display: "" for the
// test's own.
std::vector<std::string> ManagedClients(const std::string& display = "") {
  const std::string out = Run(Xprop(display) + "-root _NET_CLIENT_LIST_STACKING 2>/dev/null");
  const size_t hash = out.find("# ");
  std::vector<std::string> ids;
  if (hash == std::string::npos) return ids;
  std::istringstream in(out.substr(hash + 2));
  for (std::string id; std::getline(in >> std::ws, id, ',');) {
    id.erase(id.find_last_not_of(" \n") + 1);
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// The window that the window manager of display made active, as "0x..."; empty without one.
std::string ActiveId(const std::string& display) {
  const std::string out = Run(Xprop(display) + "-root _NET_ACTIVE_WINDOW 2>/dev/null");
  const size_t hash = out.find("# ");
  if (hash == std::string::npos) return "";
  std::string id = out.substr(hash + 2);
  id.erase(id.find_last_not_of(" \n") + 1);
  return id;
}

// w's place with the frame that the window manager of display put around it.
wxRect WithFrame(const XWindow& w, const std::string& display) {
  const std::string out = Run(Xprop(display) + "-id " + w.id + " _NET_FRAME_EXTENTS 2>/dev/null");
  const size_t eq = out.find("= ");
  int left = 0, right = 0, top = 0, bottom = 0;
  if (eq != std::string::npos) std::sscanf(out.c_str() + eq + 2, "%d, %d, %d, %d", &left, &right, &top, &bottom);
  return wxRect(w.x - left, w.y - top, w.width + left + right, w.height + top + bottom);
}

// Top-level windows, topmost first. A window manager puts each client into a frame of its own,
// so then the clients are the ones it lists, in its stacking order.
std::vector<XWindow> TopLevels() {
  const std::vector<std::string> clients = ManagedClients();
  std::vector<XWindow> all;
  std::istringstream in(
      Run(clients.empty() ? "xwininfo -root -children 2>/dev/null" : "xwininfo -root -tree 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    XWindow w;
    if (ParseWindowLine(line, w)) all.push_back(w);
  }
  if (clients.empty()) return all;
  std::vector<XWindow> managed;
  for (auto id = clients.rbegin(); id != clients.rend(); ++id)
    for (const XWindow& w : all)
      if (w.id == *id) managed.push_back(w);
  return managed;
}

// display: "" for the test's own.
std::string DisplayOption(const std::string& display) {
  return display.empty() ? std::string() : "-display " + display + " ";
}

bool IsViewable(const std::string& id, const std::string& display = "") {
  return Run("xwininfo " + DisplayOption(display) + "-id " + id + " 2>/dev/null").find("IsViewable") !=
         std::string::npos;
}

// A connection of its own to a display, for XTEST input and window pixels. The X libraries come
// with the toolkit; they are loaded at run time, so their headers (XTEST's) need not be there.
class XConnection {
 public:
  explicit XConnection(const std::string& name) {
    static void* const x11 = dlopen("libX11.so.6", RTLD_NOW);
    static void* const xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return;
    open = reinterpret_cast<decltype(open)>(dlsym(x11, "XOpenDisplay"));
    close = reinterpret_cast<decltype(close)>(dlsym(x11, "XCloseDisplay"));
    sync = reinterpret_cast<decltype(sync)>(dlsym(x11, "XSync"));
    keysym = reinterpret_cast<decltype(keysym)>(dlsym(x11, "XStringToKeysym"));
    keycode = reinterpret_cast<decltype(keycode)>(dlsym(x11, "XKeysymToKeycode"));
    getImage = reinterpret_cast<decltype(getImage)>(dlsym(x11, "XGetImage"));
    fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
    fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
    fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    create = reinterpret_cast<decltype(create)>(dlsym(x11, "XCreateSimpleWindow"));
    map = reinterpret_cast<decltype(map)>(dlsym(x11, "XMapWindow"));
    destroy = reinterpret_cast<decltype(destroy)>(dlsym(x11, "XDestroyWindow"));
    if (open && close && sync && keysym && keycode && getImage && fakeKey && fakeButton && fakeMotion && create &&
        map && destroy)
      x = open(name.c_str());
  }
  ~XConnection() {
    if (x) close(x);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool Click(int px, int py) {
    if (!x) return false;
    const bool sent = fakeMotion(x, -1, px, py, 0) && fakeButton(x, 1, True, 0) && fakeButton(x, 1, False, 0);
    sync(x, False);
    return sent;
  }
  bool Press(const std::string& key) {
    if (!x) return false;
    const KeySym sym = keysym(key.c_str());
    const unsigned code = sym == NoSymbol ? 0 : keycode(x, sym);
    if (code == 0) return false;
    const bool sent = fakeKey(x, code, True, 0) && fakeKey(x, code, False, 0);
    sync(x, False);
    return sent;
  }
  // A small top-level window of this connection, unmapped; 0 without a display.
  unsigned long NewWindow() {
    if (!x) return 0;
    const Window w = create(x, DefaultRootWindow(x), 0, 0, 8, 8, 0, 0, 0);
    sync(x, False);
    return w;
  }
  // Each call asks anew: a window manager gets a map request of its own each time.
  void Map(unsigned long w) {
    if (!x || !w) return;
    map(x, w);
    sync(x, False);
  }
  void Destroy(unsigned long w) {
    if (!x || !w) return;
    destroy(x, w);
    sync(x, False);
  }
  std::vector<unsigned char> Pixels(const std::string& id, int w, int h) {
    std::vector<unsigned char> px;
    if (!x || w <= 0 || h <= 0) return px;
    XImage* image = getImage(x, std::stoul(id, nullptr, 16), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return px;
    px.reserve(size_t(w) * size_t(h) * 4);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const unsigned long v = XGetPixel(image, c, r);
        for (int b = 0; b < 4; ++b) px.push_back((unsigned char)(v >> (8 * b)));
      }
    XDestroyImage(image);
    return px;
  }

 private:
  ::Display* (*open)(const char*) = nullptr;
  int (*close)(::Display*) = nullptr;
  int (*sync)(::Display*, Bool) = nullptr;
  KeySym (*keysym)(const char*) = nullptr;
  KeyCode (*keycode)(::Display*, KeySym) = nullptr;
  XImage* (*getImage)(::Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  int (*fakeKey)(::Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*fakeButton)(::Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*fakeMotion)(::Display*, int, int, int, unsigned long) = nullptr;
  Window (*create)(::Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
  int (*map)(::Display*, Window) = nullptr;
  int (*destroy)(::Display*, Window) = nullptr;
  ::Display* x = nullptr;
};

long PidOf(const std::string& id) {
  const std::string out = Run("xprop -id " + id + " _NET_WM_PID 2>/dev/null");
  const size_t eq = out.find("= ");
  return eq == std::string::npos ? -1 : std::atol(out.c_str() + eq + 2);
}

}  // namespace

std::string ProgramPath() {
  char exe[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::filesystem::path self(std::string(exe, n > 0 ? n : 0));
  return (self.parent_path().parent_path() / "app" / "brontel").string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ProgramSandbox::ProgramSandbox() : root(scratch.path()) {
  runDir = root + "/run";
  workDir = root + "/work";
  logFile = root + "/log.txt";
  ::mkdir(runDir.c_str(), 0700);
  ::mkdir(workDir.c_str(), 0700);
  ::mkdir((root + "/home").c_str(), 0700);
}

ProgramSandbox::~ProgramSandbox() {
  for (pid_t pid : started) Kill(pid);
}

pid_t ProgramSandbox::Start(const std::vector<std::string>& args, const std::string& cwd,
                            const std::string& stdoutFile) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv(*e);
    if (kv.rfind("HOME=", 0) == 0 || kv.rfind("XDG_RUNTIME_DIR=", 0) == 0 || kv.rfind("XDG_CACHE_HOME=", 0) == 0 ||
        kv.rfind("BRONTEL_LOG_FILE=", 0) == 0)
      continue;
    env.push_back(kv);
  }
  env.push_back("HOME=" + root + "/home");
  env.push_back("XDG_RUNTIME_DIR=" + runDir);
  env.push_back("BRONTEL_LOG_FILE=" + logFile);
  env.push_back("NO_AT_BRIDGE=1");
  env.push_back("GSETTINGS_BACKEND=memory");  // file choosers keep their settings to themselves
  if (!display.empty()) {
    env.erase(
        std::remove_if(env.begin(), env.end(), [](const std::string& kv) { return kv.rfind("DISPLAY=", 0) == 0; }),
        env.end());
    env.push_back("DISPLAY=" + display);
  }

  const std::string program = ProgramPath();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& kv : env) envp.push_back(kv.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (!stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid > 0) started.push_back(pid);
  return pid;
}

pid_t ProgramSandbox::StartFirst(const std::vector<std::string>& args) {
  const pid_t pid = Start(args, root);
  if (pid > 0 && !WaitForWindow(pid, "Pallidor")) {
    Kill(pid);
    return -1;
  }
  return pid;
}

int ProgramSandbox::WaitExit(pid_t pid, long ms) {
  wxStopWatch sw;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      started.erase(std::remove(started.begin(), started.end(), pid), started.end());
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (sw.Time() > ms) return -1;
    if (wxTheApp) wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
}

void ProgramSandbox::Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  started.erase(std::remove(started.begin(), started.end(), pid), started.end());
}

std::string ProgramSandbox::Log() const { return ReadFile(logFile); }

bool ProgramSandbox::WaitForLog(const std::string& text, long ms) const {
  wxStopWatch sw;
  while (Log().find(text) == std::string::npos) {
    if (sw.Time() > ms) return false;
    if (wxTheApp) wxTheApp->Yield(true);
    wxMilliSleep(20);
  }
  return true;
}

std::string ProgramSandbox::SocketPath() const { return LockPath() + ".sock"; }

std::string ProgramSandbox::LockPath() const { return runDir + "/brontel-" + std::string(wxGetUserId().utf8_str()); }

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            posix_spawn_file_actions_t* actions) {
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);  // the first of a name wins
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& kv : env) envp.push_back(kv.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0].c_str(), actions, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Whether the window manager wm of display manages a window mapped now; false once it ends or
// after ms. openbox announces itself on the root window before it is done starting, and under load
// a window mapped in between stayed unmapped for good: its map request was dropped. So a window of
// our own is mapped again and again until it is managed, then taken away again.
bool ManagesNewWindows(const std::string& display, pid_t wm, long ms) {
  XConnection x(display);
  const unsigned long probe = x.NewWindow();
  if (!probe) return false;
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", probe);
  const auto listed = [&] {
    const std::vector<std::string> clients = ManagedClients(display);
    return std::find(clients.begin(), clients.end(), id) != clients.end();
  };
  const auto alive = [wm] {  // without reaping it: the caller stops it
    siginfo_t info{};
    return ::waitid(P_PID, id_t(wm), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != wm;
  };
  wxStopWatch sw;
  for (; !listed(); wxMilliSleep(50)) {
    if (!alive() || sw.Time() > ms) return false;
    x.Map(probe);
  }
  x.Destroy(probe);
  // The tests count the managed windows: the probe must be gone from them.
  while (listed()) {
    if (!alive() || sw.Time() > ms) return false;
    wxMilliSleep(50);
  }
  return true;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

ManagedDisplay::ManagedDisplay(int width, int height) {
  // Xvfb picks a free display number itself and writes it to the pipe.
  int fds[2];
  if (::pipe(fds) != 0) {
    error = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  m_server = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string number;
  char c;
  while (m_server > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    error = "Xvfb did not start";
    return;
  }
  m_name = ":" + number;

  // What openbox says, kept to tell why it ended, if it does.
  const std::string said =
      (std::filesystem::temp_directory_path() / ("pld-openbox-" + std::to_string(::getpid()) + "-" + number + ".txt"))
          .string();
  struct Unlink {
    const std::string& path;
    ~Unlink() { ::unlink(path.c_str()); }
  } unlinkSaid{said};
  // Under load openbox now and then ended at once, saying nothing: it is started again then, up to
  // three times.
  for (int attempt = 1;; ++attempt) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t wm = Spawn({"openbox"}, {"DISPLAY=" + m_name}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (wm <= 0) {
      error = "openbox could not be started";
      return;
    }
    // openbox announces itself on the root window once it owns the screen, and is ready for windows
    // a little later (see ManagesNewWindows). A loaded machine may take long to get there: the wait
    // ends early only if openbox exits, the clock is a backstop.
    wxStopWatch sw;
    bool ended = false;
    while (Run("xprop -display " + m_name + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") ==
           std::string::npos) {
      int status = 0;
      if (::waitpid(wm, &status, WNOHANG) == wm) {
        error =
            "openbox ended (status " + std::to_string(status) + ") before it managed " + m_name + ": " + ReadFile(said);
        ended = true;
        break;
      }
      if (sw.Time() > 120000) {
        Stop(wm);
        error = "openbox did not come up on " + m_name + " within 120 s";
        return;
      }
      wxMilliSleep(50);
    }
    if (!ended) {
      if (ManagesNewWindows(m_name, wm, 120000)) {
        error.clear();
        m_wm = wm;
        return;
      }
      Stop(wm);
      error = "openbox on " + m_name + " announced itself but managed no window within 120 s: " + ReadFile(said);
    }
    if (attempt == 3) return;
  }
}

ManagedDisplay::~ManagedDisplay() {
  Stop(m_wm);
  Stop(m_server);
}

std::vector<XWindow> ManagedDisplay::Windows(const std::string& name) const {
  std::vector<XWindow> found;
  std::istringstream in(Run("xwininfo -display " + m_name + " -root -tree 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    XWindow w;
    if (ParseWindowLine(line, w) && w.name == name) found.push_back(w);
  }
  return found;
}

namespace {

// The value of a window's text property as xprop prints it: name = "value".
std::string QuotedValue(const std::string& out) {
  const size_t q1 = out.find('"'), q2 = out.rfind('"');
  return q1 == std::string::npos || q2 <= q1 ? std::string() : out.substr(q1 + 1, q2 - q1 - 1);
}

std::string WindowName(const std::string& display, const std::string& id) {
  return QuotedValue(Run("xprop -display " + display + " -id " + id + " WM_NAME 2>/dev/null"));
}

}  // namespace

std::vector<std::string> ManagedDisplay::ClientNames() const {
  std::vector<std::string> names;
  const std::vector<std::string> ids = ManagedClients(m_name);
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) names.push_back(WindowName(m_name, *id));
  return names;
}

std::string ManagedDisplay::ClientId(const std::string& name) const {
  const std::vector<std::string> ids = ManagedClients(m_name);
  for (auto id = ids.rbegin(); id != ids.rend(); ++id)
    if (WindowName(m_name, *id) == name) return *id;
  return "";
}

void ManagedDisplay::HoldWindowManager(bool hold) const {
  if (m_wm > 0) kill(m_wm, hold ? SIGSTOP : SIGCONT);
}

RootEvents::RootEvents(const std::string& display, const std::string& file) : m_file(file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  m_pid = Spawn({"xev", "-display", display, "-root", "-event", "substructure"}, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
}

RootEvents::~RootEvents() { Stop(m_pid); }

OtherProgram::OtherProgram(const std::string& display, const std::string& text, const std::string& at) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  m_pid = Spawn({"xmessage", "-display", display, "-geometry", at, "-default", "okay", text}, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
}

OtherProgram::~OtherProgram() { Stop(m_pid); }

bool OtherProgram::Ended() {
  int status = 0;
  if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid) return m_pid <= 0;
  m_pid = -1;
  return true;
}

Stopped::Stopped(pid_t pid) : m_pid(pid) {
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return;
  // The signal takes effect at once, yet is checked: the process's state in /proc is "T".
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  wxStopWatch sw;
  while (!m_ok && sw.Time() < 10000) {
    const std::string text = ReadFile(stat);
    const size_t close = text.rfind(')');
    m_ok = close != std::string::npos && text.compare(close + 1, 3, " T ") == 0;
    if (!m_ok) wxMilliSleep(1);
  }
}

void Stopped::Go() {
  if (m_pid > 0) ::kill(m_pid, SIGCONT);
  m_pid = -1;
}

size_t RootEvents::Count(const std::string& text) const {
  const std::string all = ReadFile(m_file);
  size_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
  return n;
}

std::string ManagedDisplay::ActiveName() const {
  const std::string id = ActiveId(m_name);
  if (id.rfind("0x", 0) != 0 || id == "0x0") return "";
  return WindowName(m_name, id);
}

wxRect ManagedDisplay::OuterRect(const XWindow& w) const { return WithFrame(w, m_name); }

std::string ManagedDisplay::ActiveWindow() const { return ActiveId(m_name); }

bool ManagedDisplay::IsViewable(const std::string& id) const { return apptest::IsViewable(id, m_name); }

bool ManagedDisplay::Click(int x, int y) const { return XConnection(m_name).Click(x, y); }

bool ManagedDisplay::Press(const std::string& key) const { return XConnection(m_name).Press(key); }

std::vector<unsigned char> ManagedDisplay::Pixels(const XWindow& w) const {
  return XConnection(m_name).Pixels(w.id, w.width, w.height);
}

std::vector<XWindow> WindowsOf(pid_t pid) {
  std::vector<XWindow> mine;
  for (const XWindow& w : TopLevels())
    if (PidOf(w.id) == pid && IsViewable(w.id)) mine.push_back(w);
  return mine;
}

std::vector<std::string> StackingOrder() {
  std::vector<std::string> ids;
  for (const XWindow& w : TopLevels())
    if (IsViewable(w.id)) ids.push_back(w.id);
  return ids;
}

wxSize OuterSize(const XWindow& w) { return WithFrame(w, "").GetSize(); }

std::string ActiveWindow() { return ActiveId(""); }

bool WaitUntilSettled(pid_t pid, long ms) {
  wxStopWatch sw;
  const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
  double last = pld::test::ProcessCpuSeconds(pid);
  for (;;) {
    wxStopWatch interval;
    while (interval.Time() < 500) {
      if (wxTheApp) wxTheApp->Yield(true);
      wxMilliSleep(20);
    }
    const double now = pld::test::ProcessCpuSeconds(pid);
    if (now < 0) return false;
    if (now - last < 1.5 * tick) return true;
    if (sw.Time() > ms) return false;
    last = now;
  }
}

bool WaitForWindow(pid_t pid, const std::string& name, long ms) {
  wxStopWatch sw;
  for (;;) {
    for (const XWindow& w : WindowsOf(pid))
      if (w.name == name) return true;
    if (sw.Time() > ms) return false;
    if (wxTheApp) wxTheApp->Yield(true);
    wxMilliSleep(50);
  }
}

}  // namespace apptest
