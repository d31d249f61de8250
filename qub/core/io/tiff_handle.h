#pragma once
// A libtiff handle over a file, a buffer in memory or a file being written, with its messages
// kept per handle; never installed.
#include "backend.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qub::detail::tiff {

// Messages of one handle; libtiff's own handlers stay untouched and nothing reaches stderr.
struct Diagnostics {
  std::string errors;
  unsigned count = 0;                 // errors reported, the text's limit aside
  bool outOfMemory = false;           // an error said that memory ran out
  std::vector<std::string> warnings;  // since they were last taken, each text once
};

// A read-only file in memory, for the fuzzers.
struct MemoryFile {
  const unsigned char* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
};

// A file read through a buffer of its own: libtiff reads a page header in several small pieces,
// each a system call of its own otherwise, and a header walk over hundreds of pages is then
// mostly system calls. Reads at least as large as the buffer go straight to the file.
struct BufferedFile {
  static constexpr size_t kBuffer = 64 << 10;
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  std::uint64_t bufAt = 0;
  size_t bufLen = 0;
  std::vector<unsigned char> buf;  // kBuffer bytes
};

// A file written through a descriptor of our own: the first failed call keeps the system's reason
// and nothing is done after it, so the message can give that reason (libtiff's own words say only
// that a write failed).
struct WrittenFile {
  int fd = -1;
  int error = 0;  // errno of the first failed call
  // While set, what libtiff appends at the end of the file (strips) goes to nextStrip instead.
  bool placingStrips = false;
  std::uint64_t nextStrip = 0;
  void Latch(int e) {
    if (!error) error = e ? e : EIO;
  }
};

class Handle {
 public:
  // mode "rmch" (no memory mapping: much faster reads; no chopping of large strips into many
  // small reads; the file header only: no page header is read before the caller has looked at
  // it) or "w"/"w8" (path is then written through a descriptor of our own).
  Handle(const Source& src, const std::string& path, const char* mode);
  // Another read handle on the file that `other` reads, through its descriptor (or memory);
  // `other` outlives it.
  Handle(const Source& src, const Handle& other);
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  TIFF* get() const { return m_tif; }
  unsigned ErrorCount() const { return m_diag.count; }

  // What one libtiff call came to: its result, and what its own errors said (an allocation that
  // failed before it, and was got over, is no part of it).
  template <class R>
  struct Outcome {
    R result;
    bool failed = false;       // the call reported errors
    bool outOfMemory = false;  // one of them said that memory ran out
  };
  // Runs f(TIFF*) as one call with errors of its own.
  template <class F>
  auto Call(F&& f) -> Outcome<decltype(f(static_cast<TIFF*>(nullptr)))> {
    const unsigned before = m_diag.count;
    m_diag.outOfMemory = false;
    auto result = f(m_tif);
    return {result, m_diag.count != before, m_diag.outOfMemory};
  }
  // libtiff's warnings since they were last taken.
  bool HasWarnings() const { return !m_diag.warnings.empty(); }
  std::vector<std::string> TakeWarnings() { return std::exchange(m_diag.warnings, {}); }
  // "what: the system's reason" when a write failed, else "what (libtiff's words)".
  std::string Reason(const std::string& what) const;
  // Reads n bytes of the file at `at` through the open descriptor and the buffer libtiff reads
  // by (or from memory); false when they are not all there.
  bool ReadAt(std::uint64_t at, size_t n, unsigned char* out) const;
  // The descriptor the file is read through; -1 for a file in memory.
  int Descriptor() const { return m_file.fd; }
  // The strips of the pages to come go back to back from the end of the file as it is now, and
  // the page headers after those `bytes` (readers of the common description convention take a
  // stack's voxels as one run): strips are written between PlaceStrips(true) and (false).
  void ReserveStrips(std::uint64_t bytes);
  void PlaceStrips(bool on) { m_out.placingStrips = on; }
  // Closes and reports whether anything failed on the way.
  bool Close();

 private:
  void Open(const Source& src, const std::string& path, const char* mode, const BufferedFile* shared);

  Diagnostics m_diag;  // outlives m_tif: TIFFClose may still report
  MemoryFile m_mem;
  mutable BufferedFile m_file;  // ReadAt shares its buffer
  bool m_ownsFd = true;
  WrittenFile m_out;
  TIFF* m_tif = nullptr;
};

}  // namespace qub::detail::tiff
