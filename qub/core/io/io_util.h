#pragma once
// Size checks, limits and shared helpers of the format backends; never installed.
#include "backend.h"
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qub::detail {

// Throws IOException("<name>: <what>").
[[noreturn]] void Fail(const std::string& name, const std::string& what);

// Passes "<name>: <what>" to the read warning handler (qub/read_warning.h); the format modules
// warn through Source::warn instead.
void Warn(const std::string& name, const std::string& what);

// "<name>: the image has no voxels (<axis> size is 0)".
[[noreturn]] void FailNoVoxels(const std::string& name, const std::string& axis);

// The most bytes one image may take: 75% of physical memory unless a test set another value.
std::uint64_t MemoryBudget();
// Test hook: 0 restores the default.
void SetMemoryBudgetForTest(std::uint64_t bytes);

// size.x * size.y * size.z * bytesPerVoxel, overflow-checked (IOException on overflow).
std::uint64_t VoxelBytes(const std::string& name, const Vector3d<size_t>& size, size_t bytesPerVoxel);
// Refuses an image larger than the budget or than maxDecodable (the most the stored bytes can
// decode to): "claims 60000 x 60000 x 400 voxels (2.6 TiB) but holds 912 bytes".
void CheckSize(const std::string& name, const Vector3d<size_t>& size, size_t bytesPerVoxel, std::uint64_t maxDecodable);
// "912 bytes", "12.3 GiB".
std::string FormatBytes(std::uint64_t bytes);

// Size of the file or of the memory buffer behind a source (IOException when it cannot be read).
std::uint64_t SourceSize(const Source& src);

// The layer's own exact geometry keys (qub_offset, qub_resolution, qub_resolution_defined and,
// for an undefined resolution, qub_resolution_given: "x z", "none"), floats in shortest round-trip
// form; written by every format that stores free text.
void GeometryToKeys(const Vector3d<float>& offset, const Resolution& res, Description& keys);
// Applies and removes the qub_* keys of keys; true when the geometry keys were present and valid.
// The resolution is SavedResolution(keys' values, keys' flag, the axes h's resolution was given).
bool KeysToGeometry(Description& keys, ImageHeader& h);
// The resolution our saves store: values, a defined flag and which axes of an undefined one were
// given (savedAxes; -1 where an older save left them out). For older saves, fieldAxes, the axes
// the format's own fields gave, tell when they name some but not all (a TIFF save's x and y tags);
// otherwise values other than the readers' stand-in, one voxel per micrometre, came from a file's
// x and y.
Resolution SavedResolution(const Vector3d<float>& res, bool defined, int savedAxes, unsigned fieldAxes);
// A voxel size a file gives, in micrometres: usable when finite and within [1e-30, 1e30], so that
// the resolution and the image's extent stay ordinary floats in the views' arithmetic.
bool UsableVoxelSize(double microns);

// The first calibration value of a file that gives no usable voxel size, named as the file
// stores it. Every format treats the whole resolution as unknown then, and says so.
class UnusableCalibration {
 public:
  // Keeps "<what> of <value> <unit>" unless one was kept before.
  void Note(const std::string& what, double value, const std::string& unit);
  bool Any() const { return !m_text.empty(); }
  // Warns "<name>: its x resolution of 0 pixels per inch cannot be used: the resolution is taken
  // as unknown" through src.warn, unless only the type is wanted (the file is read again for its
  // voxels).
  void Report(const Source& src) const;

 private:
  std::string m_text;
};

// Resolution from per-axis calibrations: an axis without one takes x's when x has one, else 1;
// given on the axes that came from the file (defined when all three did); never 0, negative or
// non-finite.
Resolution CompleteResolution(const float res[3], const bool known[3]);

// --- reading voxels straight from the file ----------------------------------------------------

// Width of the numbers a voxel is made of (the unit of byte order).
size_t ComponentBytes(ImgVoxelType t);
// Reverses the byte order of every width-byte number in [p, p + bytes).
void SwapComponents(unsigned char* p, size_t bytes, size_t width);
// Reads n bytes at offset through read(dst, n, offset), a call like pread that may deliver
// fewer bytes than asked (or fail with EINTR) and is asked again for the rest. Returns how many
// bytes arrived: n, or fewer at the end of the file (err 0) or on an error (err set).
template <class Read>
size_t PreadLoop(Read&& read, void* dst, size_t n, std::uint64_t offset, int& err) {
  auto* p = static_cast<unsigned char*>(dst);
  size_t got = 0;
  err = 0;
  while (got < n) {
    const long long r = read(p + got, std::min<size_t>(n - got, size_t(1) << 30), offset + got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) err = errno ? errno : EIO;
    if (r <= 0) break;
    got += size_t(r);
  }
  return got;
}
// PreadLoop over pread on fd.
size_t PreadUpTo(int fd, void* dst, size_t n, std::uint64_t offset, int& err);
// Reads exactly n bytes at offset; false at end of file (err 0) or on an error (err set).
bool PreadAll(int fd, void* dst, size_t n, std::uint64_t offset, int& err);
// Writes exactly n bytes at the file position; false with err set when the system refuses (a
// write that takes nothing counts as a full disk).
bool WriteAll(int fd, const void* src, size_t n, int& err);

// A run of file bytes that lands unchanged in the voxel array.
struct FilePiece {
  std::uint64_t at = 0;  // offset in the file
  size_t length = 0;     // bytes
  unsigned char* dst = nullptr;
};
// Appends a piece, joining it to the last one when both the file bytes and the array bytes follow
// on, so that the layout's longest runs are read in one call each.
void AddPiece(std::vector<FilePiece>& pieces, const FilePiece& piece);
// Reads the pieces from fd (or from memory when data is not null, for the fuzzers), cut into
// parts that run side by side on the library's reading threads; every number then has its byte order
// reversed when swapWidth > 1. Fails with "<name>: is truncated" or "cannot be read: <error>".
void ReadPieces(const std::string& name, int fd, const unsigned char* data, const std::vector<FilePiece>& pieces,
                size_t swapWidth);

// Two sizes a message compares, as FormatBytes gives them, or both in whole bytes when that would
// show different sizes alike ("60.0 KiB declared, 60.0 KiB present").
std::pair<std::string, std::string> FormatBytesApart(std::uint64_t a, std::uint64_t b);

// A file opened for reading through one descriptor, closed with the object. Opening never blocks
// (a FIFO or a device would wait for a writer), and anything but a regular file is refused.
class RegularFile {
 public:
  // IOException "<name>: cannot be opened: <why>" or "<name>: is not a regular file".
  explicit RegularFile(const std::string& name);
  RegularFile() = default;
  RegularFile(RegularFile&& o) noexcept;
  RegularFile& operator=(RegularFile&& o) noexcept;
  ~RegularFile();

  int fd() const { return m_fd; }
  std::uint64_t size() const { return m_size; }

 private:
  int m_fd = -1;
  std::uint64_t m_size = 0;
};

}  // namespace qub::detail
