// The layer's own format: a 128-byte little-endian header with a CRC, the description, the
// voxels. Every voxel type, exact geometry, one read straight into the array.
#include "io/description_text.h"
#include "io/io_util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace qub::detail {

namespace {

// The first 8 bytes of the file, checked first by Parse.
constexpr unsigned char kMagic[8] = {0x89, 'Q', 'U', 'B', '\r', '\n', 0x1a, '\n'};
constexpr size_t kHeaderSize = 128;
// The CRC covers bytes 0-95 and is stored at byte 96. The writer leaves bytes 100-127 zero.
constexpr size_t kCrcSpan = 96;
constexpr std::uint32_t kMaxDescription = 1u << 20;
constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
// Header flags: the resolution is defined; or it is not and bits 2-4 hold the axes that were
// given (x, y, z), which saves before that flag left out.
constexpr std::uint32_t kDefined = 1, kAxesRecorded = 2, kAxesShift = 2, kAxesFlags = 7u << kAxesShift,
                        kKnownFlags = kDefined | kAxesRecorded | kAxesFlags;

// Assembles the value byte by byte, so the result does not depend on host byte order.
template <class U>
U GetLE(const unsigned char* p) {
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v |= U(p[i]) << (8 * i);
  return v;
}
// Reinterprets the little-endian bits as a float; no numeric conversion takes place.
float GetF32(const unsigned char* p) {
  const std::uint32_t u = GetLE<std::uint32_t>(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
template <class U>
void PutLE(unsigned char* p, U v) {
  for (size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutF32(unsigned char* p, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  PutLE(p, u);
}

// Rounds up to a multiple of 64: 0 gives 0, 1 gives 64, 64 gives 64 and 65 gives 128. The voxels
// therefore start on a 64-byte boundary.
std::uint64_t RoundUp64(std::uint64_t n) { return (n + 63) / 64 * 64; }

// One escaped key=value line per entry, each ending in a newline.
std::string EncodeDescription(const Description& d) {
  std::string text;
  for (const auto& kv : d) {
    if (kv.first.compare(0, 4, "qub_") == 0) continue;  // geometry lives in the header
    text += Escape(kv.first, true, EscapeStyle::EqualsSign) + "=" + Escape(kv.second, false, EscapeStyle::EqualsSign) +
            "\n";
  }
  return text;
}

// Splits at each newline; a last line without one is still read. A line with no separator gets an
// empty value. Empty keys and qub_ keys are dropped, and a later duplicate wins.
Description DecodeDescription(const std::string& text) {
  Description d;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find('\n', i);
    if (e == std::string::npos) e = text.size();
    const std::string line = text.substr(i, e - i);
    i = e + 1;
    const size_t eq = KeySeparator(line, EscapeStyle::EqualsSign);
    const std::string key = Unescape(line.substr(0, eq), EscapeStyle::EqualsSign);
    const std::string value =
        eq == std::string::npos ? std::string() : Unescape(line.substr(eq + 1), EscapeStyle::EqualsSign);
    if (!key.empty() && key.compare(0, 4, "qub_") != 0) d[key] = value;
  }
  return d;
}

// The constructor reads and validates the header and the description. ReadVoxels reads the voxel
// block, which follows the padded description.
class QubReader final : public FormatReader {
 public:
  QubReader(const Source& src) : m_src(src) {
    std::uint64_t fileSize;
    unsigned char hdr[kHeaderSize];
    if (src.InMemory()) {
      fileSize = src.size;
      if (fileSize < kHeaderSize) TooShort(fileSize);
      std::memcpy(hdr, src.data, kHeaderSize);
    } else {
      m_file = RegularFile(src.name);
      fileSize = m_file.size();
      if (fileSize < kHeaderSize) TooShort(fileSize);
      int err = 0;
      if (!PreadAll(m_file.fd(), hdr, kHeaderSize, 0, err)) ReadError(err);
    }
    Parse(hdr, fileSize);
  }

  const ImageHeader& Header() const override { return m_h; }

  // bytes must equal the data length the header announced. On big-endian hosts the last argument
  // is the component width, which matches the swap WriteQub does; otherwise it is 1.
  void ReadVoxels(void* dst, size_t bytes) override {
    if (bytes != m_dataLength)
      throw InternalException(m_src.name + ": asked for " + std::to_string(bytes) +
                              " bytes of voxels, the file holds " + std::to_string(m_dataLength));
    if (!bytes) return;
    auto* p = static_cast<unsigned char*>(dst);
    ReadPieces(m_src.name, m_file.fd(), m_src.InMemory() ? m_src.data : nullptr, {{m_dataOffset, bytes, p}},
               kBigEndianHost ? ComponentBytes(m_h.type) : 1);
    if (m_h.type == VT_BINARY)  // any other byte in a bool would be undefined behaviour
      for (size_t i = 0; i < bytes; ++i) p[i] = p[i] != 0;
  }

 private:
  [[noreturn]] void TooShort(std::uint64_t n) {
    Fail(m_src.name, "is too short for an image header (" + FormatBytes(n) + ")");
  }
  [[noreturn]] void ReadError(int err) {
    Fail(m_src.name, err ? std::string("cannot be read: ") + std::strerror(err) : std::string("is truncated"));
  }

  // The CRC is checked right after the signature and version, before any field that depends on it.
  // The minor version at byte 10 is not checked. The file size must match the header exactly.
  void Parse(const unsigned char* h, std::uint64_t fileSize) {
    const std::string& name = m_src.name;
    if (std::memcmp(h, kMagic, 8) != 0) Fail(name, "is not a QUB file (bad signature)");
    const unsigned major = GetLE<std::uint16_t>(h + 8);
    if (major != 1) Fail(name, "has QUB format version " + std::to_string(major) + ", this program reads version 1");
    const std::uint32_t crc = GetLE<std::uint32_t>(h + 96);
    if (std::uint32_t(crc32(0L, h, kCrcSpan)) != crc) Fail(name, "has a damaged header (checksum mismatch)");
    const std::uint32_t headerSize = GetLE<std::uint32_t>(h + 12);
    if (headerSize != kHeaderSize) Fail(name, "has header size " + std::to_string(headerSize) + ", expected 128");
    const std::uint32_t code = GetLE<std::uint32_t>(h + 16);
    // Only codes from VT_BINARY to VT_UINT64 are accepted before the cast.
    if (code < VT_BINARY || code > VT_UINT64) Fail(name, "has the unknown voxel type code " + std::to_string(code));
    m_h.type = ImgVoxelType(code);
    const std::uint32_t bpv = GetLE<std::uint32_t>(h + 20);
    if (bpv != VoxelTypeBytes(m_h.type))
      Fail(name, "bytes per voxel " + std::to_string(bpv) + " does not match type " + VoxelTypeName(m_h.type));
    const std::uint64_t sx = GetLE<std::uint64_t>(h + 24), sy = GetLE<std::uint64_t>(h + 32),
                        sz = GetLE<std::uint64_t>(h + 40);
    m_h.size = {size_t(sx), size_t(sy), size_t(sz)};
    const std::uint64_t expected = VoxelBytes(name, m_h.size, bpv);
    const Vector3d<float> offset(GetF32(h + 48), GetF32(h + 52), GetF32(h + 56));
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y) || !std::isfinite(offset.z))
      Fail(name, "has a non-finite offset");
    const Vector3d<float> res(GetF32(h + 60), GetF32(h + 64), GetF32(h + 68));
    if (!Resolution::Valid(res)) Fail(name, "has a resolution that is not finite and positive");
    const std::uint32_t flags = GetLE<std::uint32_t>(h + 72);
    // Valid flags are exactly kDefined, 0, or kAxesRecorded with any axis bits. So 6 (recorded,
    // axis bit 2) passes, while 5 (defined with an axis bit) and 4 (an axis bit without
    // kAxesRecorded) fail.
    if ((flags & ~kKnownFlags) || ((flags & kDefined) && flags != kDefined) ||
        ((flags & kAxesFlags) && !(flags & kAxesRecorded)))
      Fail(name, "has unknown flags " + std::to_string(flags));
    m_h.offset = offset;
    // -1 means the file recorded no axes.
    const int axes = flags & kAxesRecorded ? int((flags & kAxesFlags) >> kAxesShift) : -1;
    m_h.res = SavedResolution(res, flags & kDefined, axes, 0);
    const std::uint32_t descLength = GetLE<std::uint32_t>(h + 76);
    if (descLength > kMaxDescription)
      Fail(name, "has a description of " + FormatBytes(descLength) + " (at most 1 MiB)");
    m_dataOffset = GetLE<std::uint64_t>(h + 80);
    // With a 100-byte description, the data must start at 128 + 128 = 256.
    if (m_dataOffset != kHeaderSize + RoundUp64(descLength))
      Fail(name, "has data offset " + std::to_string(m_dataOffset) + ", expected " +
                     std::to_string(kHeaderSize + RoundUp64(descLength)));
    m_dataLength = GetLE<std::uint64_t>(h + 88);
    if (m_dataLength != expected)
      Fail(name,
           "has data length " + std::to_string(m_dataLength) + " but its size fields need " + std::to_string(expected));
    const std::uint64_t total = m_dataOffset + m_dataLength;  // no overflow: both bounded above
    if (fileSize < total) {
      const auto [announced, held] = FormatBytesApart(total, fileSize);
      Fail(name, "is truncated: the header announces " + std::to_string(sx) + " x " + std::to_string(sy) + " x " +
                     std::to_string(sz) + " voxels in " + announced + " but the file holds " + held);
    }
    // Trailing bytes are refused as well, so the file size must equal the data offset plus the
    // data length.
    if (fileSize > total) Fail(name, "has " + FormatBytes(fileSize - total) + " of unexpected data after the voxels");
    CheckSize(name, m_h.size, bpv, m_dataLength);

    // The description starts right after the 128-byte header.
    std::string text(descLength, '\0');
    if (descLength) {
      if (m_src.InMemory()) {
        std::memcpy(&text[0], m_src.data + kHeaderSize, descLength);
      } else {
        int err = 0;
        if (!PreadAll(m_file.fd(), &text[0], descLength, kHeaderSize, err)) ReadError(err);
      }
    }
    m_h.desc = DecodeDescription(text);
  }

  // For a source in memory, the data pointer is read again in ReadVoxels, so that buffer must
  // outlive the reader.
  Source m_src;
  RegularFile m_file;  // not open for a source in memory
  ImageHeader m_h;
  std::uint64_t m_dataOffset = 0;
  std::uint64_t m_dataLength = 0;
};

}  // namespace

std::unique_ptr<FormatReader> OpenQub(const Source& src) { return std::make_unique<QubReader>(src); }

// VoxelBytes is called only for its checks; its result is unused here.
void CheckQubWritable(const std::string& name, const ImageView& v) {
  if (VoxelTypeBytes(v.type) == 0) Fail(name, "cannot store voxels of an unknown type");
  VoxelBytes(name, v.size, VoxelTypeBytes(v.type));
  if (v.desc && EncodeDescription(*v.desc).size() > kMaxDescription)
    Fail(name, "the description is longer than the 1 MiB QUB holds");
}

// Builds the header in a buffer, then writes header, description, zero padding and voxels with a
// single writev loop.
void WriteQub(const std::string& path, const std::string& name, const ImageView& v) {
  CheckQubWritable(name, v);
  const size_t bpv = VoxelTypeBytes(v.type);
  const std::uint64_t dataLength = VoxelBytes(name, v.size, bpv);
  const std::string text = v.desc ? EncodeDescription(*v.desc) : std::string();
  const std::uint64_t dataOffset = kHeaderSize + RoundUp64(text.size());

  // An unknown resolution is stored as usable values with the defined flag clear.
  const Vector3d<float> r = v.res.GetRes();
  const float rr[3] = {r.x, r.y, r.z};
  // Every axis is marked known, so CompleteResolution receives all three values.
  const bool known[3] = {true, true, true};
  const Resolution res = CompleteResolution(rr, known);
  const Vector3d<float> rs = res.GetRes();
  const bool defined = v.res.IsDefined() && res.IsDefined();
  // The resolution counts as defined only if both the view's and the completed resolution are.
  // Otherwise the axes given by both are recorded, which Parse reads back.
  const std::uint32_t flags =
      defined ? kDefined : kAxesRecorded | (v.res.GivenAxes() & res.GivenAxes()) << kAxesShift;
  // Non-finite offsets are written as 0, because Parse refuses non-finite ones.
  auto finite = [](float f) { return std::isfinite(f) ? f : 0.f; };

  // Zero-initialised, so the minor version and the unused bytes 100-127 are zero.
  unsigned char h[kHeaderSize] = {};
  std::memcpy(h, kMagic, 8);
  PutLE<std::uint16_t>(h + 8, 1);
  PutLE<std::uint16_t>(h + 10, 0);
  PutLE<std::uint32_t>(h + 12, kHeaderSize);
  PutLE<std::uint32_t>(h + 16, std::uint32_t(v.type));
  PutLE<std::uint32_t>(h + 20, std::uint32_t(bpv));
  PutLE<std::uint64_t>(h + 24, v.size.x);
  PutLE<std::uint64_t>(h + 32, v.size.y);
  PutLE<std::uint64_t>(h + 40, v.size.z);
  PutF32(h + 48, finite(v.offset.x));
  PutF32(h + 52, finite(v.offset.y));
  PutF32(h + 56, finite(v.offset.z));
  PutF32(h + 60, rs.x);
  PutF32(h + 64, rs.y);
  PutF32(h + 68, rs.z);
  PutLE<std::uint32_t>(h + 72, flags);
  PutLE<std::uint32_t>(h + 76, std::uint32_t(text.size()));
  PutLE<std::uint64_t>(h + 80, dataOffset);
  PutLE<std::uint64_t>(h + 88, dataLength);
  // Computed last, over bytes 0-95 once every field is set.
  PutLE<std::uint32_t>(h + 96, std::uint32_t(crc32(0L, h, kCrcSpan)));

  // For a 100-byte description this gives 28 bytes, bringing the voxels to offset 256.
  std::string pad(dataOffset - kHeaderSize - text.size(), '\0');
  std::vector<unsigned char> swapped;
  const unsigned char* data = static_cast<const unsigned char*>(v.voxels);
  // The voxels are copied and swapped only on big-endian hosts with multi-byte components; the
  // caller's voxels are never changed.
  if (kBigEndianHost && dataLength && ComponentBytes(v.type) > 1) {
    swapped.assign(data, data + dataLength);
    SwapComponents(swapped.data(), swapped.size(), ComponentBytes(v.type));
    data = swapped.data();
  }

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name, std::string("cannot be written: ") + std::strerror(errno));
  // The four pieces in file order; empty ones are skipped by the loop.
  iovec iov[4] = {{h, kHeaderSize},
                  {const_cast<char*>(text.data()), text.size()},
                  {pad.data(), pad.size()},
                  {const_cast<unsigned char*>(data), size_t(dataLength)}};
  iovec* cur = iov;
  int left = 4;
  // writev may write only part of what it is given. The loop resumes from the first unwritten byte
  // until all pieces are out.
  while (left > 0) {
    if (cur->iov_len == 0) {
      ++cur;
      --left;
      continue;
    }
    const ssize_t w = ::writev(fd, cur, left);
    // An interrupted call is retried.
    if (w < 0 && errno == EINTR) continue;
    // A return of 0 is treated as EIO, so the loop cannot spin without progress.
    if (w <= 0) {
      const int e = w < 0 ? errno : EIO;
      ::close(fd);
      Fail(name, std::string("cannot be written: ") + std::strerror(e));
    }
    size_t done = size_t(w);
    // Drops the fully written pieces and moves into the partial one. With pieces of 128, 100, 28
    // and 4096 bytes, w = 200 leaves the second piece at offset 72 with 28 bytes to go.
    while (left > 0 && done >= cur->iov_len) {
      done -= cur->iov_len;
      ++cur;
      --left;
    }
    if (left > 0) {
      cur->iov_base = static_cast<char*>(cur->iov_base) + done;
      cur->iov_len -= done;
    }
  }
  // Errors from close are reported as well.
  if (::close(fd) != 0) Fail(name, std::string("cannot be written: ") + std::strerror(errno));
}

}  // namespace qub::detail
