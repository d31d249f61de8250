// TGA: our own header check and writer; a private stb build decodes the pixels from memory.
// stb trusts the header: it decodes a 40-byte file that claims 4000 x 4000 pixels, reading zeros
// past the end. So every size is checked here first, and run-length data are walked to the end.
#include "io/io_util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
// Decodes a whole TGA held in memory; its size is an int, which is why the reader caps files at
// INT_MAX bytes. It returns null on failure, with failure possibly set to a reason, and any
// non-null result must be released with qub_stb_tga_free.
unsigned char* qub_stb_tga_decode(const unsigned char* data, int size, int* width, int* height, int components,
                                  const char** failure);
void qub_stb_tga_free(unsigned char* pixels);
}

namespace qub::detail {
namespace {

// Every field ParseFields reads lies inside this fixed-size header, so a buffer of at least this
// length is enough to parse it.
constexpr size_t kHeaderBytes = 18;

struct TgaFields {
  unsigned idLength, mapType, imageType, mapFirst, mapLength, mapBits, width, height, bits, descriptor;
};

// Little-endian 16-bit field: bytes 0x20 0x03 give 0x0320 = 800.
unsigned U16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

// Byte offsets: 0 ID length, 1 map type, 2 image type, 3–4 first map entry, 5–6 map length, 7 map
// entry bits, 12–13 width, 14–15 height, 16 pixel bits, 17 descriptor; bytes 8–11 are skipped.
TgaFields ParseFields(const unsigned char* h) {
  return {h[0], h[1], h[2], U16(h + 3), U16(h + 5), h[7], U16(h + 12), U16(h + 14), h[16], h[17]};
}

// Reads in 64 KiB chunks until limit bytes or end of file, so a short file gives a shorter vector;
// the caller compares the size it needs with what came back.
std::vector<unsigned char> ReadFile(const std::string& name, size_t limit) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) Fail(name, std::string("cannot open: ") + std::strerror(errno));
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t n;
  while (bytes.size() < limit && (n = std::fread(chunk, 1, std::min(sizeof chunk, limit - bytes.size()), f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) Fail(name, "cannot be read");
  return bytes;
}

class TgaReader final : public FormatReader {
 public:
  // Type-only mode matters only for files, where it cuts the read to the header; an in-memory
  // source already holds every byte.
  explicit TgaReader(const Source& src) : m_name(src.name), m_typeOnly(src.typeOnly && !src.InMemory()) {
    const std::uint64_t fileBytes = SourceSize(src);
    if (fileBytes > std::uint64_t(INT_MAX)) Fail(m_name, "TGA files larger than 2 GiB are not supported");
    if (src.InMemory()) {
      m_data = src.data;
      m_size = src.size;
    } else {
      // A type query needs the 18 header bytes only.
      m_buffer = ReadFile(m_name, src.typeOnly ? kHeaderBytes : size_t(fileBytes));
      m_data = m_buffer.data();
      m_size = m_buffer.size();
    }
    // In type-only mode m_size is at most kHeaderBytes, so only the header fields are available
    // from here on.
    if (m_size < kHeaderBytes) Fail(m_name, "too short for a TGA header (" + FormatBytes(m_size) + ")");
    m_f = ParseFields(m_data);
    const TgaFields& f = m_f;

    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3; after the validity check,
    // imageType >= 9 can only mean one of them.
    const bool mapped = f.imageType == 1 || f.imageType == 9;
    const bool gray = f.imageType == 3 || f.imageType == 11;
    const bool colour = f.imageType == 2 || f.imageType == 10;
    m_rle = f.imageType >= 9;
    if (f.imageType == 0) Fail(m_name, "TGA file holds no image");
    if (!mapped && !gray && !colour)
      Fail(m_name, "TGA image type " + std::to_string(f.imageType) + " is not valid; 1, 2, 3, 9, 10 or 11 expected");
    if (f.mapType > 1) Fail(m_name, "TGA colour map type " + std::to_string(f.mapType) + " is not valid");
    if (mapped) {
      if (f.mapType != 1) Fail(m_name, "TGA colour-mapped image has no colour map");
      if (f.mapBits != 8 && f.mapBits != 15 && f.mapBits != 16 && f.mapBits != 24 && f.mapBits != 32)
        Fail(m_name,
             "TGA colour map entry size is " + std::to_string(f.mapBits) + " bits; 8, 15, 16, 24 or 32 expected");
      if (f.mapLength == 0) Fail(m_name, "TGA colour map is empty");
      if (f.mapFirst != 0) Fail(m_name, "TGA colour maps that start at an entry other than 0 are not supported");
      if (f.bits != 8 && f.bits != 16)
        Fail(m_name, "TGA colour index size is " + std::to_string(f.bits) + " bits; 8 or 16 expected");
    } else {
      if (f.mapType != 0) Fail(m_name, "TGA colour map in a gray or true-colour image is not supported");
      if (gray && f.bits != 8 && f.bits != 16)
        Fail(m_name, "TGA gray pixel size is " + std::to_string(f.bits) + " bits; 8 or 16 expected");
      if (colour && f.bits != 15 && f.bits != 16 && f.bits != 24 && f.bits != 32)
        Fail(m_name, "TGA pixel size is " + std::to_string(f.bits) + " bits; 15, 16, 24 or 32 expected");
    }
    if (f.width == 0 || f.height == 0)
      Fail(m_name, "TGA image is " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels");

    // A colour-mapped image is expanded to RGB8 like true colour; only types 3 and 11 give gray.
    m_header.type = gray ? VT_GRAY8 : VT_RGB8;
    m_header.size = {f.width, f.height, 1};
    const float res[3] = {1.f, 1.f, 1.f};
    const bool known[3] = {false, false, false};
    m_header.res = CompleteResolution(res, known);  // TGA has no calibration

    // Entry sizes round up to whole bytes: 256 entries of 24 bits take 768 bytes, and 15-bit
    // entries take 2 bytes each.
    const std::uint64_t mapBytes = f.mapType ? std::uint64_t(f.mapLength) * ((f.mapBits + 7) / 8) : 0;
    m_dataOffset = kHeaderBytes + f.idLength + mapBytes;
    // fileBytes is the full file size even in type-only mode, so a truncated map is reported
    // without reading past the header.
    if (m_dataOffset > fileBytes) {
      const auto [need, has] = FormatBytesApart(m_dataOffset, fileBytes);
      Fail(m_name, "TGA header and colour map need " + need + "; the file has " + has);
    }
    const std::uint64_t body = fileBytes - m_dataOffset;
    const std::uint64_t pixelBytes = (f.bits + 7) / 8;
    // Uncompressed: one stored pixel per pixel. Run-length: a packet of 1 + pixelBytes bytes
    // yields at most 128 pixels.
    const std::uint64_t maxPixels =
        m_rle ? body / (1 + pixelBytes) * 128 + (body % (1 + pixelBytes) ? 128 : 0) : body / pixelBytes;
    const size_t bpv = VoxelTypeBytes(m_header.type);
    CheckSize(m_name, m_header.size, bpv, maxPixels * bpv);
    // The decoder works in int: width x height x 4 channels must fit.
    if (std::uint64_t(f.width) * f.height * 4 > std::uint64_t(INT_MAX))
      Fail(m_name, "TGA images above 512 million pixels are not supported");
    // The walk needs the whole body, so it is skipped when only the header was read.
    if (m_rle && !src.typeOnly) CheckRunLengthData(pixelBytes);
  }

  const ImageHeader& Header() const override { return m_header; }

  // Decodes anew on every call from m_data, which for an in-memory source is the caller's buffer,
  // so that buffer must outlive the reader.
  void ReadVoxels(void* dst, size_t bytes) override {
    const int comps = m_header.type == VT_RGB8 ? 3 : 1;
    const size_t rowBytes = size_t(m_f.width) * comps;
    if (bytes != rowBytes * m_f.height) throw InternalException(m_name + ": voxel buffer has the wrong size");
    if (m_typeOnly) throw InternalException(m_name + ": TGA opened for the type only");
    int w = 0, h = 0;
    const char* failure = "";
    unsigned char* pixels = qub_stb_tga_decode(m_data, int(m_size), &w, &h, comps, &failure);
    if (!pixels) Fail(m_name, std::string("cannot decode TGA (") + (failure ? failure : "") + ")");
    // Checked before the copy, because the copy length comes from the header's width and height,
    // not from what the decoder returned.
    if (unsigned(w) != m_f.width || unsigned(h) != m_f.height) {
      qub_stb_tga_free(pixels);
      Fail(m_name, "TGA decoder output does not match the header");
    }
    unsigned char* out = static_cast<unsigned char*>(dst);
    std::memcpy(out, pixels, bytes);
    qub_stb_tga_free(pixels);
    // The decoder honours the top-to-bottom bit but not right-to-left.
    if (m_f.descriptor & 0x10) {
      for (size_t y = 0; y < m_f.height; ++y) {
        unsigned char* row = out + y * rowBytes;
        for (size_t a = 0, b = m_f.width - 1; a < b; ++a, --b)
          for (int c = 0; c < comps; ++c) std::swap(row[a * comps + c], row[b * comps + c]);
      }
    }
  }

 private:
  // Walks the packets: the data must cover every pixel, else the file was cut short.
  void CheckRunLengthData(std::uint64_t pixelBytes) {
    const std::uint64_t want = std::uint64_t(m_f.width) * m_f.height;
    std::uint64_t got = 0;
    size_t at = size_t(m_dataOffset);
    while (got < want) {
      if (at >= m_size) break;
      const unsigned char packet = m_data[at++];
      // The low 7 bits hold count minus one. With the high bit set, one stored pixel repeats, so
      // 0x83 stores pixelBytes bytes for 4 pixels; otherwise 0x03 stores 4 * pixelBytes bytes.
      const std::uint64_t count = (packet & 0x7f) + 1;
      const std::uint64_t stored = (packet & 0x80) ? pixelBytes : count * pixelBytes;
      // A packet that would run past the data stops the walk without counting its pixels, so a
      // cut-off file fails below. A final packet that overshoots the image is accepted.
      if (stored > m_size - at) break;
      at += size_t(stored);
      got += count;
    }
    if (got < want)
      Fail(m_name, "TGA run-length data end after " + std::to_string(got) + " of " + std::to_string(want) + " pixels");
  }

  std::string m_name;
  ImageHeader m_header;
  std::vector<unsigned char> m_buffer;
  // Points either into m_buffer or at the caller's memory; m_buffer is never resized after the
  // constructor, so the pointer stays valid.
  const unsigned char* m_data = nullptr;
  size_t m_size = 0;
  TgaFields m_f{};
  std::uint64_t m_dataOffset = 0;
  bool m_rle = false;
  bool m_typeOnly;
};

}  // namespace

// All header and size checks run in the constructor, so a bad file fails here rather than in
// ReadVoxels.
std::unique_ptr<FormatReader> OpenTga(const Source& src) { return std::make_unique<TgaReader>(src); }

void CheckTgaWritable(const std::string& name, const ImageView& v) {
  if (v.type != VT_GRAY8 && v.type != VT_RGB8)
    Fail(name, std::string("TGA cannot hold ") + VoxelTypeName(v.type) + " voxels; only 8-bit gray and RGB");
  if (v.size.x == 0 || v.size.y == 0 || v.size.z == 0) Fail(name, "TGA cannot hold an empty image");
  if (v.size.z != 1) Fail(name, "TGA holds one plane; this image has " + std::to_string(v.size.z) + " slices");
  // The width and height header fields are 16 bits wide.
  if (v.size.x > 65535 || v.size.y > 65535) Fail(name, "TGA holds at most 65535 x 65535 pixels");
}

// Uncompressed, top row first: type 3 (8-bit gray) or type 2 (24-bit, stored blue, green, red).
void WriteTga(const std::string& path, const std::string& name, const ImageView& v) {
  // Repeated here so that a direct call cannot write dimensions that the 16-bit header fields
  // would truncate.
  CheckTgaWritable(name, v);
  const bool rgb = v.type == VT_RGB8;
  const unsigned w = unsigned(v.size.x), h = unsigned(v.size.y);
  unsigned char header[kHeaderBytes] = {0};
  header[2] = rgb ? 2 : 3;
  header[12] = w & 0xff;
  header[13] = w >> 8;
  header[14] = h & 0xff;
  header[15] = h >> 8;
  header[16] = rgb ? 24 : 8;
  // No alpha bits are set, and bit 0x20 puts row 0 at the top, which the decoder honours on
  // reading.
  header[17] = 0x20;  // origin at the top left
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail(name, std::string("cannot create: ") + std::strerror(errno));
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  const size_t rowBytes = size_t(w) * (rgb ? 3 : 1);
  const auto* src = static_cast<const unsigned char*>(v.voxels);
  std::vector<unsigned char> row(rowBytes);
  for (size_t y = 0; ok && y < h; ++y) {
    const unsigned char* in = src + y * rowBytes;
    const unsigned char* out = in;
    if (rgb) {
      // Swaps the first and third bytes of each RGB triple into the row buffer; gray rows are
      // written straight from the image.
      for (size_t x = 0; x < rowBytes; x += 3) {
        row[x] = in[x + 2];
        row[x + 1] = in[x + 1];
        row[x + 2] = in[x];
      }
      out = row.data();
    }
    ok = std::fwrite(out, 1, rowBytes, f) == rowBytes;
  }
  // Saved before fclose, which may change errno, so a failed fwrite reports its own cause.
  const int writeErrno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!ok) Fail(name, std::string("cannot write TGA: ") + std::strerror(writeErrno));
  // fclose flushes buffered output, so a write error can first appear here, with fclose's own
  // errno.
  if (!closed) Fail(name, std::string("cannot write TGA: ") + std::strerror(errno));
}

}  // namespace qub::detail
