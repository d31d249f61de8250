#include "volume/vol3D_viewfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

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
  auto fail = [reason](const std::string& what, int err) {
    if (reason) *reason = what + ": " + std::strerror(err);
    return false;
  };
  // Written beside the file it replaces (through a link to the file it names) and renamed
  // over it only when complete: a full disk leaves the old view as it was.
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return fail(path, EISDIR);
  if (exists && ::access(target.c_str(), W_OK) != 0) return fail(path, errno);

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
    if (fd < 0 && errno != EEXIST) return fail(path, errno);
  }
  if (fd < 0) return fail(path, EEXIST);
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
    return fail(path, err);
  }
  return true;
}

bool vol3D_ReadViewFile(const std::string& path, vol3D_ViewState& view) {
  std::ifstream in(path);
  if (!in) return false;
  // A view file is one short line; anything long is not one and is read only in part.
  std::string text;
  text.resize(64 * 1024);
  in.read(&text[0], std::streamsize(text.size()));
  if (in.bad()) return false;  // e.g. a directory
  text.resize(size_t(in.gcount()));
  vol3D_ParseView(text, view);
  return true;
}

}  // namespace pld
