// Page layout, codec bounds and the checks of the header walk.
#include "io/tiff_pages.h"

#include "io/io_util.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace qub::detail::tiff {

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

namespace {

// An unsigned number of n bytes (at most 8) as the file stores it.
std::uint64_t StoredNumber(const unsigned char* p, size_t n, bool bigEndian) {
  std::uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[bigEndian ? i : n - 1 - i];
  return v;
}

std::string Bits(int b) { return std::to_string(b) + "-bit"; }

// What the count of a page header reads as when it does not lie in the file.
constexpr std::uint64_t kNoCount = std::numeric_limits<std::uint64_t>::max();

// The entries of a page header as the file stores them, and its link to the next.
struct StoredEntries {
  bool big = false, bigEndian = false;
  std::uint64_t n = 0, next = 0;
  std::vector<unsigned char> bytes;

  size_t FieldBytes() const { return big ? 8 : 4; }
  std::uint64_t Number(const unsigned char* p, size_t k) const { return StoredNumber(p, k, bigEndian); }
  const unsigned char* Entry(std::uint64_t i) const { return bytes.data() + i * (big ? 20 : 12); }
  std::uint64_t Tag(std::uint64_t i) const { return Number(Entry(i), 2); }
  std::uint64_t Type(std::uint64_t i) const { return Number(Entry(i) + 2, 2); }
  std::uint64_t Count(std::uint64_t i) const { return Number(Entry(i) + 4, FieldBytes()); }
  // The value itself when it fits, else where it lies.
  const unsigned char* Field(std::uint64_t i) const { return Entry(i) + 4 + FieldBytes(); }
};

// False when the header does not lie whole in the file or has no entries or more than libtiff
// takes; s.n is then what its count reads as, where that lies in the file.
bool ReadEntries(const Handle& h, std::uint64_t at, StoredEntries& s) {
  TIFF* tif = h.get();
  s.big = TIFFIsBigTIFF(tif), s.bigEndian = TIFFIsBigEndian(tif);
  const size_t countBytes = s.big ? 8 : 2, entryBytes = s.big ? 20 : 12;
  unsigned char head[8];
  s.n = kNoCount;
  if (!h.ReadAt(at, countBytes, head)) return false;
  s.n = s.Number(head, countBytes);
  if (s.n == 0 || s.n > 4096) return false;
  s.bytes.resize(size_t(s.n) * entryBytes + s.FieldBytes());
  if (!h.ReadAt(at + countBytes, s.bytes.size(), s.bytes.data())) return false;
  s.next = s.Number(s.bytes.data() + s.n * entryBytes, s.FieldBytes());
  return true;
}

bool ReadStoredHeader(const Handle& h, std::uint64_t at, std::uint64_t fileSize, StoredHeader& out) {
  StoredEntries s;
  out = StoredHeader();
  const bool read = ReadEntries(h, at, s);
  out.noEntries = s.n == 0;
  if (!read) return false;
  out.next = s.next;
  out.own = out.bytes = (s.big ? 8 : 2) + s.bytes.size();
  bool hasWidth = false, hasHeight = false;
  for (std::uint64_t i = 0; i < s.n; ++i) {
    const size_t width = size_t(TIFFDataWidth(TIFFDataType(s.Type(i))));
    const std::uint64_t bytes = Times(s.Count(i), width);
    const bool inHeader = width > 0 && bytes <= s.FieldBytes();
    const std::uint64_t value = inHeader && s.Count(i) > 0 ? s.Number(s.Field(i), width) : 0;
    // libtiff reads a value stored elsewhere as far as the file goes.
    if (!inHeader) {
      const std::uint64_t where = s.Number(s.Field(i), s.FieldBytes());
      const std::uint64_t taken = where < fileSize ? std::min(bytes, fileSize - where) : 0;
      out.bytes = Plus(out.bytes, taken);
      if (taken <= PageWalk::kSmallValue) out.small += taken;
    }
    switch (s.Tag(i)) {
      case TIFFTAG_IMAGEWIDTH:
        out.w = value, hasWidth = true;
        break;
      case TIFFTAG_IMAGELENGTH:
        out.h = value, hasHeight = true;
        break;
      case TIFFTAG_SUBFILETYPE:
        out.reduced = value & FILETYPE_REDUCEDIMAGE;
        break;
      case TIFFTAG_STRIPOFFSETS:
      case TIFFTAG_TILEOFFSETS:
        out.located = true;
        break;
      default:
        break;
    }
  }
  out.sized = hasWidth && hasHeight;
  return true;
}

}  // namespace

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
std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

namespace {

// The most bytes that `stored` bytes of a bounded codec can decode to, in strips or tiles whose
// rows take rowBytes each; 0 for a codec this reader does not take or one without a bound. Each
// bound is the codec's best case:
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
// SGILog is for colour spaces this reader refuses: it is not taken.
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
    default:
      return 0;
  }
}

}  // namespace

bool BoundedCodec(std::uint16_t comp) {
  return comp != COMPRESSION_JBIG && comp != COMPRESSION_LERC && comp != COMPRESSION_WEBP;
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
  if ((!BoundedCodec(comp) || MostDecoded(comp, 1, 1) > 0) && TIFFIsCODECConfigured(comp)) return "";
  if (!TIFFFindCODEC(comp)) return "uses an unknown compression (" + std::to_string(comp) + ")";
  return "uses " + CodecName(comp) + " compression, which this program does not read";
}

size_t PlaneRowBytes(const Page& p, std::uint32_t width) {
  const size_t samples = p.planar == PLANARCONFIG_SEPARATE ? 1 : p.spp;
  return (size_t(width) * samples * p.bps + 7) / 8;
}
size_t Planes(const Page& p) { return p.planar == PLANARCONFIG_SEPARATE ? p.spp : 1; }

// Strips or tiles of `step` that cover `size`.
std::uint32_t Units(std::uint32_t size, std::uint32_t step) {
  return std::uint32_t((std::uint64_t(size) + step - 1) / step);
}
// Rows of a tile that lie in the page: all of them, unless the tile is taller than the page.
std::uint32_t TileRowsInPage(const Page& p) { return std::min(p.tl, p.h); }

// Checks the codec and every strip or tile of the current page against the page and the file,
// before anything is made for them: a strip or tile must lie in the file, its stored bytes must
// be able to decode to all it declares, and a tile may reach past the page (writers keep one
// tile size for all images) but not so far that its rows in the page outgrow the page's own
// rows many times over.
void PageWalk::CheckStrips(const Page& p, tdir_t dir, std::vector<std::uint64_t>* direct) {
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
  const bool bounded = BoundedCodec(p.comp);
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
    if (p.comp == COMPRESSION_NONE && count < expected) {
      const auto [held, whole] = FormatBytesApart(count, expected);
      Fail(m_src.name, "is truncated: " + unit + std::to_string(s + 1) + " of " + which + " holds " + held + " of " +
                           whole);
    }
    // Old-style JPEG may keep a page's data in its interchange stream rather than its strips:
    // the whole file bounds it, below. Without a bound, any bytes at all may do.
    const bool tooFew =
        bounded ? p.comp != COMPRESSION_OJPEG && MostDecoded(p.comp, count, unitRow) < expected : count == 0;
    if (tooFew)
      Fail(m_src.name, unit + std::to_string(s + 1) + " of " + which + " declares " + FormatBytes(expected) +
                           " of pixels but holds " + FormatBytes(count) + " of " + CodecName(p.comp) + " data");
    if (direct) direct->push_back(off);
    if (!bounded)
      CheckOwnBytes(p, dir, s, off, count);
    else
      m_declared = Plus(m_declared, expected);
  }
  // A page without a bound is no part of the whole file's total.
  if (bounded) m_mostFromFile = std::max(m_mostFromFile, MostDecoded(p.comp, m_fileSize, unitRow));
}

void PageWalk::CheckWholeFile() const {
  if (m_declared > m_mostFromFile)
    Fail(m_src.name, "has pages that declare " + FormatBytes(m_declared) + " of pixels, more than its " +
                         FormatBytes(m_fileSize) + " can decode to");
}

void PageWalk::Read(std::uint64_t at) {
  m_headers.insert(at);
  m_lastAt = at;
  m_linkKnown = ReadStoredHeader(m_tif, at, m_fileSize, m_last);
  if (m_linkKnown) m_next = m_last.next;
}

PageWalk::Link PageWalk::Step() {
  if (!m_linkKnown) return Link::Unknown;
  if (m_next == 0) return Link::End;
  if (m_headers.count(m_next)) return Link::Loop;
  Read(m_next);
  // libtiff takes a header of no entries for an allocation that failed.
  return m_last.noEntries ? Link::Damaged : Link::Page;
}

void PageWalk::Count() {
  if (!m_linkKnown) return;
  ++m_pagesRead;
  m_headerBytes = Plus(m_headerBytes, m_last.bytes);
  m_smallBytes = Plus(m_smallBytes, m_last.small);
  const std::uint64_t allowed =
      Plus(std::min(m_floor, m_smallBytes), Plus(m_fileSize, Times(m_pagesRead, kSharedAllowance)));
  if (m_headerBytes > allowed) {
    const auto [taken, most] = FormatBytesApart(m_headerBytes, allowed);
    Fail(m_src.name, "has page headers that take " + taken + " with their values, more than the " + most +
                         " allowed in a file of " + FormatBytes(m_fileSize));
  }
}

PageWalk::Link PageWalk::Start() {
  TIFF* tif = m_tif.get();
  const bool big = TIFFIsBigTIFF(tif);
  unsigned char link[8];
  const size_t n = big ? 8 : 4;
  m_linkKnown = m_tif.ReadAt(big ? 8 : 4, n, link);
  if (m_linkKnown) m_next = StoredNumber(link, n, TIFFIsBigEndian(tif));
  return Follow();
}

void PageWalk::TakeHeader(std::uint64_t at) {
  Read(at);
  Count();
}

PageWalk::Link PageWalk::Follow() {
  const Link link = Step();
  if (link == Link::Page) Count();
  return link;
}

PageWalk::Rest PageWalk::CountRest(std::uint32_t w, std::uint32_t h, size_t cap) {
  Rest r;
  // The headers counted, by where they start, with where they end: those of a page list never
  // overlap.
  std::map<std::uint64_t, std::uint64_t> counted;
  if (m_linkKnown) counted.emplace(m_lastAt, Plus(m_lastAt, m_last.own));
  auto overlaps = [&counted](std::uint64_t at, std::uint64_t end) {
    const auto next = counted.lower_bound(at);
    return (next != counted.end() && next->first < end) || (next != counted.begin() && std::prev(next)->second > at);
  };
  for (size_t headers = 0; headers < cap; ++headers) {
    const Link link = Step();
    if (link == Link::End || link == Link::Loop) return r;
    // libtiff reads no page from a header it cannot read, one without a size or one that does
    // not say where its data lie.
    const std::uint64_t end = Plus(m_lastAt, m_last.own);
    if (link != Link::Page || !m_linkKnown || !m_last.sized || !m_last.located || overlaps(m_lastAt, end)) {
      r.whole = false;
      return r;
    }
    counted.emplace(m_lastAt, end);
    if (m_last.reduced) continue;
    ++r.pages;
    r.voxels = Plus(r.voxels, Times(m_last.w, m_last.h));
    if (m_last.w != w || m_last.h != h) r.sameSize = false;
  }
  r.whole = m_linkKnown && (m_next == 0 || m_headers.count(m_next));
  return r;
}

// libtiff hands JBIG data to the JBIG decoder as they are, and the decoder makes room for the
// image its own header declares, aborting the process when it cannot have it: that header may
// declare no more than the strip or tile (a marker later on may only make it shorter), and one
// bit plane, as TIFF pages hold.
void PageWalk::CheckJbigSize(const Page& p, const std::string& where, std::uint64_t off, std::uint64_t count,
                             std::uint32_t rows) const {
  unsigned char bih[20];
  if (count < sizeof bih) return;  // the decoder refuses it
  ReadAt(off, bih, sizeof bih);
  // libtiff reverses the bits of every byte first unless the page says they are reversed already.
  if (p.fill == FILLORDER_MSB2LSB) TIFFReverseBits(bih, sizeof bih);
  const std::uint64_t planes = bih[2], xd = StoredNumber(bih + 4, 4, true), yd = StoredNumber(bih + 8, 4, true);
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
void PageWalk::CheckOwnBytes(const Page& p, tdir_t dir, std::uint32_t unit, std::uint64_t off, std::uint64_t count) {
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

// The value of a resolution tag of the current page as the file stores it: libtiff drops one
// that is not a number or negative, and the warning names it. False when the page has no such
// tag or its value is not a single number.
bool PageWalk::StoredResolution(ttag_t tag, double& value) const {
  StoredEntries s;
  if (!ReadEntries(m_tif, TIFFCurrentDirOffset(m_tif.get()), s)) return false;
  auto number = [&s](const unsigned char* p, size_t n) { return s.Number(p, n); };
  for (std::uint64_t i = 0; i < s.n; ++i) {
    if (s.Tag(i) != tag) continue;
    const std::uint64_t type = s.Type(i);
    const size_t size = type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_DOUBLE ? 8 : 4;
    unsigned char data[8];
    const unsigned char* field = s.Field(i);
    if (size <= s.FieldBytes())
      std::memcpy(data, field, size);
    else if (!m_tif.ReadAt(number(field, s.FieldBytes()), size, data))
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
void PageWalk::ReadAt(std::uint64_t at, unsigned char* buf, size_t n) const {
  if (!m_tif.ReadAt(at, n, buf)) Fail(m_src.name, "cannot be read");
}

// libtiff reads a page list whose end marker is cut off as if it were complete.
void PageWalk::CheckLastDirectoryComplete(std::uint64_t at) {
  TIFF* tif = m_tif.get();
  const bool big = TIFFIsBigTIFF(tif);
  const size_t countBytes = big ? 8 : 2;
  unsigned char buf[8] = {};
  if (at > m_fileSize || m_fileSize - at < countBytes) Fail(m_src.name, "is truncated in its last page header");
  ReadAt(at, buf, countBytes);
  const std::uint64_t n = StoredNumber(buf, countBytes, TIFFIsBigEndian(tif));
  const std::uint64_t entry = big ? 20 : 12, link = big ? 8 : 4;
  if (n > m_fileSize / entry || m_fileSize - at - countBytes < n * entry + link)
    Fail(m_src.name, "is truncated in its last page header");
}

}  // namespace qub::detail::tiff
