// PNG through libpng's classic API: one plane; 1-bit gray, 8/16-bit gray and RGB.
//
// libpng reports errors by longjmp. Every libpng call that can fail runs inside one of the
// C-style functions below, whose frames hold no object with a destructor; they return a status
// and the C++ caller throws afterwards.
#include "io/io_util.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace qub::detail {
namespace {

// Deflate turns one byte into at most 1032.
constexpr std::uint64_t kDeflateRatio = 1032;
// Ancillary chunks (text, ICC profiles) are small; a larger one is damage or an attack.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;

// Holds either an in-memory buffer (data, size, pos) or an open FILE; a non-null data selects the
// buffer. message keeps libpng's first error text so ThrowLibpng and WritePng can report it after
// the longjmp.
struct PngIo {
  std::FILE* file = nullptr;
  const unsigned char* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  char message[256] = {0};
};

// Keeps only the first message, cut to 255 characters, then longjmps to the setjmp of whichever
// C-style frame below is running; it never returns.
extern "C" void PngOnError(png_structp png, png_const_charp msg) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  if (io->message[0] == 0) std::snprintf(io->message, sizeof io->message, "%s", msg);
  png_longjmp(png, 1);
}

// Warnings are dropped.
extern "C" void PngOnWarning(png_structp, png_const_charp) {}  // benign by libpng's own rating

// Serves libpng's reads from the buffer or the file. pos never passes size, so size - pos cannot
// wrap. A short read raises png_error, which lands in PngOnError and its longjmp.
extern "C" void PngReadBytes(png_structp png, png_bytep out, size_t n) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (io->data) {
    if (n > io->size - io->pos) png_error(png, "Read Error");
    std::memcpy(out, io->data + io->pos, n);
    io->pos += n;
  } else if (std::fread(out, 1, n, io->file) != n) {
    png_error(png, "Read Error");
  }
}

// ---- C-style frames (no destructors between setjmp and the libpng calls) ----

int PngReadInfo(png_structp png, png_infop info) {
  // setjmp returns nonzero only when PngOnError jumps back here; returning 0 lets the C++ caller
  // throw outside this frame.
  if (setjmp(png_jmpbuf(png))) return 0;
  png_read_info(png, info);
  return 1;
}

// Bit flags that the reader's constructor chooses and PngStartRows applies.
enum PngTransform : unsigned { kPacking = 1, kExpandGray = 2, kPaletteToRgb = 4, kStripAlpha = 8, kSwap16 = 16 };

// Must follow PngReadInfo. png_read_update_info makes libpng recompute the row size for the
// transformed output, which ReadVoxels checks against the voxel row size. Interlace handling lets
// png_read_image deinterlace into whole rows.
int PngStartRows(png_structp png, png_infop info, unsigned transforms, size_t* rowBytes) {
  if (setjmp(png_jmpbuf(png))) return 0;
  if (transforms & kPacking) png_set_packing(png);
  if (transforms & kExpandGray) png_set_expand_gray_1_2_4_to_8(png);
  if (transforms & kPaletteToRgb) png_set_palette_to_rgb(png);
  if (transforms & kStripAlpha) png_set_strip_alpha(png);
  if (transforms & kSwap16) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *rowBytes = png_get_rowbytes(png, info);
  return 1;
}

// Each entry of rows must point at a buffer that holds one full decoded row.
int PngReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_read_image(png, rows);
  png_read_end(png, nullptr);  // checks the rest of the file, truncation included
  return 1;
}

// A plain aggregate, so PngWrite's frame holds no destructor. text and rows point into vectors
// that WritePng owns, and they must outlive the call.
struct PngWriteJob {
  png_uint_32 width, height;
  int bitDepth, colorType;
  bool packing, swap16;
  bool hasPhys;
  png_uint_32 physX, physY;
  png_text* text;
  int numText;
  png_bytepp rows;
};

// The header, pHYs and text are set before png_write_info; packing and byte swapping are set after
// it, just before the rows are written.
int PngWrite(png_structp png, png_infop info, std::FILE* f, const PngWriteJob* job) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_init_io(png, f);
  png_set_compression_level(png, 1);  // fast: these are data files, not web images
  png_set_IHDR(png, info, job->width, job->height, job->bitDepth, job->colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (job->hasPhys) png_set_pHYs(png, info, job->physX, job->physY, PNG_RESOLUTION_METER);
  if (job->numText > 0) png_set_text(png, info, job->text, job->numText);
  png_write_info(png, info);
  if (job->packing) png_set_packing(png);
  if (job->swap16) png_set_swap(png);
  png_write_image(png, job->rows);
  png_write_end(png, nullptr);
  return 1;
}

// ---- helpers ----

constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Returns UINT64_MAX on overflow, so a bound built from it can only grow loose and never wraps to
// a small value.
std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// tEXt is Latin-1; the description is UTF-8.
std::string Latin1ToUtf8(const char* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A PNG keyword: 1-79 printable Latin-1 characters, no leading, trailing or double spaces.
std::string PngKeyword(const std::string& key) {
  std::string k;
  for (char ch : key) {
    const unsigned char c = static_cast<unsigned char>(ch);
    char out = (c >= 32 && c <= 126) ? ch : '_';
    if (out == ' ' && (k.empty() || k.back() == ' ')) continue;
    k += out;
    if (k.size() == 79) break;
  }
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k.empty() ? std::string("_") : k;
}

// Accepts only bytes 32-126 and newline; NUL, other control bytes and anything of 127 or more
// return false. An empty string counts as plain.
bool IsPlainAscii(const std::string& s) {
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0 || c > 126 || (c < 32 && c != '\n')) return false;
  }
  return true;
}

// The constructor does all header work: it opens the source, checks the chunks, reads the info,
// picks the voxel type and transforms, bounds the size and collects geometry and text. ReadVoxels
// then decodes the pixels once.
class PngReader final : public FormatReader {
 public:
  explicit PngReader(const Source& src) : m_name(src.name) {
    // Used both by CheckChunks and by the decoded-size bound below.
    const std::uint64_t fileBytes = SourceSize(src);
    if (src.InMemory()) {
      m_io.data = src.data;
      m_io.size = src.size;
    } else {
      m_io.file = std::fopen(src.name.c_str(), "rb");
      if (!m_io.file) Fail(m_name, std::string("cannot open: ") + std::strerror(errno));
    }
    // &m_io is given as the error pointer, so PngOnError can record the message in it.
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_io, PngOnError, PngOnWarning);
    if (m_png) m_info = png_create_info_struct(m_png);
    if (!m_png || !m_info) Fail(m_name, "not enough memory to read PNG");
    // Runs before libpng reads anything. It rewinds the file at its end, so libpng starts at byte
    // 0; the buffer's pos is never moved by it.
    CheckChunks(fileBytes);
    png_set_read_fn(m_png, &m_io, PngReadBytes);
    // libpng's default caps width and height at 10^6; our own size checks below replace it.
    png_set_user_limits(m_png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(m_png, kMaxChunkBytes);
    if (!PngReadInfo(m_png, m_info)) ThrowLibpng("not a readable PNG file");

    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(m_png, m_info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    // The channel count as stored in the file, before any transform: 2 for gray with alpha, 1 for
    // a palette.
    const int channels = png_get_channels(m_png, m_info);

    unsigned transforms = 0;
    // PNG stores 16-bit samples big-endian, so they are swapped on little-endian hosts to give
    // native voxels.
    if (depth == 16 && kLittleEndianHost) transforms |= kSwap16;
    switch (color) {
      case PNG_COLOR_TYPE_GRAY:
        if (depth == 1) {
          m_header.type = VT_BINARY;
          transforms |= kPacking;  // one byte per pixel, 0 or 1
        } else if (depth < 8) {
          m_header.type = VT_GRAY8;
          transforms |= kExpandGray;
        } else {
          m_header.type = depth == 16 ? VT_GRAY16 : VT_GRAY8;
        }
        break;
      // Alpha is dropped and the gray depth is kept.
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        m_header.type = depth == 16 ? VT_GRAY16 : VT_GRAY8;
        transforms |= kStripAlpha;
        break;
      case PNG_COLOR_TYPE_PALETTE:
        m_header.type = VT_RGB8;
        // The palette is expanded to RGB, and kStripAlpha removes any alpha that the expansion
        // yields.
        transforms |= kPaletteToRgb | kStripAlpha;
        break;
      case PNG_COLOR_TYPE_RGB:
        m_header.type = depth == 16 ? VT_RGB16 : VT_RGB8;
        break;
      case PNG_COLOR_TYPE_RGB_ALPHA:
        m_header.type = depth == 16 ? VT_RGB16 : VT_RGB8;
        transforms |= kStripAlpha;
        break;
      // Any other colour type code is refused.
      default:
        Fail(m_name, "PNG colour type " + std::to_string(color) + " is not valid");
    }
    m_transforms = transforms;
    // PNG holds a single plane, so z is 1.
    m_header.size = {w, h, 1};

    // Size bound: the stored bits per pixel inflate at most kDeflateRatio times, and each stored
    // bit can become at most deliveredBits / storedBits bits of our voxels.
    const std::uint64_t storedBits = std::uint64_t(depth) * channels;
    // deliveredBits is the voxel type's width in bits. For a 1000-byte file of 2-bit gray
    // delivered as one-byte voxels, the bound is 1000 × 1032 × 8 / 2 = 4 128 000 bytes.
    const std::uint64_t deliveredBits = 8 * VoxelTypeBytes(m_header.type);
    const std::uint64_t maxBytes =
        SaturatingMul(SaturatingMul(fileBytes, kDeflateRatio), deliveredBits) / (storedBits ? storedBits : 1);
    CheckSize(m_name, m_header.size, VoxelTypeBytes(m_header.type), maxBytes);

    // Geometry: pHYs is whole pixels per metre; the exact keys in the text chunks win.
    float res[3] = {1.f, 1.f, 1.f};
    // Marks which axes pHYs supplied; z is never one of them.
    bool known[3] = {false, false, false};
    png_uint_32 px = 0, py = 0;
    int unit = 0;
    // Only metre units with nonzero counts are used. The counts are divided by 1e6, so 2 000 000
    // pixels per metre gives 2.0; WritePng multiplies by 1e6 to invert this.
    if (png_get_pHYs(m_png, m_info, &px, &py, &unit) && unit == PNG_RESOLUTION_METER && px > 0 && py > 0) {
      res[0] = float(px / 1e6);
      res[1] = float(py / 1e6);
      known[0] = known[1] = true;
    }
    m_header.res = CompleteResolution(res, known);
    png_textp text = nullptr;
    int numText = 0;
    png_get_text(m_png, m_info, &text, &numText);
    for (int i = 0; i < numText; ++i) {
      if (!text[i].key) continue;
      std::string value;
      // iTXt values, uncompressed or compressed (which libpng has already inflated), are UTF-8 and
      // use itxt_length. tEXt and zTXt values are Latin-1 and are converted.
      if (text[i].compression == PNG_ITXT_COMPRESSION_NONE || text[i].compression == PNG_ITXT_COMPRESSION_zTXt)
        value.assign(text[i].text ? text[i].text : "", text[i].itxt_length);
      else
        value = Latin1ToUtf8(text[i].text ? text[i].text : "", text[i].text_length);
      // A key that occurs again overwrites the earlier value.
      m_header.desc[Latin1ToUtf8(text[i].key, std::strlen(text[i].key))] = value;
    }
    // The text keys are moved out, so they are held apart from the header that KeysToGeometry
    // receives, and are put back afterwards.
    Description keys = std::move(m_header.desc);
    KeysToGeometry(keys, m_header);
    m_header.desc = std::move(keys);
  }

  const ImageHeader& Header() const override { return m_header; }

  // Callable once per reader. Rows point straight into dst, so libpng decodes in place without a
  // staging copy.
  void ReadVoxels(void* dst, size_t bytes) override {
    const size_t bpv = VoxelTypeBytes(m_header.type);
    const size_t rowBytes = m_header.size.x * bpv;
    // dst must hold exactly width × height × bytes per voxel. A 100 × 50 image of 6-byte voxels
    // needs 600 bytes per row and 30 000 in all.
    if (bytes != rowBytes * m_header.size.y) throw InternalException(m_name + ": voxel buffer has the wrong size");
    // libpng reads the stream in sequence and cannot start over, so a second call is refused.
    if (m_used) throw InternalException(m_name + ": PNG voxels were already read");
    m_used = true;
    size_t libRowBytes = 0;
    if (!PngStartRows(m_png, m_info, m_transforms, &libRowBytes)) ThrowLibpng("cannot decode PNG");
    // Catches any mismatch between the chosen transforms and the voxel type before libpng writes
    // rows of the wrong width into dst.
    if (libRowBytes != rowBytes)
      Fail(m_name,
           "PNG rows decode to " + std::to_string(libRowBytes) + " bytes, " + std::to_string(rowBytes) + " expected");
    std::vector<png_bytep> rows(m_header.size.y);
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = static_cast<png_bytep>(dst) + y * rowBytes;
    if (!PngReadRows(m_png, rows.data())) ThrowLibpng("PNG data are damaged or cut short");
  }

 private:
  // libpng allocates a text chunk's declared length before reading it (1.5 GB for a 230-byte
  // file), whatever the chunk allocation limit says. So every chunk must lie within the file.
  void CheckChunks(std::uint64_t fileBytes) {
    unsigned char head[8];
    // Without the signature the scan stops here, and png_read_info reports the problem.
    if (!ReadAt(0, head, 8) || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0) return;  // libpng says what is wrong
    std::uint64_t pos = 8;
    while (true) {
      if (pos + 8 > fileBytes || !ReadAt(pos, head, 8)) Fail(m_name, "PNG file is cut short: no end chunk");
      // Chunk lengths are 32-bit big-endian.
      const std::uint64_t length = std::uint64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
      // A chunk takes length + 12 bytes: 4 for the length, 4 for the type, the data and a 4-byte
      // CRC. Subtracting pos from fileBytes cannot wrap, because pos + 8 ≤ fileBytes here. At pos
      // 33, a chunk with length 13 needs 25 bytes.
      if (length > PNG_UINT_31_MAX || length + 12 > fileBytes - pos)
        Fail(m_name, "PNG file is cut short: chunk '" + std::string(reinterpret_cast<char*>(head + 4), 4) + "' (" +
                         FormatBytes(length) + ") runs past its end");
      // The scan stops at IEND; bytes after it are not checked.
      if (std::memcmp(head + 4, "IEND", 4) == 0) break;
      pos += length + 12;
    }
    // ReadAt moved the file position, so it is reset for libpng.
    if (m_io.file && std::fseek(m_io.file, 0, SEEK_SET) != 0) Fail(m_name, "cannot be read");
  }

  // The buffer path checks its bounds without overflow. The file path seeks before every read.
  bool ReadAt(std::uint64_t at, unsigned char* out, size_t n) {
    if (m_io.data) {
      if (at > m_io.size || n > m_io.size - at) return false;
      std::memcpy(out, m_io.data + at, n);
      return true;
    }
    return std::fseek(m_io.file, long(at), SEEK_SET) == 0 && std::fread(out, 1, n, m_io.file) == n;
  }

  // Appends libpng's first recorded message in parentheses when there is one.
  [[noreturn]] void ThrowLibpng(const char* what) {
    const std::string detail = m_io.message[0] ? std::string(" (") + m_io.message + ")" : std::string();
    Fail(m_name, what + detail);
  }

  std::string m_name;
  ImageHeader m_header;
  // Released even when the constructor throws.
  struct Handles {
    // The destructor frees the libpng structs first and then closes the file. As a member it is
    // destroyed even when the constructor throws after creating them.
    PngIo io;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Handles() {
      if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
      if (io.file) std::fclose(io.file);
    }
  } m_h;
  // Aliases into m_h, so the rest of the class names the handles directly.
  PngIo& m_io = m_h.io;
  png_structp& m_png = m_h.png;
  png_infop& m_info = m_h.info;
  // Set by the constructor and applied only in ReadVoxels.
  unsigned m_transforms = 0;
  bool m_used = false;
};

}  // namespace

std::unique_ptr<FormatReader> OpenPng(const Source& src) { return std::make_unique<PngReader>(src); }

// Accepts five voxel types, one non-empty plane, and sides of at most 2^31 - 1, which is what the
// IHDR fields allow.
void CheckPngWritable(const std::string& name, const ImageView& v) {
  switch (v.type) {
    case VT_BINARY:
    case VT_GRAY8:
    case VT_GRAY16:
    case VT_RGB8:
    case VT_RGB16:
      break;
    default:
      Fail(name, std::string("PNG cannot hold ") + VoxelTypeName(v.type) + " voxels");
  }
  if (v.size.x == 0 || v.size.y == 0 || v.size.z == 0) Fail(name, "PNG cannot hold an empty image");
  if (v.size.z != 1) Fail(name, "PNG holds one plane; this image has " + std::to_string(v.size.z) + " slices");
  if (v.size.x > PNG_UINT_31_MAX || v.size.y > PNG_UINT_31_MAX)
    Fail(name, "PNG holds at most 2147483647 x 2147483647 pixels");
}

// Checks the image, fills a PngWriteJob, then opens the file and runs the libpng calls inside
// PngWrite. The file is always closed; errors are raised only after cleanup.
void WritePng(const std::string& path, const std::string& name, const ImageView& v) {
  CheckPngWritable(name, v);
  PngWriteJob job{};
  job.width = png_uint_32(v.size.x);
  job.height = png_uint_32(v.size.y);
  size_t bpv = VoxelTypeBytes(v.type);
  switch (v.type) {
    // Binary voxels, one byte each, are packed to 1 bit per pixel by png_set_packing.
    case VT_BINARY:
      job.bitDepth = 1;
      job.colorType = PNG_COLOR_TYPE_GRAY;
      job.packing = true;
      break;
    case VT_GRAY8:
      job.bitDepth = 8;
      job.colorType = PNG_COLOR_TYPE_GRAY;
      break;
    case VT_GRAY16:
      job.bitDepth = 16;
      job.colorType = PNG_COLOR_TYPE_GRAY;
      break;
    case VT_RGB8:
      job.bitDepth = 8;
      job.colorType = PNG_COLOR_TYPE_RGB;
      break;
    // After CheckPngWritable, only VT_RGB16 can reach this case.
    default:
      job.bitDepth = 16;
      job.colorType = PNG_COLOR_TYPE_RGB;
      break;
  }
  job.swap16 = job.bitDepth == 16 && kLittleEndianHost;

  const Vector3d<float> r = v.res.GetRes();
  // The inverse of the reader: pixels per metre = resolution × 1e6, rounded, so 2.5 becomes 2 500
  // 000. pHYs is written only when both values fit in 1 to 2^31 - 1.
  if (v.res.IsDefined() && v.res.IsValid()) {
    const double px = std::round(double(r.x) * 1e6), py = std::round(double(r.y) * 1e6);
    if (px >= 1 && py >= 1 && px <= PNG_UINT_31_MAX && py <= PNG_UINT_31_MAX) {
      job.hasPhys = true;
      job.physX = png_uint_32(px);
      job.physY = png_uint_32(py);
    }
  }

  // Works on a copy, so erasing keys leaves the caller's description untouched.
  Description keys = v.desc ? *v.desc : Description();
  for (auto it = keys.begin(); it != keys.end();)  // stale geometry keys of the source file
    it = it->first.compare(0, 4, "qub_") == 0 ? keys.erase(it) : std::next(it);
  GeometryToKeys(v.offset, v.res, keys);
  // Reserving keys.size() stops push_back from reallocating. Otherwise the key pointers already
  // stored in text could dangle, since short strings live inside the string object.
  std::vector<std::string> storage;
  storage.reserve(keys.size());
  // Value-initialised, so every png_text field not set below is zero.
  std::vector<png_text> text(keys.size());
  size_t n = 0;
  for (const auto& kv : keys) {
    storage.push_back(PngKeyword(kv.first));
    png_text& t = text[n++];
    t.key = const_cast<char*>(storage.back().c_str());
    // Points into keys, which lives until this function returns.
    t.text = const_cast<char*>(kv.second.c_str());
    // tEXt for plain ASCII (readable by every tool), iTXt (UTF-8) otherwise.
    t.compression = IsPlainAscii(kv.second) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
  }
  job.text = text.data();
  job.numText = int(n);

  // Rows point into the caller's voxels. The const_cast only fits libpng's non-const signature;
  // png_write_image reads through them.
  std::vector<png_bytep> rows(v.size.y);
  const auto* base = static_cast<const unsigned char*>(v.voxels);
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(base + y * v.size.x * bpv);
  job.rows = rows.data();

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail(name, std::string("cannot create: ") + std::strerror(errno));
  PngIo io;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, PngOnError, PngOnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Short-circuit: PngWrite runs only when both structs were created. Otherwise ok is 0 and the
  // message falls back to "not enough memory".
  const int ok = png && info && PngWrite(png, info, f, &job);
  // Saved at once, because destroying the structs and fclose may change errno.
  const int writeErrno = errno;
  png_destroy_write_struct(&png, info ? &info : nullptr);
  const bool closed = std::fclose(f) == 0;
  if (!ok) {
    std::string why = io.message[0] ? io.message : "not enough memory";
    // A bare "Write Error" names no cause, so the errno saved after the write replaces it.
    if (std::strcmp(io.message, "Write Error") == 0) why = std::strerror(writeErrno);
    Fail(name, "cannot write PNG: " + why);
  }
  // fclose can fail while flushing buffered data, so its failure is reported too.
  if (!closed) Fail(name, std::string("cannot write PNG: ") + std::strerror(errno));
}

}  // namespace qub::detail
