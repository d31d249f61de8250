/*
 * Shared helpers of the format backends. Failures become IOException, and CheckSize refuses an
 * image before any allocation, going through VoxelBytes and then MemoryBudget. Geometry travels
 * through free-text descriptions as qub_* keys written by GeometryToKeys and read back by
 * KeysToGeometry. Voxels are read straight from the file: pieces built with AddPiece are cut by
 * ReadPieces into parts that run side by side, and RegularFile holds the descriptor. The only
 * shared mutable state is the atomic budget override.
 */
#include "io/io_util.h"

#include "io/parallel_parts.h"
#include "voxel_storage.h"

#include <qub/number_text.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qub::detail {

FormatReader::~FormatReader() = default;

void Fail(const std::string& name, const std::string& what) { throw IOException(name + ": " + what); }

void FailNoVoxels(const std::string& name, const std::string& axis) {
  Fail(name, "the image has no voxels (" + axis + " size is 0)");
}

namespace {
// Zero means no override. It is atomic so a test may set it while other threads call MemoryBudget.
std::atomic<std::uint64_t> g_budgetOverride{0};

// sysconf returns -1 when the count is unknown, which takes the 4 GiB branch.
std::uint64_t DefaultBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t(1) << 32;  // unknown: a modest 4 GiB
  // Dividing the page count by 4 before multiplying by 3 keeps the product from overflowing. For
  // example, 4,000,000 pages of 4096 bytes give 3,000,000 pages, which is 12,288,000,000 bytes.
  return std::uint64_t(pages) / 4 * 3 * std::uint64_t(pageSize);
}
}  // namespace

std::uint64_t MemoryBudget() {
  const std::uint64_t o = g_budgetOverride.load();
  if (o) return o;
  // Computed once, on the first call made without an override. Setting an override later leaves
  // the cached value untouched.
  static const std::uint64_t budget = DefaultBudget();
  return budget;
}

void SetMemoryBudgetForTest(std::uint64_t bytes) { g_budgetOverride.store(bytes); }

namespace {
std::string SizeText(const Vector3d<size_t>& s) {
  return std::to_string(s.x) + " x " + std::to_string(s.y) + " x " + std::to_string(s.z);
}
}  // namespace

std::uint64_t VoxelBytes(const std::string& name, const Vector3d<size_t>& size, size_t bytesPerVoxel) {
  std::uint64_t n = 0;
  // Each product is checked step by step, so only a total above 2^64-1 fails. 60000 x 60000 x 400
  // x 4 bytes (5.76e12) passes, and a zero axis gives 0 without failing.
  if (__builtin_mul_overflow(std::uint64_t(size.x), std::uint64_t(size.y), &n) ||
      __builtin_mul_overflow(n, std::uint64_t(size.z), &n) ||
      __builtin_mul_overflow(n, std::uint64_t(bytesPerVoxel), &n))
    Fail(name, "claims " + SizeText(size) + " voxels, more than can be addressed");
  return n;
}

void CheckSize(const std::string& name, const Vector3d<size_t>& size, size_t bytesPerVoxel,
               std::uint64_t maxDecodable) {
  const std::uint64_t bytes = VoxelBytes(name, size, bytesPerVoxel);
  // The decodable limit is checked first, so the message contrasts the claimed bytes with the
  // bytes the file holds. Only then is the memory budget applied.
  if (bytes > maxDecodable) {
    const auto [claimed, held] = FormatBytesApart(bytes, maxDecodable);
    Fail(name, "claims " + SizeText(size) + " voxels (" + claimed + ") but holds " + held);
  }
  const std::uint64_t budget = MemoryBudget();
  if (bytes > budget)
    Fail(name, "claims " + SizeText(size) + " voxels (" + FormatBytes(bytes) + "), more than the " +
                   FormatBytes(budget) + " one image may take in memory");
}

std::string FormatBytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double v = double(bytes) / 1024.0;
  int u = 0;
  // The threshold is 1023.95 rather than 1024 so that a value "%.1f" would print as "1024.0" moves
  // up a unit. 1048575 bytes is 1023.999 KiB and becomes "1.0 MiB". The unit stops at EiB, and
  // 2^64-1 prints as "16.0 EiB".
  while (v >= 1023.95 && u < 5) {
    v /= 1024.0;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

std::uint64_t SourceSize(const Source& src) {
  if (src.InMemory()) return src.size;
  struct stat st;
  // The file is checked by name. A path that is not a regular file is refused rather than sized.
  if (::stat(src.name.c_str(), &st) != 0) Fail(src.name, std::string("cannot be opened: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) Fail(src.name, "is not a regular file");
  return std::uint64_t(st.st_size);
}

namespace {

std::string Triple(const Vector3d<float>& v) {
  return ShortestText(v.x) + " " + ShortestText(v.y) + " " + ShortestText(v.z);
}

// Three floats separated by blanks, nothing else.
bool ParseTriple(const std::string& s, Vector3d<float>& out) {
  const char* p = s.data();
  const char* const e = p + s.size();
  float v[3];
  for (int i = 0; i < 3; ++i) {
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    // from_chars rejects leading blanks and a leading '+', hence the skip above. It does accept
    // "inf" and "nan", which is why callers test Finite or Resolution::Valid.
    const auto r = std::from_chars(p, e, v[i]);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
  }
  while (p < e && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
  if (p != e) return false;
  out = {v[0], v[1], v[2]};
  return true;
}

bool Finite(const Vector3d<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// "x z", "none".
std::string GivenAxesText(unsigned axes) {
  std::string text;
  for (int a = 0; a < 3; ++a)
    if (axes & (1u << a)) text += std::string(text.empty() ? "" : " ") + "xyz"[a];
  return text.empty() ? "none" : text;
}

bool ParseGivenAxes(const std::string& text, unsigned& axes) {
  // Every mask from 0 to Resolution::kAllAxes is tried against its canonical text. Only that exact
  // spelling parses, so "z x" or "x  z" is rejected.
  for (unsigned a = 0; a <= Resolution::kAllAxes; ++a)
    if (text == GivenAxesText(a)) {
      axes = a;
      return true;
    }
  return false;
}

}  // namespace

void GeometryToKeys(const Vector3d<float>& offset, const Resolution& res, Description& keys) {
  keys["qub_offset"] = Triple(offset);
  keys["qub_resolution"] = Triple(res.GetRes());
  keys["qub_resolution_defined"] = res.IsDefined() ? "1" : "0";
  // The given axes are written only for an undefined resolution.
  if (!res.IsDefined()) keys["qub_resolution_given"] = GivenAxesText(res.GivenAxes());
}

bool KeysToGeometry(Description& keys, ImageHeader& h) {
  bool haveOffset = false, haveRes = false;
  Vector3d<float> offset, res;
  if (auto it = keys.find("qub_offset"); it != keys.end())
    haveOffset = ParseTriple(it->second, offset) && Finite(offset);
  if (auto it = keys.find("qub_resolution"); it != keys.end())
    haveRes = ParseTriple(it->second, res) && Resolution::Valid(res);
  bool defined = true;
  // A missing flag means defined, and only "0" marks a resolution as undefined.
  if (auto it = keys.find("qub_resolution_defined"); it != keys.end()) defined = it->second != "0";
  unsigned given = 0;
  bool haveGiven = false;
  // Unparsable given text counts as absent and passes -1, so SavedResolution falls back to the
  // axes from the format's own fields.
  if (auto it = keys.find("qub_resolution_given"); it != keys.end()) haveGiven = ParseGivenAxes(it->second, given);
  if (haveOffset) h.offset = offset;
  // h.res.GivenAxes() holds the axes the format's own fields set before the keys were applied.
  // Offset and resolution are applied independently, even when only one of them is valid.
  if (haveRes) h.res = SavedResolution(res, defined, haveGiven ? int(given) : -1, h.res.GivenAxes());
  for (auto it = keys.begin(); it != keys.end();) {
    // Every key with the qub_ prefix is removed, unknown ones included, so none of them show up in
    // the user's description.
    if (it->first.compare(0, 4, "qub_") == 0)
      it = keys.erase(it);
    else
      ++it;
  }
  return haveOffset && haveRes;
}

// Trace: values (0.5, 0.5, 1), undefined, savedAxes -1 and fieldAxes equal to all three axes. The
// first branch is skipped and the values differ from 1, so x and y are marked as given.
Resolution SavedResolution(const Vector3d<float>& res, bool defined, int savedAxes, unsigned fieldAxes) {
  Resolution r(res, defined);
  if (defined) return r;
  if (savedAxes >= 0) {
    r.SetGivenAxes(unsigned(savedAxes));
    return r;
  }
  // Fields naming only some axes are a save's claim; all three are written from our values by
  // older saves and by formats that store every axis.
  if (fieldAxes != 0 && fieldAxes != Resolution::kAllAxes)
    r.SetGivenAxes(fieldAxes);
  else if (res != Vector3d<float>(1.f, 1.f, 1.f))
    r.SetGivenAxes(Resolution::kX | Resolution::kY);
  return r;
}

// NaN fails both comparisons, so it is refused as well.
bool UsableVoxelSize(double microns) { return microns >= 1e-30 && microns <= 1e30; }

void UnusableCalibration::Note(const std::string& what, double value, const std::string& unit) {
  // Only the first unusable value is kept; later calls are ignored.
  if (Any()) return;
  // A value a float holds reads as that float ("0.1", not "0.10000000149011612").
  const bool isFloat = std::fabs(value) <= std::numeric_limits<float>::max() && double(float(value)) == value;
  m_text =
      what + " of " + (isFloat ? ShortestText(float(value)) : ShortestText(value)) + (unit.empty() ? "" : " " + unit);
}

void UnusableCalibration::Report(const Source& src) const {
  if (Any() && !src.typeOnly && src.warn)
    src.warn(src.name, "its " + m_text + " cannot be used: the resolution is taken as unknown");
}

Resolution CompleteResolution(const float res[3], const bool known[3]) {
  bool ok[3];
  // For res {2, NaN, 0}, all known, ok is {true, false, false}. The result is (2, 2, 2) with only
  // x marked as given.
  for (int i = 0; i < 3; ++i) ok[i] = known[i] && std::isfinite(res[i]) && res[i] > 0;
  const float fallback = ok[0] ? res[0] : 1.f;
  const Vector3d<float> r(ok[0] ? res[0] : fallback, ok[1] ? res[1] : fallback, ok[2] ? res[2] : fallback);
  Resolution out(r, false);
  out.SetGivenAxes((ok[0] ? Resolution::kX : 0) | (ok[1] ? Resolution::kY : 0) | (ok[2] ? Resolution::kZ : 0));
  return out;
}

size_t ComponentBytes(ImgVoxelType t) {
  // Multi-number voxel types give the width of one component, since byte order applies per
  // component.
  switch (t) {
    case VT_RGB8:
      return 1;
    case VT_RGB16:
      return 2;
    case VT_COMPLEX_FLOAT:
      return 4;
    case VT_COMPLEX_DOUBLE:
      return 8;
    default:
      return VoxelTypeBytes(t);
  }
}

void SwapComponents(unsigned char* p, size_t bytes, size_t width) {
  if (width < 2) return;
  // A trailing stretch shorter than width is left as it is.
  for (size_t i = 0; i + width <= bytes; i += width) std::reverse(p + i, p + i + width);
}

size_t PreadUpTo(int fd, void* dst, size_t n, std::uint64_t offset, int& err) {
  return PreadLoop([fd](void* p, size_t k, std::uint64_t at) { return ::pread(fd, p, k, off_t(at)); }, dst, n, offset,
                   err);
}

bool PreadAll(int fd, void* dst, size_t n, std::uint64_t offset, int& err) {
  return PreadUpTo(fd, dst, n, offset, err) == n;
}

bool WriteAll(int fd, const void* src, size_t n, int& err) {
  auto* p = static_cast<const unsigned char*>(src);
  while (n) {
    // Each call writes at most 1 GiB. A write that reports 0 bytes is taken as ENOSPC, so the loop
    // cannot spin forever.
    const ssize_t w = ::write(fd, p, std::min<size_t>(n, size_t(1) << 30));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

void AddPiece(std::vector<FilePiece>& pieces, const FilePiece& piece) {
  // Empty pieces are dropped. Example: last {at 100, length 50, dst X} and new {at 150, length 20,
  // dst X+50} merge into a length of 70.
  if (!piece.length) return;
  if (!pieces.empty()) {
    FilePiece& last = pieces.back();
    if (last.at + last.length == piece.at && last.dst + last.length == piece.dst) {
      last.length += piece.length;
      return;
    }
  }
  pieces.push_back(piece);
}

void ReadPieces(const std::string& name, int fd, const unsigned char* data, const std::vector<FilePiece>& pieces,
                size_t swapWidth) {
  // Parts of a few MiB: small enough to share out evenly, large enough that a part costs far
  // more than handing it over. Pieces longer than that are cut on number boundaries.
  std::uint64_t total = 0;
  for (const FilePiece& p : pieces) total += p.length;
  if (!total) return;
  const size_t width = PartsAtOnce();
  const size_t unit = std::max<size_t>(swapWidth, 1);
  // The cut aims at four parts per thread, with at least 4 MiB each. With 8 threads and 1 GiB in
  // total it is 1 GiB / 32 = 32 MiB. A single thread means no cutting at all.
  size_t cut = width > 1 ? size_t(std::max<std::uint64_t>(total / (4 * width), std::uint64_t(4) << 20))
                         : std::numeric_limits<size_t>::max();
  // Cuts fall on huge page boundaries of the array: two parts that share a huge page have one
  // thread wait while the other's fault clears it.
  const std::uintptr_t huge = HugePageSize();
  if (huge && cut > huge) cut -= cut % huge;
  // Rounding the cut down to the swap unit keeps every number whole within one part, so the
  // in-place swap never sees half a number.
  cut -= cut % unit;
  std::vector<FilePiece> parts;
  for (const FilePiece& p : pieces) {
    const std::uintptr_t dst = std::uintptr_t(p.dst);
    for (size_t done = 0, end; done < p.length; done = end) {
      end = p.length - done > cut ? done + cut : p.length;
      // When a huge page boundary lies inside (done, end], end moves back to that boundary,
      // rounded down to the unit. Later parts then start on page boundaries.
      if (huge && end < p.length && ((dst + end) & ~(huge - 1)) > dst + done) {
        const size_t at = size_t(((dst + end) & ~(huge - 1)) - dst);
        if (at - at % unit > done) end = at - at % unit;
      }
      parts.push_back({p.at + done, end - done, p.dst + done});
    }
  }
  // Whole pieces per part: few small pieces (a page per strip) would each cost a hand-over.
  std::vector<size_t> first{0};
  std::uint64_t inPart = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Consecutive parts join a group until adding the next would pass cut. A group always holds at
    // least one part.
    if (inPart && inPart + parts[i].length > cut) {
      first.push_back(i);
      inPart = 0;
    }
    inPart += parts[i].length;
  }
  first.push_back(parts.size());
  // Before the parts run: making a huge page whole stalls every processor for a moment, which
  // would hold up the parts already under way.
  for (size_t k = 0; k + 1 < first.size(); ++k) StartWriting(parts[first[k]].dst);
  RunPartsRethrow(first.size() - 1, [&](size_t k) {
    for (size_t i = first[k]; i < first[k + 1]; ++i) {
      const FilePiece& p = parts[i];
      if (data) {
        std::memcpy(p.dst, data + p.at, p.length);
      } else {
        int err = 0;
        // A failing read throws from inside the part. A short read with err 0 means the file ended
        // early.
        if (!PreadAll(fd, p.dst, p.length, p.at, err))
          Fail(name, err ? std::string("cannot be read: ") + std::strerror(err) : std::string("is truncated"));
      }
      SwapComponents(p.dst, p.length, swapWidth);
    }
  });
}

std::pair<std::string, std::string> FormatBytesApart(std::uint64_t a, std::uint64_t b) {
  std::pair<std::string, std::string> t(FormatBytes(a), FormatBytes(b));
  // Example: 61439 and 61440 bytes both print as "60.0 KiB", so both are shown in whole bytes.
  if (a != b && t.first == t.second) t = {std::to_string(a) + " bytes", std::to_string(b) + " bytes"};
  return t;
}

RegularFile::RegularFile(const std::string& name) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; for a regular file the flag means
  // nothing, and fstat then tells what was opened (a name checked first may change hands).
  m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (m_fd < 0) Fail(name, std::string("cannot be opened: ") + std::strerror(errno));
  struct stat st;
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    Fail(name, "is not a regular file");
  }
  m_size = std::uint64_t(st.st_size);
}

// The source is left at -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& o) noexcept : m_fd(o.m_fd), m_size(o.m_size) { o.m_fd = -1; }

RegularFile& RegularFile::operator=(RegularFile&& o) noexcept {
  // Swapping hands this object's old descriptor to o, which closes it when o is destroyed.
  std::swap(m_fd, o.m_fd);
  std::swap(m_size, o.m_size);
  return *this;
}

RegularFile::~RegularFile() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace qub::detail
