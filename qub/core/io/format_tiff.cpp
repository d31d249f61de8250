// TIFF stacks: one page per z slice. Every page is validated in a header-only walk before the
// volume is allocated. Uncompressed strips and tiles are then read straight from the file into
// the array, in runs as long as the layout allows; other pages are decoded page by page, several
// at once on the library's reading threads, each through a handle of its own.
#include "io/io_util.h"
#include "io/parallel_parts.h"
#include "io/tiff_description.h"
#include "io/tiff_pages.h"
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

using namespace tiff;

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
  explicit TiffReader(const Source& src)
      : m_src(src), m_tif(src, src.name, kReadMode), m_walk(m_src, m_tif, SourceSize(src)) {
    TIFF* tif = m_tif.get();
    for (tdir_t dir = 0;; ++dir) {
      // The first header as every other: libtiff reads it, and its values, only once it is taken.
      const PageWalk::Link link = dir == 0 ? m_walk.Start() : m_walk.Follow();
      if (dir > 0 && link == PageWalk::Link::End) break;
      if (dir > 0 && link == PageWalk::Link::Damaged)
        Fail(m_src.name, "has a damaged page list after page " + std::to_string(dir));
      if (link == PageWalk::Link::Loop) {
        Warn(m_src.name, "has a page list that loops back after page " + std::to_string(dir) +
                             "; the pages up to there are read");
        break;
      }
      std::string broken;
      if (!NextDirectory(dir, broken)) {
        if (!broken.empty()) Fail(m_src.name, broken);
        break;
      }
      if (link == PageWalk::Link::Unknown) m_walk.TakeHeader(TIFFCurrentDirOffset(tif));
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
      if (VoxelBytes(src.name, soFar, m_outBpv) > MemoryBudget()) FailTooLarge();
      m_walk.CheckStrips(p, dir, Direct(p) ? &m_striles : nullptr);
    }
    if (m_dirs.empty()) Fail(src.name, "holds no image page");
    m_walk.CheckLastDirectoryComplete(m_lastDirOffset);
    m_walk.CheckWholeFile();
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
    // The file the walk checked, through the descriptor it was read by.
    const int fd = m_tif.Descriptor();
    if (!mem && fd < 0 && (!pieces.empty() || !tiled.empty())) Fail(m_src.name, "cannot be read");
    ReadPieces(m_src.name, fd, mem, pieces, swap);
    ReadTiledPages(tiled, fd, mem, out, pageBytes, swap);
    DecodePages(decoded, out, pageBytes);
  }

 private:
  static constexpr const char* kReadMode = "rmch";
  // Page headers counted past the budget to say how large a file is; past them, "at least".
  static constexpr size_t kPagesCounted = 10000;

  // Moves to page header `dir`: false at the end of the page list, and with `broken` saying why
  // when the list is damaged, memory ran out or the first header cannot be read. Only an error of this call tells a broken page
  // list from its end: libtiff reads a page whose tag it refuses (a resolution that is not a
  // number) and goes on.
  bool NextDirectory(tdir_t dir, std::string& broken) {
    const auto read = m_tif.Call(TIFFReadDirectory);
    if (read.result) return true;
    if (dir == 0)
      broken = m_tif.Reason(read.outOfMemory ? "not enough memory to read the first page header"
                                             : "is not a readable TIFF file");
    else if (read.outOfMemory)
      broken = m_tif.Reason("not enough memory to read the header of page " + std::to_string(dir + 1));
    else if (read.failed)
      broken = m_tif.Reason("has a damaged page list after page " + std::to_string(dir));
    return false;
  }

  // The walk stops at the budget rather than check pages that will not be read: the rest of the
  // page list is only counted, by its stored links, so that the message gives what the pages
  // hold, or at least what was counted when the list is damaged or very long.
  [[noreturn]] void FailTooLarge() {
    const PageWalk::Rest rest = m_walk.CountRest(m_page.w, m_page.h, kPagesCounted);
    const size_t pages = m_dirs.size() + rest.pages;
    const std::uint64_t voxels = Plus(Times(Times(m_page.w, m_page.h), m_dirs.size()), rest.voxels);
    const std::string size = rest.sameSize ? std::to_string(m_page.w) + " x " + std::to_string(m_page.h) + " x " +
                                                 std::to_string(pages) + " voxels"
                                           : std::to_string(voxels) + " voxels in " + std::to_string(pages) +
                                                 " pages of several sizes";
    Fail(m_src.name, std::string("claims ") + (rest.whole ? "" : "at least ") + size + " (" +
                         FormatBytes(Times(voxels, m_outBpv)) + "), more than the " + FormatBytes(MemoryBudget()) +
                         " one image may take in memory");
  }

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
          if (parts > 1 && !own) own = std::make_unique<Handle>(m_src, m_tif);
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
    if (warned > kNamed)
      Warn(m_src.name, std::to_string(warned - kNamed) +
                           (warned - kNamed == 1 ? " more page was" : " more pages were") + " decoded with warnings");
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
    OmePixelSize ome;
    m_h.desc = ParseDescription(m_src.name, desc, layout, ome);
    UnusableCalibration unusable;
    ReadGeometry(
        tif, layout, desc, ome, m_src, m_h,
        [this, tif](ttag_t t, double& value) {
          // libtiff says so, in an error or a warning, when it drops a tag (a file without
          // resolution costs no extra read), and clamps a huge value without a word.
          float given = 0;
          return !m_src.typeOnly && (m_tif.ErrorCount() > 0 || m_tif.HasWarnings() || TIFFGetField(tif, t, &given)) &&
                 StoredResolution(t, value);
        },
        unusable);
    // Our own exact keys stand in for tags that could not hold the value.
    if (!KeysToGeometry(m_h.desc, m_h)) unusable.Report(m_src);
  }

  bool StoredResolution(ttag_t t, double& value) const { return m_walk.StoredResolution(t, value); }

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
      const auto got = h.Call([&](TIFF* t) {
        return p.tiled ? TIFFReadEncodedTile(t, unit, to, want) : TIFFReadEncodedStrip(t, unit, to, want);
      });
      auto where = [&] { return std::string(p.tiled ? "tile " : "strip ") + std::to_string(unit + 1) + " of " + which; };
      if (got.result != want)
        Fail(m_src.name,
             h.Reason(got.outOfMemory ? "not enough memory to decode " + where() : "has damaged data in " + where()));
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
  PageWalk m_walk;
  std::uint64_t m_lastDirOffset = 0;
  ImageHeader m_h;
  Page m_page;
  Plan m_plan;
  RowConverter m_conv;
  size_t m_outBpv = 1;
  std::vector<tdir_t> m_dirs;            // directories that hold z slices
  std::vector<PageAt> m_pages;           // the same, one each
  std::vector<std::uint64_t> m_striles;  // file offsets of the strips or tiles of the direct pages
};

}  // namespace

std::unique_ptr<FormatReader> OpenTiff(const Source& src) { return std::make_unique<TiffReader>(src); }

}  // namespace qub::detail
