// TIFF stacks: one page per z slice. Every page is validated in a header-only walk before the
// volume is allocated. Uncompressed strips and tiles are then read straight from the file into
// the array, in runs as long as the layout allows; other pages are decoded page by page, several
// at once on the library's reading threads, each through a handle of its own.
#include "io/io_util.h"
#include "io/parallel_parts.h"
#include "io/tiff_description.h"
#include "voxel_storage.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qub::detail {

namespace {

// Messages of one handle; libtiff's own handlers stay untouched and nothing reaches stderr.
struct Diagnostics {
  std::string errors;
  unsigned count = 0;                 // errors reported, the text's limit aside
  bool outOfMemory = false;           // an error said that memory ran out
  std::vector<std::string> warnings;  // since they were last taken, each text once
};

std::string Message(const char* module, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  return module && *module ? std::string(module) + ": " + buf : std::string(buf);
}

// libtiff and its codecs word a failed allocation, or one beyond the limit a handle sets, in
// several ways; none of them means that the data are damaged.
bool SaysOutOfMemory(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* words : {"allocat", "out of memory", "insufficient memory", "not enough memory", "no space for"})
    if (text.find(words) != std::string::npos) return true;
  return false;
}

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* d = static_cast<Diagnostics*>(user);
  ++d->count;
  const std::string text = Message(module, fmt, ap);
  if (SaysOutOfMemory(text)) d->outOfMemory = true;
  if (d->errors.size() < 2000) {
    if (!d->errors.empty()) d->errors += "; ";
    d->errors += text;
  }
  return 1;
}
int OnWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* d = static_cast<Diagnostics*>(user);
  std::string text = Message(module, fmt, ap);
  if (d->warnings.size() < 8 && std::find(d->warnings.begin(), d->warnings.end(), text) == d->warnings.end())
    d->warnings.push_back(std::move(text));
  return 1;
}

// A read-only file in memory, for the fuzzers.
struct MemoryFile {
  const unsigned char* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
};
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  if (n <= 0 || m->pos >= m->size) return 0;
  const std::uint64_t k = std::min<std::uint64_t>(std::uint64_t(n), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, size_t(k));
  m->pos += k;
  return tmsize_t(k);
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemoryFile*>(h);
  std::uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  if (off > std::numeric_limits<std::uint64_t>::max() - base) return toff_t(-1);
  m->pos = base + off;
  return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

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
tmsize_t FileRead(thandle_t h, void* dst, tmsize_t n) {
  auto* f = static_cast<BufferedFile*>(h);
  if (n <= 0) return 0;
  auto* out = static_cast<unsigned char*>(dst);
  size_t want = size_t(n), done = 0;
  while (want) {
    if (f->pos >= f->bufAt && f->pos < f->bufAt + f->bufLen) {
      const size_t k = std::min<size_t>(want, size_t(f->bufAt + f->bufLen - f->pos));
      std::memcpy(out + done, f->buf.data() + (f->pos - f->bufAt), k);
      f->pos += k, done += k, want -= k;
      continue;
    }
    if (want >= BufferedFile::kBuffer) {
      const ssize_t got = ::pread(f->fd, out + done, want, off_t(f->pos));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      f->pos += std::uint64_t(got), done += size_t(got), want -= size_t(got);
      continue;
    }
    const ssize_t got = ::pread(f->fd, f->buf.data(), f->buf.size(), off_t(f->pos));
    if (got < 0 && errno == EINTR) continue;
    f->bufAt = f->pos;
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
int FileClose(thandle_t) { return 0; }
toff_t FileSize(thandle_t h) { return static_cast<BufferedFile*>(h)->size; }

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
tmsize_t OutRead(thandle_t h, void* dst, tmsize_t n) {
  auto* f = static_cast<WrittenFile*>(h);
  tmsize_t done = 0;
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
  if (f->placingStrips) f->nextStrip += std::uint64_t(n);
  return f->error ? -1 : n;
}
toff_t OutSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<WrittenFile*>(h);
  if (f->error) return toff_t(-1);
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
  if (!f->error && ::fstat(f->fd, &st) == 0) return toff_t(st.st_size);
  f->Latch(errno);
  return 0;
}

class Handle {
 public:
  // mode "rmc" (no memory mapping: much faster reads; no chopping of large strips into many small
  // reads) or "w"/"w8" (path is then written through a descriptor of our own).
  Handle(const Source& src, const std::string& path, const char* mode) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &m_diag);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &m_diag);
    if (mode[0] == 'r') {
      // libtiff's own buffers stay within the budget (but a test's tiny budget must not stop
      // it from opening the file at all).
      const std::uint64_t cap = std::max<std::uint64_t>(MemoryBudget(), std::uint64_t(16) << 20);
      TIFFOpenOptionsSetMaxSingleMemAlloc(
          opts, tmsize_t(std::min<std::uint64_t>(cap, std::uint64_t(std::numeric_limits<tmsize_t>::max()))));
    }
    if (!src.InMemory() && mode[0] == 'r') {
      m_file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st;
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
        m_out.Latch(errno);
        TIFFOpenOptionsFree(opts);
        Fail(src.name, Reason("cannot be written"));
      }
      m_tif = TIFFClientOpenExt(src.name.c_str(), mode, &m_out, OutRead, OutWrite, OutSeek, FileClose, OutSize, MemMap,
                                MemUnmap, opts);
    } else if (src.InMemory()) {
      m_mem.data = src.data;
      m_mem.size = src.size;
      m_tif = TIFFClientOpenExt(src.name.c_str(), mode, &m_mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                MemUnmap, opts);
    } else if (m_file.fd >= 0) {
      m_tif = TIFFClientOpenExt(src.name.c_str(), mode, &m_file, FileRead, MemWrite, FileSeek, FileClose, FileSize,
                                MemMap, MemUnmap, opts);
    } else {
      m_tif = TIFFOpenExt(path.c_str(), mode, opts);
    }
    TIFFOpenOptionsFree(opts);
    if (!m_tif) {
      if (m_file.fd >= 0) ::close(m_file.fd);
      if (m_out.fd >= 0) ::close(m_out.fd);
      Fail(src.name, Reason(mode[0] == 'w'       ? "cannot be written"
                            : m_diag.outOfMemory ? "not enough memory to read the first page header"
                                                 : "is not a readable TIFF file"));
    }
  }
  ~Handle() {
    if (m_tif) TIFFClose(m_tif);
    if (m_file.fd >= 0) ::close(m_file.fd);
    if (m_out.fd >= 0) ::close(m_out.fd);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  TIFF* get() const { return m_tif; }
  unsigned ErrorCount() const { return m_diag.count; }
  bool OutOfMemory() const { return m_diag.outOfMemory; }
  // libtiff's warnings since they were last taken.
  bool HasWarnings() const { return !m_diag.warnings.empty(); }
  std::vector<std::string> TakeWarnings() { return std::exchange(m_diag.warnings, {}); }
  // "what: the system's reason" when a write failed, else "what (libtiff's words)".
  std::string Reason(const std::string& what) const {
    if (m_out.error) return what + ": " + std::strerror(m_out.error);
    return m_diag.errors.empty() ? what : what + " (" + m_diag.errors + ")";
  }
  // The strips of the pages to come go back to back from the end of the file as it is now, and
  // the page headers after those `bytes` (readers of the common description convention take a
  // stack's voxels as one run): strips are written between PlaceStrips(true) and (false).
  void ReserveStrips(std::uint64_t bytes) {
    struct stat st;
    if (m_out.error) return;
    if (::fstat(m_out.fd, &st) != 0 || ::ftruncate(m_out.fd, st.st_size + off_t(bytes)) != 0) {
      m_out.Latch(errno);
      return;
    }
    m_out.nextStrip = std::uint64_t(st.st_size);
  }
  void PlaceStrips(bool on) { m_out.placingStrips = on; }
  // Closes and reports whether anything failed on the way.
  bool Close() {
    TIFF* t = m_tif;
    m_tif = nullptr;
    const int flushed = TIFFFlush(t);
    TIFFClose(t);
    if (m_out.fd >= 0 && ::close(m_out.fd) != 0) m_out.Latch(errno);
    m_out.fd = -1;
    return flushed && m_diag.errors.empty() && !m_out.error;
  }

 private:
  Diagnostics m_diag;  // outlives m_tif: TIFFClose may still report
  MemoryFile m_mem;
  BufferedFile m_file;
  WrittenFile m_out;
  TIFF* m_tif = nullptr;
};

// Layout of one page (IFD).
struct Page {
  std::uint32_t w = 0, h = 0;
  std::uint16_t bps = 1, spp = 1, sf = SAMPLEFORMAT_UINT, photo = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
  std::uint16_t comp = COMPRESSION_NONE;
  std::uint16_t fill = FILLORDER_MSB2LSB;
  std::uint16_t extra = 0;
  bool extraAlphaOnly = true;  // every extra sample is declared alpha
  bool tiled = false;
  std::uint32_t rps = 0, tw = 0, tl = 0;

  bool SameStorage(const Page& o) const {
    return bps == o.bps && spp == o.spp && sf == o.sf && photo == o.photo && planar == o.planar && extra == o.extra;
  }
};

Page ReadPage(TIFF* tif) {
  Page p;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sf);
  if (p.sf == SAMPLEFORMAT_VOID) p.sf = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.comp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &p.fill);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photo))
    p.photo = p.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  std::uint16_t n = 0;
  std::uint16_t* kinds = nullptr;
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &n, &kinds) && kinds) {
    p.extra = n;
    for (std::uint16_t i = 0; i < n; ++i)
      if (kinds[i] != EXTRASAMPLE_ASSOCALPHA && kinds[i] != EXTRASAMPLE_UNASSALPHA) p.extraAlphaOnly = false;
  }
  p.tiled = TIFFIsTiled(tif);
  if (p.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p.tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &p.tl);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &p.rps);
    if (p.rps == 0 || p.rps > p.h) p.rps = p.h;
  }
  return p;
}

// How stored samples become voxels.
enum class Conv {
  Bytes,     // whole samples copied (channels picked out of extra samples)
  Bits,      // 1, 2 or 4-bit gray unpacked
  S8Float,   // signed 8-bit to float
  S16Float,  // signed 16-bit to float
  Palette,   // 8-bit index to RGB
};

struct Plan {
  ImgVoxelType type = VT_UNKNOWN;
  std::string stored;  // for VT_UNKNOWN
  Conv conv = Conv::Bytes;
  int channels = 1;        // colour samples used per pixel
  size_t sampleBytes = 1;  // bytes per stored sample (bps >= 8)
  bool jpegRgb = false;    // YCbCr JPEG decoded as RGB
};

std::string Bits(int b) { return std::to_string(b) + "-bit"; }

Plan Classify(const Page& p) {
  Plan plan;
  const int colour = p.spp - p.extra;
  auto unknown = [&](const std::string& s) {
    plan.type = VT_UNKNOWN;
    plan.stored = s;
    return plan;
  };
  plan.sampleBytes = p.bps / 8;
  switch (p.photo) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: {  // values kept as stored
      if (colour != 1 || (p.extra && !p.extraAlphaOnly)) return unknown(std::to_string(p.spp) + "-channel");
      plan.channels = 1;
      if (p.bps < 8) {
        if (p.spp != 1 || (p.bps != 1 && p.bps != 2 && p.bps != 4) ||
            (p.sf != SAMPLEFORMAT_UINT && p.sf != SAMPLEFORMAT_INT))
          return unknown(Bits(p.bps) + " gray with extra samples");
        plan.conv = Conv::Bits;
        plan.type = p.bps == 1 ? VT_BINARY : VT_GRAY8;
        return plan;
      }
      switch (p.sf) {
        case SAMPLEFORMAT_UINT:
          if (p.bps == 8)
            plan.type = VT_GRAY8;
          else if (p.bps == 16)
            plan.type = VT_GRAY16;
          else if (p.bps == 64)
            plan.type = VT_UINT64;
          else
            return unknown(Bits(p.bps) + " unsigned integer");
          return plan;
        case SAMPLEFORMAT_INT:
          if (p.bps == 8)
            plan.conv = Conv::S8Float, plan.type = VT_FLOAT;
          else if (p.bps == 16)
            plan.conv = Conv::S16Float, plan.type = VT_FLOAT;
          else if (p.bps == 32)
            plan.type = VT_INT32;
          else
            return unknown(Bits(p.bps) + " signed integer");
          return plan;
        case SAMPLEFORMAT_IEEEFP:
          if (p.bps == 32)
            plan.type = VT_FLOAT;
          else if (p.bps == 64)
            plan.type = VT_DOUBLE;
          else
            return unknown(Bits(p.bps) + " float");
          return plan;
        case SAMPLEFORMAT_COMPLEXIEEEFP:
          if (p.bps == 64)
            plan.type = VT_COMPLEX_FLOAT;
          else if (p.bps == 128)
            plan.type = VT_COMPLEX_DOUBLE;
          else
            return unknown(Bits(p.bps) + " complex float");
          return plan;
        default:
          return unknown(Bits(p.bps) + " complex integer");
      }
    }
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
      if (p.photo == PHOTOMETRIC_YCBCR) {
        if (p.comp != COMPRESSION_JPEG) return unknown("YCbCr");
        plan.jpegRgb = true;
      }
      if (colour != 3 && !(colour > 3 && p.extra == 0)) return unknown(std::to_string(p.spp) + "-channel colour");
      if (p.sf != SAMPLEFORMAT_UINT || (p.bps != 8 && p.bps != 16))
        return unknown(Bits(p.bps) + (p.sf == SAMPLEFORMAT_IEEEFP ? " float RGB" : " RGB"));
      plan.channels = 3;
      plan.type = p.bps == 8 ? VT_RGB8 : VT_RGB16;
      return plan;
    case PHOTOMETRIC_PALETTE:
      if (p.bps != 8 || p.spp != 1) return unknown(Bits(p.bps) + " palette");
      plan.conv = Conv::Palette;
      plan.type = VT_RGB8;
      return plan;
    case PHOTOMETRIC_SEPARATED:
      return unknown("CMYK");
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return unknown("Lab colour");
    default:
      return unknown("photometric interpretation " + std::to_string(p.photo));
  }
}

std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// The most bytes that `stored` bytes of a codec can decode to, in strips or tiles whose rows take
// rowBytes each; 0 for a codec this reader does not take. Each bound is the codec's best case:
// - none: the bytes themselves;
// - LZW: a 12-bit code gives at most 4096 bytes, a narrower one less: 2731 per byte;
// - Deflate: a 258-byte match in two bits: 1032 per byte;
// - PackBits: two bytes for a run of 128: 64 per byte;
// - Zstandard: a run block, 4 bytes for 128 KiB: 32768 per byte;
// - LZMA: a 273-byte repeat in 14 binary decisions of at least 0.022 bits each: under 7200 per
//   byte (8192 taken);
// - JPEG, old-style JPEG too: at least a bit per 8 x 8 block, and the ten blocks an MCU may have
//   give at most 32 x 16 RGB pixels: under 1229 per byte (2048 taken);
// - CCITT fax: at least a bit per row; NeXT: at least a byte per row;
// - ThunderScan: a byte gives at most 63 4-bit pixels: 32 per byte;
// - PixarLog: Deflate of 16-bit words, each at most a 32-bit float: 2064 per byte.
// JBIG, LERC and WebP have no such bound (a few bytes can stand for a whole tile of one value):
// UINT64_MAX for any bytes at all. SGILog is for colour spaces this reader refuses: it is not
// taken.
std::uint64_t MostDecoded(std::uint16_t comp, std::uint64_t stored, std::uint64_t rowBytes) {
  switch (comp) {
    case COMPRESSION_NONE:
      return stored;
    case COMPRESSION_LZW:
      return Times(stored, 2731);
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return Times(stored, 1032);
    case COMPRESSION_PACKBITS:
      return Times(stored, 64);
    case COMPRESSION_ZSTD:
      return Times(stored, 32768);
    case COMPRESSION_LZMA:
      return Times(stored, 8192);
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
      return Times(stored, 2048);
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return Times(Times(stored, 8), rowBytes);
    case COMPRESSION_NEXT:
      return Times(stored, rowBytes);
    case COMPRESSION_THUNDERSCAN:
      return Times(stored, 32);
    case COMPRESSION_PIXARLOG:
      return Times(stored, 2064);
    case COMPRESSION_JBIG:
    case COMPRESSION_LERC:
    case COMPRESSION_WEBP:
      return stored ? std::numeric_limits<std::uint64_t>::max() : 0;
    default:
      return 0;
  }
}

// The name of a codec in messages.
std::string CodecName(std::uint16_t comp) {
  switch (comp) {
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return "Deflate";
    case COMPRESSION_ZSTD:
      return "Zstandard";
    case COMPRESSION_WEBP:
      return "WebP";
    case COMPRESSION_JBIG:
      return "JBIG";
    case COMPRESSION_OJPEG:
      return "old-style JPEG";
    default:
      break;
  }
  const TIFFCodec* c = TIFFFindCODEC(comp);
  return c ? c->name : "compression " + std::to_string(comp);
}

// "uses WebP compression, which this program does not read" for a codec this reader does not
// take, else "".
std::string UnreadableCodec(std::uint16_t comp) {
  if (MostDecoded(comp, 1, 1) > 0 && TIFFIsCODECConfigured(comp)) return "";
  if (!TIFFFindCODEC(comp)) return "uses an unknown compression (" + std::to_string(comp) + ")";
  return "uses " + CodecName(comp) + " compression, which this program does not read";
}

// --- row conversion ---------------------------------------------------------------------------

// Turns the stored rows of one page into voxel rows.
struct RowConverter {
  Plan plan;
  Page page;
  size_t outBpv = 0;
  std::vector<unsigned char> palette;  // 256 RGB triplets

  // w pixels from planes[c], the stored row of channel c (separate planes), or from planes[0],
  // the contiguous row.
  void Convert(const unsigned char* const* planes, unsigned char* out, size_t w) const {
    const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.spp > 1;
    switch (plan.conv) {
      case Conv::Bits: {
        const unsigned char* in = planes[0];
        const int bps = page.bps;
        const unsigned mask = (1u << bps) - 1;
        for (size_t x = 0; x < w; ++x) {
          const size_t bit = x * size_t(bps);
          const unsigned v = (in[bit >> 3] >> (8 - bps - (bit & 7))) & mask;
          out[x] = static_cast<unsigned char>(plan.type == VT_BINARY ? (v != 0) : v);
        }
        return;
      }
      case Conv::Palette: {
        const unsigned char* in = planes[0];
        for (size_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, &palette[3 * size_t(in[x])], 3);
        return;
      }
      case Conv::S8Float:
      case Conv::S16Float: {
        const unsigned char* in = planes[0];
        const size_t stride = separate ? 1 : page.spp;
        float* o = reinterpret_cast<float*>(out);
        if (plan.conv == Conv::S8Float) {
          for (size_t x = 0; x < w; ++x) o[x] = static_cast<signed char>(in[x * stride]);
        } else {
          for (size_t x = 0; x < w; ++x) {
            std::int16_t v;
            std::memcpy(&v, in + 2 * x * stride, 2);
            o[x] = v;
          }
        }
        return;
      }
      case Conv::Bytes: {
        const size_t sb = plan.sampleBytes;
        const size_t ch = size_t(plan.channels);
        if (separate) {
          for (size_t c = 0; c < ch; ++c)
            for (size_t x = 0; x < w; ++x) std::memcpy(out + (x * ch + c) * sb, planes[c] + x * sb, sb);
        } else if (page.spp == ch) {
          std::memcpy(out, planes[0], w * ch * sb);
        } else {
          const size_t inPixel = page.spp * sb, outPixel = ch * sb;
          for (size_t x = 0; x < w; ++x) std::memcpy(out + x * outPixel, planes[0] + x * inPixel, outPixel);
        }
        return;
      }
    }
  }
};

class TiffReader final : public FormatReader {
 public:
  explicit TiffReader(const Source& src) : m_src(src), m_tif(src, src.name, kReadMode) {
    TIFF* tif = m_tif.get();
    m_fileSize = SourceSize(src);
    for (tdir_t dir = 0;; ++dir) {
      if (dir > 0) {
        // Only an error of this call tells a broken page list from its end: libtiff reads a page
        // whose tag it refuses (a resolution that is not a number) and goes on.
        const unsigned errorsBefore = m_tif.ErrorCount();
        if (!TIFFReadDirectory(tif)) {
          if (m_tif.OutOfMemory())
            Fail(m_src.name, m_tif.Reason("not enough memory to read the header of page " + std::to_string(dir + 1)));
          if (m_tif.ErrorCount() != errorsBefore)
            Fail(m_src.name, m_tif.Reason("has a damaged page list after page " + std::to_string(dir)));
          break;
        }
      }
      m_lastDirOffset = TIFFCurrentDirOffset(tif);
      std::uint32_t subfile = 0;
      TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile);
      if (subfile & FILETYPE_REDUCEDIMAGE) continue;
      Page p = ReadPage(tif);
      if (m_dirs.empty()) {
        FirstPage(p);
        if (src.typeOnly || m_h.type == VT_UNKNOWN) return;
      } else {
        ComparePage(p, dir);
      }
      m_dirs.push_back(dir);
      m_pages.push_back({p, TIFFCurrentDirOffset(tif), m_striles.size()});
      // Stop early when the pages walked so far already exceed the budget.
      const Vector3d<size_t> soFar(p.w, p.h, m_dirs.size());
      CheckSize(src.name, soFar, m_outBpv, std::numeric_limits<std::uint64_t>::max());
      CheckStrips(p, dir);
    }
    if (m_dirs.empty()) Fail(src.name, "holds no image page");
    CheckLastDirectoryComplete();
    m_h.size = {m_page.w, m_page.h, m_dirs.size()};
    CheckSize(src.name, m_h.size, m_outBpv, std::numeric_limits<std::uint64_t>::max());
  }

  const ImageHeader& Header() const override { return m_h; }

  void ReadVoxels(void* dst, size_t bytes) override {
    const size_t pageBytes = size_t(m_page.w) * m_page.h * m_outBpv;
    if (bytes != pageBytes * m_dirs.size()) throw InternalException(m_src.name + ": voxel buffer of the wrong size");
    auto* out = static_cast<unsigned char*>(dst);
    std::vector<FilePiece> pieces;
    std::vector<size_t> tiled, decoded;  // pages read by tiles, pages libtiff decodes
    for (size_t k = 0; k < m_pages.size(); ++k) {
      const PageAt& pa = m_pages[k];
      if (!Direct(pa.page))
        decoded.push_back(k);
      else if (pa.page.tiled)
        tiled.push_back(k);
      else
        AddStripPieces(pa, out + k * pageBytes, pieces);
    }
    // libtiff reverses the bytes of each stored sample; complex samples keep that, on its path.
    const size_t swap = TIFFIsByteSwapped(m_tif.get()) ? m_plan.sampleBytes : 1;
    const unsigned char* mem = m_src.InMemory() ? m_src.data : nullptr;
    int fd = -1;
    if (!mem && (!pieces.empty() || !tiled.empty())) {
      fd = ::open(m_src.name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) Fail(m_src.name, std::string("cannot be opened: ") + std::strerror(errno));
    }
    try {
      ReadPieces(m_src.name, fd, mem, pieces, swap);
      ReadTiledPages(tiled, fd, mem, out, pageBytes, swap);
    } catch (...) {
      if (fd >= 0) ::close(fd);
      throw;
    }
    if (fd >= 0) ::close(fd);
    DecodePages(decoded, out, pageBytes);
  }

 private:
  static constexpr const char* kReadMode = "rmc";
  // What the rows of one tile in the page may always take, however narrow the page.
  static constexpr std::uint64_t kTileSlack = std::uint64_t(16) << 20;

  // A z slice: its layout, where its header lies and where its strip offsets start in m_striles.
  struct PageAt {
    Page page;
    std::uint64_t dirOffset = 0;
    size_t firstStrile = 0;
  };

  // Stored bytes that are the voxels as they are, up to byte order.
  bool Direct(const Page& p) const {
    if (p.comp != COMPRESSION_NONE || p.fill != FILLORDER_MSB2LSB || m_plan.conv != Conv::Bytes || Planes(p) != 1 ||
        p.spp != m_plan.channels)
      return false;
    // libtiff swaps a complex sample as one number; those go its way so nothing changes.
    return m_plan.sampleBytes == ComponentBytes(m_plan.type) || !TIFFIsByteSwapped(m_tif.get());
  }

  void AddStripPieces(const PageAt& pa, unsigned char* dst, std::vector<FilePiece>& pieces) const {
    const Page& p = pa.page;
    const size_t outRow = size_t(p.w) * m_outBpv;
    const std::uint32_t strips = Units(p.h, p.rps);
    for (std::uint32_t s = 0; s < strips; ++s) {
      const std::uint32_t rows = std::min(p.rps, p.h - s * p.rps);
      AddPiece(pieces, {m_striles[pa.firstStrile + s], size_t(rows) * outRow, dst + size_t(s) * p.rps * outRow});
    }
  }

  // Uncompressed tiles: each run of tiles that follow on in the file is read in one vectored call
  // whose pieces are the tile rows in their places in the array (the padding past the page's
  // edges goes to a scratch row); the runs are shared out over the reading threads.
  void ReadTiledPages(const std::vector<size_t>& pages, int fd, const unsigned char* mem, unsigned char* out,
                      size_t pageBytes, size_t swap) const {
    if (pages.empty()) return;
    struct Tile {
      size_t page;
      std::uint32_t index;
      std::uint64_t at;
    };
    struct Run {
      size_t first, count;
      std::uint64_t bytes;
    };
    std::vector<Tile> tiles;
    std::vector<Run> runs;
    constexpr std::uint64_t kRunBytes = std::uint64_t(4) << 20;
    size_t widest = 0;
    for (size_t k : pages) {
      const PageAt& pa = m_pages[k];
      const Page& p = pa.page;
      const std::uint64_t tileBytes = std::uint64_t(p.tw) * p.tl * m_outBpv;
      widest = std::max(widest, size_t(p.tw) * m_outBpv);
      const std::uint32_t n = Units(p.w, p.tw) * Units(p.h, p.tl);
      for (std::uint32_t t = 0; t < n; ++t) {
        const std::uint64_t at = m_striles[pa.firstStrile + t];
        if (!runs.empty()) {
          Run& r = runs.back();
          const Tile& last = tiles.back();
          const Page& lp = m_pages[last.page].page;
          if (last.at + std::uint64_t(lp.tw) * lp.tl * m_outBpv == at && r.bytes + tileBytes <= kRunBytes) {
            tiles.push_back({k, t, at});
            ++r.count;
            r.bytes += tileBytes;
            continue;
          }
        }
        runs.push_back({tiles.size(), 1, tileBytes});
        tiles.push_back({k, t, at});
      }
    }
    const size_t width = PartsAtOnce();
    const size_t parts = std::min(runs.size(), width > 1 ? 4 * width : size_t(1));
    StartWriting(out);  // before the parts run, which it would stall
    RunPartsRethrow(parts, [&](size_t part) {
      const std::unique_ptr<unsigned char[]> padding(new unsigned char[widest]);  // only ever written
      std::vector<iovec> rows;
      for (size_t r = part * runs.size() / parts; r < (part + 1) * runs.size() / parts; ++r) {
        const Run& run = runs[r];
        rows.clear();
        auto add = [&](void* to, size_t len) {
          if (len) rows.push_back({to, len});
        };
        for (size_t i = run.first; i < run.first + run.count; ++i) {
          const Page& p = m_pages[tiles[i].page].page;
          const std::uint32_t across = Units(p.w, p.tw);
          const std::uint32_t x0 = tiles[i].index % across * p.tw, y0 = tiles[i].index / across * p.tl;
          const size_t tileRow = size_t(p.tw) * m_outBpv, outRow = size_t(p.w) * m_outBpv;
          const size_t len = size_t(std::min(p.tw, p.w - x0)) * m_outBpv;
          unsigned char* to = out + tiles[i].page * pageBytes + size_t(y0) * outRow + size_t(x0) * m_outBpv;
          for (std::uint32_t y = 0; y < p.tl; ++y) {
            if (y0 + y < p.h) {
              add(to + size_t(y) * outRow, len);
              add(padding.get(), tileRow - len);
            } else {
              add(padding.get(), tileRow);
            }
          }
        }
        ReadRows(fd, mem, rows, tiles[run.first].at);
        for (const iovec& v : rows)
          if (v.iov_base != padding.get()) SwapComponents(static_cast<unsigned char*>(v.iov_base), v.iov_len, swap);
      }
    });
  }

  // Fills the pieces one after another from the bytes at offset on.
  void ReadRows(int fd, const unsigned char* mem, std::vector<iovec> rows, std::uint64_t at) const {
    if (mem) {
      for (const iovec& v : rows) {
        std::memcpy(v.iov_base, mem + at, v.iov_len);
        at += v.iov_len;
      }
      return;
    }
    size_t i = 0;
    while (i < rows.size()) {
      const int n = int(std::min<size_t>(rows.size() - i, IOV_MAX));
      const ssize_t got = ::preadv(fd, &rows[i], n, off_t(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0)
        Fail(m_src.name,
             got < 0 ? std::string("cannot be read: ") + std::strerror(errno) : std::string("is truncated"));
      at += std::uint64_t(got);
      // Past the pieces filled completely; a piece filled in part goes on from where it stopped.
      size_t left = size_t(got);
      while (left && left >= rows[i].iov_len) left -= rows[i++].iov_len;
      if (left) {
        rows[i].iov_base = static_cast<unsigned char*>(rows[i].iov_base) + left;
        rows[i].iov_len -= left;
      }
    }
  }

  // Pages libtiff decodes (compressed, or samples that need converting): several pages at once,
  // each part through a handle of its own, since one handle cannot be shared. Pages are handed
  // out in order and none after one has failed, so a damaged file costs no more than the pages
  // before its damage, and the first damaged page is the one reported whichever threads ran.
  void DecodePages(const std::vector<size_t>& pages, unsigned char* out, size_t pageBytes) {
    if (pages.empty()) return;
    const size_t parts = std::min(pages.size(), PartsAtOnce());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure;
    size_t failedAt = pages.size();
    std::exception_ptr error;
    std::vector<std::string> warnings(pages.size());  // the decoders' of each page
    StartWriting(out);  // before the parts run, which it would stall
    RunParts(parts, [&](size_t) {
      std::unique_ptr<Handle> own;
      size_t i = 0;
      try {
        while (!failed.load() && (i = next.fetch_add(1)) < pages.size()) {
          if (parts > 1 && !own) own = std::make_unique<Handle>(m_src, m_src.name, kReadMode);
          Handle& h = own ? *own : m_tif;
          const size_t k = pages[i];
          TIFF* tif = h.get();
          if (!TIFFSetSubDirectory(tif, m_pages[k].dirOffset)) Fail(m_src.name, h.Reason("changed while it was read"));
          const Page p = ReadPage(tif);
          if (p.w != m_page.w || p.h != m_page.h || !p.SameStorage(m_page))
            Fail(m_src.name, "changed while it was read");
          if (m_plan.jpegRgb) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
          warnings[i] = ReadPageData(h, p, out + k * pageBytes, k + 1);
        }
      } catch (...) {
        failed = true;
        std::lock_guard<std::mutex> lock(failure);
        if (i < failedAt) failedAt = i, error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
    // Here, on the caller's thread, in page order; a few pages by name, the rest counted.
    constexpr size_t kNamed = 5;
    size_t warned = 0;
    for (const std::string& w : warnings)
      if (!w.empty() && ++warned <= kNamed) Warn(m_src.name, w);
    if (warned > kNamed) Warn(m_src.name, std::to_string(warned - kNamed) + " more pages were decoded with warnings");
  }

  void FirstPage(const Page& p) {
    m_page = p;
    m_plan = Classify(p);
    m_h.type = m_plan.type;
    m_h.storedType = m_plan.stored;
    if (m_plan.type == VT_UNKNOWN) return;
    m_outBpv = VoxelTypeBytes(m_plan.type);
    if (p.w == 0 || p.h == 0)
      Fail(m_src.name, "has a page of " + std::to_string(p.w) + " x " + std::to_string(p.h) + " pixels");
    TIFF* tif = m_tif.get();
    if (m_plan.conv == Conv::Palette) {
      std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
        Fail(m_src.name, "has a palette image without colour map");
      // Some writers store 8-bit entries in the 16-bit map.
      bool eight = true;
      for (int i = 0; i < 256; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255) eight = false;
      const int shift = eight ? 0 : 8;
      m_conv.palette.resize(3 * 256);
      for (int i = 0; i < 256; ++i) {
        m_conv.palette[3 * i] = static_cast<unsigned char>(r[i] >> shift);
        m_conv.palette[3 * i + 1] = static_cast<unsigned char>(g[i] >> shift);
        m_conv.palette[3 * i + 2] = static_cast<unsigned char>(b[i] >> shift);
      }
    }
    m_conv.plan = m_plan;
    m_conv.page = p;
    m_conv.outBpv = m_outBpv;
    if (m_plan.jpegRgb) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);

    char* text = nullptr;
    std::string desc;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text) desc = text;
    std::map<std::string, std::string> layout;
    m_h.desc = ParseDescription(m_src.name, desc, layout);
    UnusableCalibration unusable;
    ReadGeometry(
        tif, layout, desc, m_src, m_h, [this, tif](ttag_t t, double& value) {
          // libtiff says so when it drops a tag (a file without resolution costs no extra read),
          // and clamps a huge value without a word.
          float given = 0;
          return !m_src.typeOnly && (m_tif.ErrorCount() > 0 || TIFFGetField(tif, t, &given)) &&
                 StoredResolution(t, value);
        },
        unusable);
    // Our own exact keys stand in for tags that could not hold the value.
    if (!KeysToGeometry(m_h.desc, m_h)) unusable.Report(m_src);
  }

  // Reads `n` bytes of the file at `at`; false when they are not all there.
  bool FileBytes(std::uint64_t at, size_t n, unsigned char* out) const {
    if (at > m_fileSize || m_fileSize - at < n) return false;
    if (m_src.InMemory()) {
      std::memcpy(out, m_src.data + at, n);
      return true;
    }
    const int fd = ::open(m_src.name.c_str(), O_RDONLY | O_CLOEXEC);
    int err = 0;
    const bool ok = fd >= 0 && PreadAll(fd, out, n, at, err);
    if (fd >= 0) ::close(fd);
    return ok;
  }

  // The value of a resolution tag of the current page as the file stores it: libtiff drops one
  // that is not a number or negative, and the warning names it. False when the page has no such
  // tag or its value is not a single number.
  bool StoredResolution(ttag_t tag, double& value) const {
    TIFF* tif = m_tif.get();
    const bool big = TIFFIsBigTIFF(tif), bigEndian = TIFFIsBigEndian(tif);
    auto number = [bigEndian](const unsigned char* p, size_t n) {
      std::uint64_t v = 0;
      for (size_t i = 0; i < n; ++i) v = (v << 8) | p[bigEndian ? i : n - 1 - i];
      return v;
    };
    const std::uint64_t at = TIFFCurrentDirOffset(tif);
    const size_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, fieldBytes = big ? 8 : 4;
    unsigned char head[8];
    if (!FileBytes(at, countBytes, head)) return false;
    const std::uint64_t n = number(head, countBytes);
    if (n > 4096) return false;
    std::vector<unsigned char> entries(size_t(n) * entryBytes);
    if (!FileBytes(at + countBytes, entries.size(), entries.data())) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
      const unsigned char* e = entries.data() + i * entryBytes;
      if (number(e, 2) != tag) continue;
      const std::uint64_t type = number(e + 2, 2);
      const size_t size = type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_DOUBLE ? 8 : 4;
      unsigned char data[8];
      const unsigned char* field = e + 4 + fieldBytes;
      if (size <= fieldBytes)
        std::memcpy(data, field, size);
      else if (!FileBytes(number(field, fieldBytes), size, data))
        return false;
      switch (type) {
        case TIFF_RATIONAL:
        case TIFF_SRATIONAL: {
          const std::uint32_t a = std::uint32_t(number(data, 4)), b = std::uint32_t(number(data + 4, 4));
          value = type == TIFF_RATIONAL ? double(a) / double(b) : double(std::int32_t(a)) / double(std::int32_t(b));
          return true;
        }
        case TIFF_FLOAT: {
          const std::uint32_t bits = std::uint32_t(number(data, 4));
          float f;
          std::memcpy(&f, &bits, 4);
          value = f;
          return true;
        }
        case TIFF_DOUBLE: {
          const std::uint64_t bits = number(data, 8);
          std::memcpy(&value, &bits, 8);
          return true;
        }
        case TIFF_SLONG:
          value = std::int32_t(number(data, 4));
          return true;
        case TIFF_SSHORT:
          value = std::int16_t(number(data, 2));
          return true;
        default:
          return false;
      }
    }
    return false;
  }

  // n bytes of the file at offset `at`, which the caller knows to lie in it.
  void ReadAt(std::uint64_t at, unsigned char* buf, size_t n) const {
    if (!FileBytes(at, n, buf)) Fail(m_src.name, "cannot be read");
  }

  // libtiff reads a page list whose end marker is cut off as if it were complete.
  void CheckLastDirectoryComplete() {
    TIFF* tif = m_tif.get();
    const std::uint64_t at = m_lastDirOffset;
    const bool big = TIFFIsBigTIFF(tif);
    const size_t countBytes = big ? 8 : 2;
    unsigned char buf[8] = {};
    if (at > m_fileSize || m_fileSize - at < countBytes) Fail(m_src.name, "is truncated in its last page header");
    ReadAt(at, buf, countBytes);
    std::uint64_t n = 0;
    for (size_t i = 0; i < countBytes; ++i) {
      const size_t k = TIFFIsBigEndian(tif) ? i : countBytes - 1 - i;
      n = (n << 8) | buf[k];
    }
    const std::uint64_t entry = big ? 20 : 12, link = big ? 8 : 4;
    if (n > m_fileSize / entry || m_fileSize - at - countBytes < n * entry + link)
      Fail(m_src.name, "is truncated in its last page header");
  }

  void ComparePage(const Page& p, tdir_t dir) {
    const std::string which = "page " + std::to_string(dir + 1);
    if (p.w != m_page.w || p.h != m_page.h)
      Fail(m_src.name, which + " is " + std::to_string(p.w) + " x " + std::to_string(p.h) + ", page 1 is " +
                           std::to_string(m_page.w) + " x " + std::to_string(m_page.h));
    if (!p.SameStorage(m_page)) {
      const Plan other = Classify(p);
      const std::string a = other.type == VT_UNKNOWN ? other.stored : VoxelTypeName(other.type);
      Fail(m_src.name,
           which + " stores " + a + " samples in another layout than page 1 (" + VoxelTypeName(m_plan.type) + ")");
    }
    if (m_plan.jpegRgb) TIFFSetField(m_tif.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }

  size_t PlaneRowBytes(const Page& p, std::uint32_t width) const {
    const size_t samples = p.planar == PLANARCONFIG_SEPARATE ? 1 : p.spp;
    return (size_t(width) * samples * p.bps + 7) / 8;
  }
  size_t Planes(const Page& p) const { return p.planar == PLANARCONFIG_SEPARATE ? p.spp : 1; }

  // Strips or tiles of `step` that cover `size`.
  static std::uint32_t Units(std::uint32_t size, std::uint32_t step) {
    return std::uint32_t((std::uint64_t(size) + step - 1) / step);
  }
  // Rows of a tile that lie in the page: all of them, unless the tile is taller than the page.
  static std::uint32_t TileRowsInPage(const Page& p) { return std::min(p.tl, p.h); }

  // Checks the codec and every strip or tile of the current page against the page and the file,
  // before anything is made for them: a strip or tile must lie in the file, its stored bytes must
  // be able to decode to all it declares, and a tile may reach past the page (writers keep one
  // tile size for all images) but not so far that its rows in the page outgrow the page's own
  // rows many times over.
  void CheckStrips(const Page& p, tdir_t dir) {
    TIFF* tif = m_tif.get();
    const std::string which = "page " + std::to_string(dir + 1);
    if (const std::string codec = UnreadableCodec(p.comp); !codec.empty()) Fail(m_src.name, which + " " + codec);
    const std::uint32_t n = p.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t expectedEach = 0;
    std::uint32_t perPlane = 0;
    if (p.tiled) {
      if (p.tw == 0 || p.tl == 0) Fail(m_src.name, which + " has tiles of size 0");
      const std::uint64_t rows = TileRowsInPage(p);
      const std::uint64_t inPage = Times(rows, PlaneRowBytes(p, p.tw));
      if (inPage > std::max(kTileSlack, Times(16, Times(rows, PlaneRowBytes(p, p.w)))))
        Fail(m_src.name, which + " has tiles of " + std::to_string(p.tw) + " x " + std::to_string(p.tl) +
                             " pixels, far larger than its " + std::to_string(p.w) + " x " + std::to_string(p.h));
      expectedEach = TIFFTileSize64(tif);
      const std::uint64_t across = Units(p.w, p.tw), down = Units(p.h, p.tl);
      if (std::uint64_t(n) != across * down * Planes(p)) Fail(m_src.name, which + " has a wrong number of tiles");
    } else {
      perPlane = Units(p.h, p.rps);
      if (std::uint64_t(n) != std::uint64_t(perPlane) * Planes(p))
        Fail(m_src.name, which + " has a wrong number of strips");
    }
    if (expectedEach == 0 && p.tiled) Fail(m_src.name, m_tif.Reason(which + " has unusable tiles"));
    const std::uint64_t unitRow = PlaneRowBytes(p, p.tiled ? p.tw : p.w);
    const std::string unit = p.tiled ? "tile " : "strip ";
    for (std::uint32_t s = 0; s < n; ++s) {
      int err = 0;
      const std::uint64_t off = TIFFGetStrileOffsetWithErr(tif, s, &err);
      const std::uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(tif, s, &err);
      if (err) Fail(m_src.name, m_tif.Reason(which + " has a damaged strip table"));
      if (count > m_fileSize || off > m_fileSize - count)
        Fail(m_src.name,
             "is truncated: " + unit + std::to_string(s + 1) + " of " + which + " lies beyond the end of the file");
      std::uint64_t expected = expectedEach;
      std::uint32_t rows = p.tl;
      if (!p.tiled) {
        const std::uint32_t i = s % perPlane;
        rows = i + 1 == perPlane ? p.h - i * p.rps : p.rps;
        expected = std::uint64_t(rows) * unitRow;
      }
      if (p.comp == COMPRESSION_JBIG) CheckJbigSize(p, unit + std::to_string(s + 1) + " of " + which, off, count, rows);
      if (p.comp == COMPRESSION_NONE && count < expected)
        Fail(m_src.name, "is truncated: " + unit + std::to_string(s + 1) + " of " + which + " holds " +
                             FormatBytes(count) + " of " + FormatBytes(expected));
      // Old-style JPEG may keep a page's data in its interchange stream rather than its strips:
      // the whole file bounds it, below.
      if (p.comp != COMPRESSION_OJPEG && MostDecoded(p.comp, count, unitRow) < expected)
        Fail(m_src.name, unit + std::to_string(s + 1) + " of " + which + " declares " + FormatBytes(expected) +
                             " of pixels but holds " + FormatBytes(count) + " of " + CodecName(p.comp) + " data");
      if (MostDecoded(p.comp, 1, 1) == std::numeric_limits<std::uint64_t>::max()) CheckOwnBytes(p, dir, s, off, count);
      if (Direct(p)) m_striles.push_back(off);
      if (__builtin_add_overflow(m_declared, expected, &m_declared)) m_declared = ~std::uint64_t(0);
    }
    // Pages may share their stored bytes, but together they cannot decode to more than the
    // whole file can.
    m_mostFromFile = std::max(m_mostFromFile, MostDecoded(p.comp, m_fileSize, unitRow));
    if (m_declared > m_mostFromFile)
      Fail(m_src.name, "has pages that declare " + FormatBytes(m_declared) + " of pixels, more than its " +
                           FormatBytes(m_fileSize) + " can decode to");
  }

  // libtiff hands JBIG data to the JBIG decoder as they are, and the decoder makes room for the
  // image its own header declares, aborting the process when it cannot have it: that header may
  // declare no more than the strip or tile (a marker later on may only make it shorter), and one
  // bit plane, as TIFF pages hold.
  void CheckJbigSize(const Page& p, const std::string& where, std::uint64_t off, std::uint64_t count,
                     std::uint32_t rows) const {
    unsigned char bih[20];
    if (count < sizeof bih) return;  // the decoder refuses it
    ReadAt(off, bih, sizeof bih);
    // libtiff reverses the bits of every byte first unless the page says they are reversed already.
    if (p.fill == FILLORDER_MSB2LSB)
      for (unsigned char& b : bih) {
        unsigned r = 0;
        for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
        b = static_cast<unsigned char>(r);
      }
    auto be32 = [&](size_t i) {
      return std::uint32_t(bih[i]) << 24 | std::uint32_t(bih[i + 1]) << 16 | std::uint32_t(bih[i + 2]) << 8 | bih[i + 3];
    };
    const std::uint32_t planes = bih[2], xd = be32(4), yd = be32(8);
    const std::uint32_t width = p.tiled ? p.tw : p.w;
    if (planes != 1)
      Fail(m_src.name, where + " holds JBIG data of " + std::to_string(planes) + " bit planes; a page has one");
    if (xd > width || yd > rows)
      Fail(m_src.name, where + " holds JBIG data of " + std::to_string(xd) + " x " + std::to_string(yd) +
                           " pixels, more than its " + std::to_string(width) + " x " + std::to_string(rows));
  }

  // Codecs without a bound on their expansion are bounded by the budget only as long as every
  // strip and tile has stored bytes of its own: a block that many of them point to would let a
  // few bytes claim the budget many times over.
  void CheckOwnBytes(const Page& p, tdir_t dir, std::uint32_t unit, std::uint64_t off, std::uint64_t count) {
    auto name = [](const OwnBlock& b) {
      return (b.tiled ? "tile " : "strip ") + std::to_string(b.unit + 1) + " of page " + std::to_string(b.dir + 1);
    };
    const OwnBlock block{off + count, dir, unit, p.tiled};
    // The blocks taken so far do not overlap: only the neighbours can overlap this one.
    const auto next = m_ownBlocks.lower_bound(off);
    const OwnBlock* other = nullptr;
    if (next != m_ownBlocks.end() && next->first < block.end)
      other = &next->second;
    else if (next != m_ownBlocks.begin() && std::prev(next)->second.end > off)
      other = &std::prev(next)->second;
    if (other)
      Fail(m_src.name, name(block) + " shares its stored bytes with " + name(*other) + "; this program reads " +
                           CodecName(p.comp) + " data only where every strip and tile has bytes of its own");
    m_ownBlocks.emplace(off, block);
  }

  // Decodes one page into its voxels: straight into them where the stored rows are the voxel
  // rows, else through a buffer of one strip, or of one tile's rows in the page, at a time.
  // Returns what the decoders warned of ("" when nothing): a damaged strip that still decodes
  // opens, but the user hears of it.
  std::string ReadPageData(Handle& h, const Page& p, unsigned char* dst, size_t pageNo) const {
    TIFF* tif = h.get();
    h.TakeWarnings();  // the page header's, not the data's
    std::vector<std::string> warnings;
    std::string firstWarned;  // the strip or tile
    size_t unitsWarned = 0;
    const size_t outRow = size_t(p.w) * m_outBpv;
    const size_t planes = Planes(p);
    const size_t used = planes == 1 ? 1 : size_t(m_plan.channels);
    const bool asStored = m_plan.conv == Conv::Bytes && planes == 1 && p.spp == size_t(m_plan.channels);
    const size_t unitRow = PlaneRowBytes(p, p.tiled ? p.tw : p.w);
    const std::string which = "page " + std::to_string(pageNo);
    // Rows [0, rows) of a strip or tile; a tile taller than the page is decoded only as far as the
    // page goes.
    auto read = [&](std::uint32_t unit, unsigned char* to, std::uint32_t rows) {
      const tmsize_t want = tmsize_t(size_t(rows) * unitRow);
      const tmsize_t got =
          p.tiled ? TIFFReadEncodedTile(tif, unit, to, want) : TIFFReadEncodedStrip(tif, unit, to, want);
      auto where = [&] { return std::string(p.tiled ? "tile " : "strip ") + std::to_string(unit + 1) + " of " + which; };
      if (got != want)
        Fail(m_src.name,
             h.Reason(h.OutOfMemory() ? "not enough memory to decode " + where() : "has damaged data in " + where()));
      if (!h.HasWarnings()) return;
      const std::vector<std::string> said = h.TakeWarnings();
      if (unitsWarned++ == 0) firstWarned = where();
      for (const std::string& w : said)
        if (warnings.size() < 4 && std::find(warnings.begin(), warnings.end(), w) == warnings.end())
          warnings.push_back(w);
    };
    auto warned = [&] {
      if (warnings.empty()) return std::string();
      std::string text = firstWarned;
      text += unitsWarned == 1 ? " was decoded with a warning ("
                               : " and " + std::to_string(unitsWarned - 1) + " more of its " +
                                     (p.tiled ? "tiles" : "strips") + " were decoded with warnings (";
      for (size_t i = 0; i < warnings.size(); ++i) text += (i ? "; " : "") + warnings[i];
      return text + ")";
    };
    std::vector<const unsigned char*> rows(used);
    std::vector<std::unique_ptr<unsigned char[]>> buf(used);
    if (!p.tiled || p.tw == p.w) {
      // Strips, or tiles as wide as the page: bands of whole rows.
      const std::uint32_t bandRows = p.tiled ? p.tl : p.rps;
      const std::uint64_t perPlane = (std::uint64_t(p.h) + bandRows - 1) / bandRows;
      for (auto& b : buf)
        if (!asStored) b.reset(new unsigned char[size_t(std::min(bandRows, p.h)) * unitRow]);
      for (std::uint64_t y0 = 0; y0 < p.h; y0 += bandRows) {
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(bandRows, p.h - y0));
        for (size_t c = 0; c < used; ++c) {
          const std::uint32_t unit = p.tiled ? TIFFComputeTile(tif, 0, std::uint32_t(y0), 0, std::uint16_t(c))
                                             : std::uint32_t(c * perPlane + y0 / bandRows);
          read(unit, asStored ? dst + size_t(y0) * outRow : buf[c].get(), n);
        }
        if (asStored) continue;
        for (std::uint32_t r = 0; r < n; ++r) {
          for (size_t c = 0; c < used; ++c) rows[c] = buf[c].get() + size_t(r) * unitRow;
          m_conv.Convert(rows.data(), dst + size_t(y0 + r) * outRow, p.w);
        }
      }
      return warned();
    }
    // Other tiles: each one's rows in the page, then their parts in the page put in place.
    const std::uint32_t tileRows = TileRowsInPage(p);
    for (auto& b : buf) b.reset(new unsigned char[size_t(tileRows) * unitRow]);
    for (std::uint64_t y0 = 0; y0 < p.h; y0 += p.tl) {
      const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(p.tl, p.h - y0));
      for (std::uint64_t x0 = 0; x0 < p.w; x0 += p.tw) {
        for (size_t c = 0; c < used; ++c)
          read(TIFFComputeTile(tif, std::uint32_t(x0), std::uint32_t(y0), 0, std::uint16_t(c)), buf[c].get(), tileRows);
        const size_t len = size_t(std::min<std::uint64_t>(p.tw, p.w - x0));
        for (std::uint32_t r = 0; r < n; ++r) {
          for (size_t c = 0; c < used; ++c) rows[c] = buf[c].get() + size_t(r) * unitRow;
          m_conv.Convert(rows.data(), dst + size_t(y0 + r) * outRow + size_t(x0) * m_outBpv, len);
        }
      }
    }
    return warned();
  }

  Source m_src;
  Handle m_tif;
  std::uint64_t m_fileSize = 0;
  std::uint64_t m_lastDirOffset = 0;
  ImageHeader m_h;
  Page m_page;
  Plan m_plan;
  RowConverter m_conv;
  size_t m_outBpv = 1;
  std::vector<tdir_t> m_dirs;            // directories that hold z slices
  std::vector<PageAt> m_pages;           // the same, one each
  std::uint64_t m_declared = 0;          // bytes the strips and tiles walked so far declare
  std::uint64_t m_mostFromFile = 0;      // the most the whole file can decode to with their codecs
  std::vector<std::uint64_t> m_striles;  // file offsets of the strips or tiles of the direct pages
  // A stored block of a codec without a bound, by its offset.
  struct OwnBlock {
    std::uint64_t end = 0;
    tdir_t dir = 0;
    std::uint32_t unit = 0;
    bool tiled = false;
  };
  std::map<std::uint64_t, OwnBlock> m_ownBlocks;
};

// --- writing ----------------------------------------------------------------------------------

struct Layout {
  std::uint16_t bps, spp, sf, photo;
};

bool LayoutFor(ImgVoxelType t, Layout& l) {
  switch (t) {
    case VT_BINARY:
      l = {1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK};
      return true;
    case VT_GRAY8:
      l = {8, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK};
      return true;
    case VT_GRAY16:
      l = {16, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK};
      return true;
    case VT_INT32:
      l = {32, 1, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK};
      return true;
    case VT_RGB8:
      l = {8, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB};
      return true;
    case VT_RGB16:
      l = {16, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB};
      return true;
    case VT_FLOAT:
      l = {32, 1, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK};
      return true;
    case VT_DOUBLE:
      l = {64, 1, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK};
      return true;
    case VT_COMPLEX_FLOAT:
      l = {64, 1, SAMPLEFORMAT_COMPLEXIEEEFP, PHOTOMETRIC_MINISBLACK};
      return true;
    case VT_COMPLEX_DOUBLE:
      l = {128, 1, SAMPLEFORMAT_COMPLEXIEEEFP, PHOTOMETRIC_MINISBLACK};
      return true;
    case VT_UINT64:
      l = {64, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK};
      return true;
    case VT_UNKNOWN:
      break;
  }
  return false;
}

}  // namespace

std::unique_ptr<FormatReader> OpenTiff(const Source& src) { return std::make_unique<TiffReader>(src); }

void CheckTiffWritable(const std::string& name, const ImageView& v) {
  Layout l{};
  if (!LayoutFor(v.type, l)) Fail(name, "cannot store voxels of an unknown type");
  if (v.size.x == 0 || v.size.y == 0 || v.size.z == 0) Fail(name, "TIFF cannot hold an empty image");
  if (v.size.x > 0xffffffffu || v.size.y > 0xffffffffu)
    Fail(name, "TIFF cannot hold slices of " + std::to_string(v.size.x) + " x " + std::to_string(v.size.y) + " pixels");
  VoxelBytes(name, v.size, VoxelTypeBytes(v.type));
}

void WriteTiff(const std::string& path, const std::string& name, const ImageView& v) {
  CheckTiffWritable(name, v);
  Layout l{};
  LayoutFor(v.type, l);
  const size_t bpv = VoxelTypeBytes(v.type);
  const std::uint64_t total = VoxelBytes(name, v.size, bpv);
  const bool big = total > (std::uint64_t(7) << 29);  // 3.5 GiB: room for the page headers below 4 GiB
  Source src;
  src.name = name;
  Handle h(src, path, big ? "w8" : "w");
  TIFF* tif = h.get();

  const std::uint32_t w = std::uint32_t(v.size.x), ht = std::uint32_t(v.size.y);
  const size_t inRow = size_t(w) * bpv;                             // voxel bytes per row
  const size_t outRow = v.type == VT_BINARY ? (w + 7) / 8 : inRow;  // stored bytes per row
  const std::uint32_t rps = std::uint32_t(std::clamp<size_t>((size_t(1) << 20) / outRow, 1, ht));
  const std::string desc = MakeDescription(v);
  const Vector3d<float> r = v.res.GetRes();
  const bool xr = std::isfinite(r.x) && r.x > 0, yr = std::isfinite(r.y) && r.y > 0;
  std::vector<unsigned char> packed(v.type == VT_BINARY ? size_t(rps) * outRow : 0);
  const auto* voxels = static_cast<const unsigned char*>(v.voxels);

  auto fail = [&](const std::string& what) { Fail(name, h.Reason(what)); };
  h.ReserveStrips(std::uint64_t(outRow) * ht * v.size.z);
  for (size_t z = 0; z < v.size.z; ++z) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, ht);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.spp);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.sf);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photo);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
    if (v.size.z > 1) {
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, std::uint16_t(std::min<size_t>(z, 0xffff)),
                   std::uint16_t(std::min<size_t>(v.size.z, 0xffff)));
    }
    if (xr || yr) {
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
      if (xr) TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(r.x));
      if (yr) TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(r.y));
    }
    if (z == 0) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, desc.c_str());
    const unsigned char* slice = voxels + z * size_t(ht) * inRow;
    h.PlaceStrips(true);
    for (std::uint32_t y0 = 0, s = 0; y0 < ht; y0 += rps, ++s) {
      const std::uint32_t rows = std::min(rps, ht - y0);
      const unsigned char* src = slice + size_t(y0) * inRow;
      if (v.type == VT_BINARY) {
        std::fill(packed.begin(), packed.end(), 0);
        for (std::uint32_t row = 0; row < rows; ++row)
          for (std::uint32_t x = 0; x < w; ++x)
            if (src[size_t(row) * inRow + x])
              packed[size_t(row) * outRow + x / 8] |= static_cast<unsigned char>(0x80 >> (x & 7));
        src = packed.data();
      }
      // Native byte order and no compression: libtiff leaves the buffer as it is.
      if (TIFFWriteEncodedStrip(tif, s, const_cast<unsigned char*>(src), tmsize_t(size_t(rows) * outRow)) < 0)
        fail("cannot be written");
    }
    h.PlaceStrips(false);
    if (!TIFFWriteDirectory(tif)) fail("cannot be written");
  }
  if (!h.Close()) fail("cannot be written");
}

}  // namespace qub::detail
