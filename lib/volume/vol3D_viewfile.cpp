#include "volume/vol3D_viewfile.h"

#include <qub/exceptions.h>
#include <qub/save_target.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace pld {
namespace {

void Append(std::string& out, double v) {
  char buf[400];  // fixed notation of the largest double needs ~310 digits
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 11);
  out.append(buf, r.ptr);
  out += ' ';
}

// Like formatted input of one number: skips white space, takes the longest number prefix.
template <class T>
bool Next(const char*& p, const char* end, T& out) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
  const char* start = p;
  if (start < end && *start == '+') ++start;
  T v{};
  const auto r = std::from_chars(start, end, v, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  out = v;
  p = r.ptr;
  return true;
}

}  // namespace

std::string vol3D_ViewFileName(const std::string& typed) {
  const size_t slash = typed.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = typed.find_last_of('.');
  if (dot != std::string::npos && dot > start && dot + 1 < typed.size()) return typed;
  if (dot != std::string::npos && dot > start) return typed + "pldview";  // "name." had it half typed
  return typed + ".pldview";
}

std::string vol3D_FormatView(const vol3D_ViewState& view) {
  std::string out;
  Append(out, view.eyeZ);
  for (float m : view.modelMatrix) Append(out, m);
  Append(out, view.clipPlane[3]);
  for (float m : view.planeMatrix) Append(out, m);
  return out;
}

int vol3D_ParseView(const std::string& text, vol3D_ViewState& view) {
  const char* p = text.data();
  const char* end = p + text.size();
  int n = 0;
  if (!Next(p, end, view.eyeZ)) return n;
  ++n;
  for (float& m : view.modelMatrix) {
    if (!Next(p, end, m)) return n;
    ++n;
  }
  if (!Next(p, end, view.clipPlane[3])) return n;
  ++n;
  for (float& m : view.planeMatrix) {
    if (!Next(p, end, m)) return n;
    ++n;
  }
  return n;
}

bool vol3D_WriteViewFile(const std::string& path, const vol3D_ViewState& view, std::string* reason) {
  auto refuse = [reason, &path](const std::string& why) {
    if (reason) *reason = path + ": " + why;
    return false;
  };
  auto fail = [&refuse](int err) { return refuse(std::strerror(err)); };
  // Written beside the file it replaces (through a link to the file it names, also one that
  // names nothing yet) and renamed over it only when complete: a full disk leaves the old view
  // as it was.
  std::string target;
  try {
    target = qub::SaveTarget(path);
  } catch (const qub::IOException& e) {
    if (reason) *reason = e.what();
    return false;
  }
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return refuse("is not a regular file");
  if (exists && ::access(target.c_str(), W_OK) != 0) return fail(errno);

  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp =
        dir + "." + base.substr(0, 100) + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(errno);
  }
  if (fd < 0) return fail(EEXIST);
  if (exists) (void)::fchmod(fd, old.st_mode & 07777);

  const std::string text = vol3D_FormatView(view);
  int err = 0;
  for (size_t done = 0; done < text.size() && !err;) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += size_t(n);
    else if (n < 0 && errno != EINTR)
      err = errno;
  }
  if (!err && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return fail(err);
  }
  return true;
}

bool vol3D_ReadViewFile(const std::string& path, vol3D_ViewState& view, std::string* reason) {
  auto fail = [reason, &path](const std::string& why) {
    if (reason) *reason = path + ": " + why;
    return false;
  };
  // Opened without waiting, so that a FIFO is refused instead of blocking for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot be opened: ") + std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("is not a regular file");
  }
  // A view file is one short line; anything long is not one and is read only in part.
  std::string text(64 * 1024, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(std::string("cannot be read: ") + std::strerror(err));
    }
    if (n == 0) break;
    got += size_t(n);
  }
  ::close(fd);
  text.resize(got);
  vol3D_ParseView(text, view);
  return true;
}

}  // namespace pld
