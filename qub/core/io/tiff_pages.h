#pragma once
// The layout of TIFF pages, how their samples become voxels, and the checks of the header walk
// that bound what the pages may decode to before anything is made for them; never installed.
#include "backend.h"
#include "io/tiff_handle.h"

#include <tiffio.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace qub::detail::tiff {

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

Page ReadPage(TIFF* tif);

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

Plan Classify(const Page& p);

// Whether the stored bytes of a codec bound what they decode to. JBIG, LERC and WebP have no
// bound (a few bytes can stand for a whole tile of one value): their strips and tiles need bytes
// of their own, and the memory budget bounds them.
bool BoundedCodec(std::uint16_t comp);
// a * b and a + b, or UINT64_MAX when that does not fit.
std::uint64_t Times(std::uint64_t a, std::uint64_t b);
std::uint64_t Plus(std::uint64_t a, std::uint64_t b);
// The name of a codec in messages.
std::string CodecName(std::uint16_t comp);
// "uses WebP compression, which this program does not read" for a codec this reader does not
// take, else "".
std::string UnreadableCodec(std::uint16_t comp);

// Bytes of one stored row of a plane `width` pixels wide.
size_t PlaneRowBytes(const Page& p, std::uint32_t width);
size_t Planes(const Page& p);
// Strips or tiles of `step` that cover `size`.
std::uint32_t Units(std::uint32_t size, std::uint32_t step);
// Rows of a tile that lie in the page: all of them, unless the tile is taller than the page.
std::uint32_t TileRowsInPage(const Page& p);

// What a page header says of the page list and of the cost of the walk.
struct StoredHeader {
  std::uint64_t next = 0;
  // Bytes that libtiff reads for it: its own, and those of every value it stores outside itself
  // as far as they lie in the file.
  std::uint64_t bytes = 0;
  std::uint64_t own = 0;    // the header's own bytes, from its count to its link
  std::uint64_t small = 0;  // of bytes, those of values small enough to come under the floor
  std::uint64_t w = 0, h = 0;
  bool sized = false;      // it gives a width and a height
  bool located = false;    // it says where its strips or tiles lie
  bool reduced = false;    // a reduced-resolution image
  bool noEntries = false;  // its count of entries reads as 0
};

// The checks of a walk over the page headers of one file.
class PageWalk {
 public:
  // floor: what the headers may take beyond the file in any file, however small (a test's may
  // be another).
  PageWalk(const Source& src, Handle& tif, std::uint64_t fileSize, std::uint64_t floor = kValueFloor)
      : m_src(src), m_tif(tif), m_fileSize(fileSize), m_floor(floor) {}

  // The page list is followed by the links the file stores, each header read before libtiff
  // reads it: libtiff reads every value a page header stores outside itself, for every page,
  // however many headers point at one value. In a file any writer makes, the headers and their
  // values lie side by side, so together they take no more than the file, but for small values
  // that all pages may share; a file whose headers would take more than that and a floor that
  // costs little to read is refused, and the walk grows with the file's bytes whatever the
  // headers share.
  enum class Link { Page, End, Loop, Damaged, Unknown };
  // Takes the first header, before libtiff reads it (the handle has read only the file header):
  // Page when it is taken, else as Follow() says.
  Link Start();
  // Takes the header at `at`, which libtiff has just read (one that Start() or Follow() could not
  // read as stored).
  void TakeHeader(std::uint64_t at);
  // Where the header taken last leads: to a page that libtiff is to read next (taken already),
  // to the end of the list, back to a header taken before, to a header of no entries (the list
  // is damaged), or Unknown when that header could not be read as stored (libtiff then decides).
  Link Follow();
  // The pages after the header taken last, counted by the stored links up to `cap` headers
  // without reading their values; reduced-resolution images are no pages, and the count stops
  // at a header libtiff could not read as a page, or one that overlaps another header counted
  // (so the count reads no more than the file holds).
  struct Rest {
    size_t pages = 0;
    std::uint64_t voxels = 0;  // that they hold; UINT64_MAX when that does not fit
    bool sameSize = true;      // all of them w x h
    bool whole = true;         // the list ended, or looped back, within the cap
  };
  // What values of at most kSmallValue each may take beyond the file in a file of any size: pages
  // that share a small value (an ICC profile) read however small the file is, and a large value
  // read again is refused as before.
  static constexpr std::uint64_t kValueFloor = std::uint64_t(16) << 20;
  static constexpr std::uint64_t kSmallValue = std::uint64_t(1) << 20;
  Rest CountRest(std::uint32_t w, std::uint32_t h, size_t cap);

  // Checks the codec and every strip or tile of the current page; appends their offsets to
  // direct when it is not null.
  void CheckStrips(const Page& p, tdir_t dir, std::vector<std::uint64_t>* direct);
  // Once every page is walked: the pages of bounded codecs may share their stored bytes, but
  // together they cannot decode to more than the whole file can with the most expanding of
  // their codecs. A sum and a largest ratio, so the same pages give the same answer in any order.
  void CheckWholeFile() const;
  // libtiff reads a page list whose end marker is cut off as if it were complete.
  void CheckLastDirectoryComplete(std::uint64_t at);
  // The value of a resolution tag of the current page as the file stores it: libtiff drops one
  // that is not a number or negative, and the warning names it. False when the page has no such
  // tag or its value is not a single number.
  bool StoredResolution(ttag_t tag, double& value) const;

 private:
  // What the rows of one tile in the page may always take, however narrow the page.
  static constexpr std::uint64_t kTileSlack = std::uint64_t(16) << 20;
  // What each page may read again of values that other pages share: a writer may share a
  // small value (a colour map, a resolution) among all its pages without storing it again.
  static constexpr std::uint64_t kSharedAllowance = 2048;
  // Reads the header at `at` as stored.
  void Read(std::uint64_t at);
  // One step along the stored links, reading the header the last one leads to.
  Link Step();
  // Adds the header read last to what libtiff reads for the walk.
  void Count();
  void CheckJbigSize(const Page& p, const std::string& where, std::uint64_t off, std::uint64_t count,
                     std::uint32_t rows) const;
  void CheckOwnBytes(const Page& p, tdir_t dir, std::uint32_t unit, std::uint64_t off, std::uint64_t count);
  void ReadAt(std::uint64_t at, unsigned char* buf, size_t n) const;

  const Source& m_src;
  Handle& m_tif;
  std::uint64_t m_fileSize = 0;
  std::uint64_t m_floor = 0;
  std::uint64_t m_declared = 0;                 // bytes the strips and tiles of bounded codecs declare
  std::uint64_t m_mostFromFile = 0;             // the most the whole file can decode to with their codecs
  std::uint64_t m_headerBytes = 0;              // that libtiff reads for the headers taken
  std::uint64_t m_smallBytes = 0;               // of them, those of small values
  std::uint64_t m_pagesRead = 0;                // headers taken
  std::unordered_set<std::uint64_t> m_headers;  // where the headers read lie
  StoredHeader m_last;                          // the header read last
  std::uint64_t m_lastAt = 0;                   // where it lies
  bool m_linkKnown = false;                     // which could be read as stored
  std::uint64_t m_next = 0;                     // and links here
  // A stored block of a codec without a bound, by its offset.
  struct OwnBlock {
    std::uint64_t end = 0;
    tdir_t dir = 0;
    std::uint32_t unit = 0;
    bool tiled = false;
  };
  std::map<std::uint64_t, OwnBlock> m_ownBlocks;
};

}  // namespace qub::detail::tiff
