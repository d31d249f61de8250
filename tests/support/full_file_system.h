#pragma once
// Runs a piece of a test in a child process, optionally on a small file system of its own, to see
// what the code does when a file-size limit or a full disk stops a write. The child reports
// through a pipe and the parent makes the assertions: gtest's assertions must not be used in the
// body (their failures would stay in the child).
#include "temp_dir.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pld::test {

// What the child's body returned, or why it could not run (then the test should skip).
struct ChildOutcome {
  std::string skipped;
  std::string findings;
};

// A tmpfs mounted on a fresh folder, seen only by the child that mounted it.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::string root) : m_root(std::move(root)), m_dir(m_root + "/work") {}
  // The folder the body works in; nothing else of the body's lies in it.
  const std::string& dir() const { return m_dir; }
  // Takes all free space but `leave` bytes (a multiple of the page size) with a file outside dir();
  // false when the file system could not be filled.
  bool Fill(size_t leave = 0) const {
    const int fd = ::open((m_root + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(64 << 10, 'f');
    off_t size = 0;
    int err = 0;
    while (!err) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n > 0) size += n;
      if (n < 0 && errno != EINTR) err = errno;
    }
    const bool ok = err == ENOSPC && off_t(leave) <= size && ::ftruncate(fd, size - off_t(leave)) == 0;
    return ::close(fd) == 0 && ok;
  }

 private:
  std::string m_root, m_dir;
};

namespace detail {

// Reads everything the child writes, then its exit status.
inline ChildOutcome Collect(pid_t child, int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n > 0) got.append(buf, size_t(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(fd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ChildOutcome out;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.empty())
    out.findings = "the child process ended with status " + std::to_string(status) + " after: " + got;
  else if (got[0] == 'S')
    out.skipped = got.substr(1);
  else
    out.findings = got.substr(1);
  return out;
}

// body(skip) returns the findings, or sets skip to say why it could not run.
inline ChildOutcome Fork(const std::function<std::string(std::string& skip)>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {std::string("no pipe: ") + std::strerror(errno), ""};
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {std::string("no child process: ") + std::strerror(errno), ""};
  }
  if (child == 0) {
    ::close(fds[0]);
    std::string skip;
    const std::string found = body(skip);
    const std::string report = skip.empty() ? "R" + found : "S" + skip;
    for (size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0 && errno != EINTR) ::_exit(3);
      if (n > 0) done += size_t(n);
    }
    ::_exit(0);  // no exit handlers: the leak check and gtest's belong to the parent
  }
  ::close(fds[1]);
  return Collect(child, fds[0]);
}

inline bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  return ::close(fd) == 0 && ok;
}

// A mount namespace of this process's own, in which nothing is seen outside; "" or why not.
inline std::string PrivateMounts() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the right to mount: a user namespace, in which this user is root.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("no mount namespace of its own: ") + std::strerror(errno);
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return std::string("no user mapping in the new user namespace: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("the mounts cannot be made private: ") + std::strerror(errno);
  return "";
}

}  // namespace detail

// Runs body in a child process (the test process keeps its limits and signal handlers).
inline ChildOutcome InChild(const std::function<std::string()>& body) {
  return detail::Fork([&](std::string&) { return body(); });
}

// Runs body in a child process that has a tmpfs of `bytes` mounted on a fresh folder; the mount
// is private to the child and goes with it. Skipped where no mount namespace can be had.
inline ChildOutcome OnSmallFileSystem(size_t bytes, const std::function<std::string(const SmallFileSystem&)>& body) {
  const TempDir mountPoint;
  return detail::Fork([&](std::string& skip) -> std::string {
    skip = detail::PrivateMounts();
    if (!skip.empty()) return "";
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("pldtest", mountPoint.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      skip = std::string("a tmpfs cannot be mounted: ") + std::strerror(errno);
      return "";
    }
    const SmallFileSystem fs(mountPoint.path());
    if (::mkdir(fs.dir().c_str(), 0700) != 0) return std::string("no folder on the tmpfs: ") + std::strerror(errno);
    return body(fs);
  });
}

}  // namespace pld::test
