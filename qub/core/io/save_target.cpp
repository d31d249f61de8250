#include <qub/exceptions.h>
#include <qub/save_target.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qub {

std::string SaveTarget(const std::string& path) {
  auto fail = [&path](int err) { throw IOException(path + ": cannot be written: " + std::strerror(err)); };
  std::string at = path;
  // The kernel's own limit on links in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;  // a new file, or the end of a dangling link
      fail(errno);
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size());
    if (n < 0) fail(errno);
    if (size_t(n) >= buf.size()) fail(ENAMETOOLONG);  // the link grew under us
    const std::string link(buf.data(), size_t(n));
    if (link.empty()) fail(ENOENT);
    const size_t slash = at.find_last_of('/');
    at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
  }
  fail(ELOOP);
  return at;  // not reached
}

}  // namespace qub
