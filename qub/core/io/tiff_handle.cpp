// libtiff's client I/O over a descriptor, a buffer in memory or a file being written, and the
// messages of each handle.
#include "io/tiff_handle.h"

#include "io/io_util.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace qub::detail::tiff {

namespace {

// The text is cut at 511 characters by vsnprintf, and the module prefix is added only when the
// module is non-empty: module "TIFFReadDirectory" with text "x" gives "TIFFReadDirectory: x".
std::string Message(const char* module, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  return module && *module ? std::string(module) + ": " + buf : std::string(buf);
}

// libtiff and its codecs word a failed allocation, or one beyond the limit a handle sets, in
// several ways; none of them means that the data are damaged.
bool SaysOutOfMemory(std::string text) {
  // Lowercases a copy so the phrases match in any case; for example, "Failed to Allocate" matches
  // "allocat".
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* words : {"allocat", "out of memory", "insufficient memory", "not enough memory", "no space for"})
    if (text.find(words) != std::string::npos) return true;
  return false;
}

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* d = static_cast<Diagnostics*>(user);
  // Raised on every error, even once the text has stopped growing, so Call can tell whether a call
  // added errors by comparing counts.
  ++d->count;
  const std::string text = Message(module, fmt, ap);
  if (SaysOutOfMemory(text)) d->outOfMemory = true;
  // Text is appended only while it is under 2000 characters, so the last message appended may
  // carry it past that.
  if (d->errors.size() < 2000) {
    if (!d->errors.empty()) d->errors += "; ";
    d->errors += text;
  }
  // Nonzero tells libtiff the message was handled, so its default handler does not run.
  return 1;
}
// libtiff's notice on every old-style JPEG page says nothing about the file's data.
bool SaysNothingOfTheData(const char* module, const std::string& text) {
  return module && std::strcmp(module, "OJPEGSetupDecode") == 0 &&
         text.find("Deprecated and troublesome old-style JPEG compression mode") != std::string::npos;
}

int OnWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* d = static_cast<Diagnostics*>(user);
  std::string text = Message(module, fmt, ap);
  if (SaysNothingOfTheData(module, text)) return 1;
  // Keeps at most 8 distinct texts; a repeat, or a new text once 8 are held, is dropped until
  // TakeWarnings empties the list.
  if (d->warnings.size() < 8 && std::find(d->warnings.begin(), d->warnings.end(), text) == d->warnings.end())
    d->warnings.push_back(std::move(text));
  return 1;
}

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  if (n <= 0 || m->pos >= m->size) return 0;
  // Clamps the request to the bytes left: with size 100, pos 90 and n 20, k is 10.
  const std::uint64_t k = std::min<std::uint64_t>(std::uint64_t(n), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, size_t(k));
  m->pos += k;
  return tmsize_t(k);
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemoryFile*>(h);
  std::uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  // Only an overflow of the 64-bit position is refused; a position past the end is allowed, and
  // MemRead then returns 0.
  if (off > std::numeric_limits<std::uint64_t>::max() - base) return toff_t(-1);
  m->pos = base + off;
  return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// Returning 0 keeps libtiff from mapping, so every read goes through the read procedure.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

tmsize_t FileRead(thandle_t h, void* dst, tmsize_t n) {
  auto* f = static_cast<BufferedFile*>(h);
  if (n <= 0) return 0;
  auto* out = static_cast<unsigned char*>(dst);
  size_t want = size_t(n), done = 0;
  while (want) {
    // Serves what it can from the buffered window [bufAt, bufAt+bufLen) first.
    if (f->pos >= f->bufAt && f->pos < f->bufAt + f->bufLen) {
      const size_t k = std::min<size_t>(want, size_t(f->bufAt + f->bufLen - f->pos));
      std::memcpy(out + done, f->buf.data() + (f->pos - f->bufAt), k);
      f->pos += k, done += k, want -= k;
      continue;
    }
    // A remainder of at least kBuffer bytes is read straight into the caller's memory, skipping
    // the copy and leaving the buffer as it was.
    if (want >= BufferedFile::kBuffer) {
      // pread leaves the descriptor's offset alone, so handles sharing one descriptor each keep
      // their own pos.
      const ssize_t got = ::pread(f->fd, out + done, want, off_t(f->pos));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      f->pos += std::uint64_t(got), done += size_t(got), want -= size_t(got);
      continue;
    }
    // A miss refills the buffer at pos: with bufAt 0 and bufLen 65536, 10 bytes wanted at 70000
    // load 64 KiB at 70000 and then copy 10 from it.
    const ssize_t got = ::pread(f->fd, f->buf.data(), f->buf.size(), off_t(f->pos));
    if (got < 0 && errno == EINTR) continue;
    f->bufAt = f->pos;
    // A failed or empty read leaves bufLen 0, so no stale window is served, and the loop ends with
    // a short count.
    f->bufLen = got > 0 ? size_t(got) : 0;
    if (got <= 0) break;
  }
  return tmsize_t(done);
}
toff_t FileSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<BufferedFile*>(h);
  const std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  if (off > std::numeric_limits<std::uint64_t>::max() - base) return toff_t(-1);
  f->pos = base + off;
  return f->pos;
}
// Does nothing: the descriptors are closed by Open's failure path, the destructor or Close,
// according to m_ownsFd.
int FileClose(thandle_t) { return 0; }
toff_t FileSize(thandle_t h) { return static_cast<BufferedFile*>(h)->size; }

tmsize_t OutRead(thandle_t h, void* dst, tmsize_t n) {
  auto* f = static_cast<WrittenFile*>(h);
  tmsize_t done = 0;
  // Once an error is latched, reads stop and return -1.
  while (done < n && !f->error) {
    const ssize_t got = ::read(f->fd, static_cast<char*>(dst) + done, size_t(n - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) f->Latch(errno);
    if (got <= 0) break;
    done += got;
  }
  return f->error ? -1 : done;
}
tmsize_t OutWrite(thandle_t h, void* src, tmsize_t n) {
  auto* f = static_cast<WrittenFile*>(h);
  int err = 0;
  if (!f->error && n > 0 && !WriteAll(f->fd, src, size_t(n), err)) f->Latch(err);
  // While strips are placed, each write advances nextStrip by n, so the next strip follows this
  // one.
  if (f->placingStrips) f->nextStrip += std::uint64_t(n);
  return f->error ? -1 : n;
}
toff_t OutSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<WrittenFile*>(h);
  if (f->error) return toff_t(-1);
  // libtiff appends a strip by seeking to the end; that seek is sent to nextStrip inside the
  // reserved space instead.
  if (f->placingStrips && whence == SEEK_END) {
    off = f->nextStrip;
    whence = SEEK_SET;
  }
  const off_t at = ::lseek(f->fd, off_t(off), whence);
  if (at < 0) f->Latch(errno);
  return at < 0 ? toff_t(-1) : toff_t(at);
}
toff_t OutSize(thandle_t h) {
  auto* f = static_cast<WrittenFile*>(h);
  struct stat st;
  // After a latched error, or when fstat fails, the size reads as 0.
  if (!f->error && ::fstat(f->fd, &st) == 0) return toff_t(st.st_size);
  f->Latch(errno);
  return 0;
}

}  // namespace

Handle::Handle(const Source& src, const std::string& path, const char* mode) { Open(src, path, mode, nullptr); }

// Shares other's descriptor, or reads memory again, with the "rmch" mode.
Handle::Handle(const Source& src, const Handle& other) { Open(src, src.name, "rmch", &other.m_file); }

void Handle::Open(const Source& src, const std::string& path, const char* mode, const BufferedFile* shared) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) throw std::bad_alloc();
  // Each handle's messages go to its own m_diag through the user pointer.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &m_diag);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &m_diag);
  if (mode[0] == 'r') {
    // libtiff's own buffers stay within the budget (but a test's tiny budget must not stop
    // it from opening the file at all).
    const std::uint64_t cap = std::max<std::uint64_t>(MemoryBudget(), std::uint64_t(16) << 20);
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        opts, tmsize_t(std::min<std::uint64_t>(cap, std::uint64_t(std::numeric_limits<tmsize_t>::max()))));
  }
  // A borrowed descriptor is never closed here, and this handle gets a position and buffer of its
  // own.
  if (shared && shared->fd >= 0 && !src.InMemory()) {
    m_ownsFd = false;
    m_file.fd = shared->fd;
    m_file.size = shared->size;
    m_file.buf.resize(BufferedFile::kBuffer);
  } else if (!src.InMemory() && mode[0] == 'r') {
    m_file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // When fstat fails, the descriptor is closed and fd stays -1, so libtiff opens the path itself
    // below.
    if (m_file.fd >= 0 && ::fstat(m_file.fd, &st) == 0) {
      m_file.size = std::uint64_t(st.st_size);
      m_file.buf.resize(BufferedFile::kBuffer);  // here: nothing may throw inside libtiff's calls
    } else if (m_file.fd >= 0) {
      ::close(m_file.fd);
      m_file.fd = -1;
    }
  }
  if (mode[0] == 'w') {
    // As libtiff would open it.
    m_out.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_out.fd < 0) {
      // Latching errno lets Reason give the system's words.
      m_out.Latch(errno);
      TIFFOpenOptionsFree(opts);
      Fail(src.name, Reason("cannot be written"));
    }
    m_tif = TIFFClientOpenExt(src.name.c_str(), mode, &m_out, OutRead, OutWrite, OutSeek, FileClose, OutSize, MemMap,
                              MemUnmap, opts);
  } else if (src.InMemory()) {
    // The pointer alone is kept: the caller's bytes must stay valid as long as the handle lives.
    m_mem.data = src.data;
    m_mem.size = src.size;
    m_tif = TIFFClientOpenExt(src.name.c_str(), mode, &m_mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                              MemUnmap, opts);
  } else if (m_file.fd >= 0) {
    m_tif = TIFFClientOpenExt(src.name.c_str(), mode, &m_file, FileRead, MemWrite, FileSeek, FileClose, FileSize,
                              MemMap, MemUnmap, opts);
  } else {
    // Fallback when no descriptor could be had; libtiff's errors still reach m_diag through opts.
    m_tif = TIFFOpenExt(path.c_str(), mode, opts);
  }
  TIFFOpenOptionsFree(opts);
  if (!m_tif) {
    // Closes only what this handle owns; a shared descriptor stays open for its owner.
    if (m_file.fd >= 0 && m_ownsFd) ::close(m_file.fd);
    if (m_out.fd >= 0) ::close(m_out.fd);
    Fail(src.name, Reason(mode[0] == 'w' ? "cannot be written" : "is not a readable TIFF file"));
  }
}
Handle::~Handle() {
  // TIFFClose runs first because it may still write or report through the descriptors closed after
  // it.
  if (m_tif) TIFFClose(m_tif);
  if (m_file.fd >= 0 && m_ownsFd) ::close(m_file.fd);
  if (m_out.fd >= 0) ::close(m_out.fd);
}

bool Handle::ReadAt(std::uint64_t at, size_t n, unsigned char* out) const {
  if (m_mem.data) {
    // Written as size - at < n so that at + n cannot overflow: with size 100, at 90 and n 20 it
    // refuses.
    if (at > m_mem.size || m_mem.size - at < n) return false;
    std::memcpy(out, m_mem.data + at, n);
    return true;
  }
  if (m_file.fd < 0 || at > m_file.size || m_file.size - at < n) return false;
  // The page headers read here are those libtiff reads too: through its buffer, once.
  const std::uint64_t pos = std::exchange(m_file.pos, at);
  const tmsize_t got = FileRead(&m_file, out, tmsize_t(n));
  m_file.pos = pos;
  return got == tmsize_t(n);
}

std::string Handle::Reason(const std::string& what) const {
  // A failed system call takes precedence over libtiff's text.
  if (m_out.error) return what + ": " + std::strerror(m_out.error);
  return m_diag.errors.empty() ? what : what + " (" + m_diag.errors + ")";
}

void Handle::ReserveStrips(std::uint64_t bytes) {
  struct stat st;
  if (m_out.error) return;
  // Extends the file with ftruncate: a 1000-byte file with bytes 5000 becomes 6000 long, strips go
  // from 1000 onward, and libtiff's later appends land after 6000.
  if (::fstat(m_out.fd, &st) != 0 || ::ftruncate(m_out.fd, st.st_size + off_t(bytes)) != 0) {
    m_out.Latch(errno);
    return;
  }
  m_out.nextStrip = std::uint64_t(st.st_size);
}

bool Handle::Close() {
  TIFF* t = m_tif;
  // Clearing m_tif first keeps the destructor from closing it again.
  m_tif = nullptr;
  const int flushed = TIFFFlush(t);
  TIFFClose(t);
  if (m_out.fd >= 0 && ::close(m_out.fd) != 0) m_out.Latch(errno);
  m_out.fd = -1;
  // True only if the flush worked, no libtiff error was ever recorded on this handle, and no
  // system call failed.
  return flushed && m_diag.errors.empty() && !m_out.error;
}

}  // namespace qub::detail::tiff
