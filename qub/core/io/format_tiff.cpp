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

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <array>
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
#include <string_view>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qub::detail {

namespace {

using namespace tiff;

// --- row conversion ---------------------------------------------------------------------------

// Ch samples of type T per pixel, sample c of pixel x at src[c] + x * step samples (step 1 when
// Separate): a loop the compiler unrolls, with no call per sample.
template <class T, size_t Ch, bool Separate>
void PickSamples(const unsigned char* const* src, size_t step, unsigned char* out, size_t w) {
  if (Separate) step = 1;
  // Local copies: the stores through out could alias src's pointers, which would be reloaded
  // for every sample.
  const unsigned char* from[Ch];
  std::copy(src, src + Ch, from);
  for (size_t x = 0; x < w; ++x)
    for (size_t c = 0; c < Ch; ++c) {
      T v;
      std::memcpy(&v, from[c] + x * step * sizeof(T), sizeof(T));
      std::memcpy(out + (x * Ch + c) * sizeof(T), &v, sizeof(T));
    }
}

// Three planes of samples interleaved into pixels.
template <class T>
void Interleave3(const T* a, const T* b, const T* c, T* out, size_t w) {
  for (size_t x = 0; x < w; ++x) {
    out[3 * x] = a[x];
    out[3 * x + 1] = b[x];
    out[3 * x + 2] = c[x];
  }
}

#if defined(__x86_64__)
// Bytes the compiler does not widen: 16 pixels a step, three shuffles a stored vector.
__attribute__((target("ssse3"))) void Interleave3Bytes(const unsigned char* a, const unsigned char* b,
                                                       const unsigned char* c, unsigned char* out, size_t w) {
  // Byte g = 16 v + j of the output is sample g % 3 of pixel g / 3: vector v takes its bytes
  // from plane k through kFrom[v][k], where -1 gives 0.
  static const __m128i kFrom[3][3] = {
      {_mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5),
       _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1),
       _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)},
      {_mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1),
       _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10),
       _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1)},
      {_mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1),
       _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1),
       _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15)},
  };
  size_t x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x))};
    for (int v = 0; v < 3; ++v) {
      const __m128i o =
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], kFrom[v][0]), _mm_shuffle_epi8(in[1], kFrom[v][1])),
                       _mm_shuffle_epi8(in[2], kFrom[v][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * v), o);
    }
  }
  Interleave3(a + x, b + x, c + x, out + 3 * x, w - x);
}
#endif

template <class T, bool Separate>
void PickSamples(const unsigned char* const* src, size_t step, size_t channels, unsigned char* out, size_t w) {
  if (channels == 3)
    PickSamples<T, 3, Separate>(src, step, out, w);
  else
    PickSamples<T, 1, Separate>(src, step, out, w);
}

// Signed samples of type T, step samples apart, to float.
template <class T>
void SignedToFloat(const unsigned char* in, size_t step, float* out, size_t w) {
  auto at = [in](size_t i) {
    T v;
    std::memcpy(&v, in + i * sizeof(T), sizeof(T));
    return static_cast<float>(v);
  };
  if (step == 1) {
    for (size_t x = 0; x < w; ++x) out[x] = at(x);
  } else {
    for (size_t x = 0; x < w; ++x) out[x] = at(x * step);
  }
}

// Turns the stored rows of one page into voxel rows.
struct RowConverter {
  Plan plan;
  Page page;
  size_t outBpv = 0;
  // 256 RGB entries padded to four bytes: a pixel is one load and one store.
  std::vector<std::array<unsigned char, 4>> palette;

  // w pixels from planes[c], the stored row of channel c (separate planes), or from planes[0],
  // the contiguous row.
  void Convert(const unsigned char* const* planes, unsigned char* out, size_t w) const {
    const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.spp > 1;
    const size_t step = separate ? 1 : page.spp;  // samples from one pixel to the next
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
        // Each store writes a byte past its pixel, which the next pixel's store overwrites.
        const unsigned char* in = planes[0];
        const std::array<unsigned char, 4>* entry = palette.data();  // not reloaded after each store
        if (w == 0) return;
        size_t x = 0;
        for (; x + 4 < w; x += 4) {
          unsigned char* o = out + 3 * x;
          std::memcpy(o, entry[in[x]].data(), 4);
          std::memcpy(o + 3, entry[in[x + 1]].data(), 4);
          std::memcpy(o + 6, entry[in[x + 2]].data(), 4);
          std::memcpy(o + 9, entry[in[x + 3]].data(), 4);
        }
        for (; x + 1 < w; ++x) std::memcpy(out + 3 * x, entry[in[x]].data(), 4);
        std::memcpy(out + 3 * x, entry[in[x]].data(), 3);
        return;
      }
      case Conv::S8Float:
        return SignedToFloat<std::int8_t>(planes[0], step, reinterpret_cast<float*>(out), w);
      case Conv::S16Float:
        return SignedToFloat<std::int16_t>(planes[0], step, reinterpret_cast<float*>(out), w);
      case Conv::Bytes: {
        const size_t sb = plan.sampleBytes;
        const size_t ch = size_t(plan.channels);
        if (!separate && page.spp == ch) {
          std::memcpy(out, planes[0], w * ch * sb);
          return;
        }
        const unsigned char* contiguous[3] = {planes[0], planes[0] + sb, planes[0] + 2 * sb};
        const unsigned char* const* src = separate ? planes : contiguous;
        if (separate && ch == 3 && sb == 1) {
#if defined(__x86_64__)
          if (__builtin_cpu_supports("ssse3")) return Interleave3Bytes(src[0], src[1], src[2], out, w);
#endif
          return Interleave3(src[0], src[1], src[2], out, w);
        }
        if (sb == 1)
          return separate ? PickSamples<std::uint8_t, true>(src, step, ch, out, w)
                          : PickSamples<std::uint8_t, false>(src, step, ch, out, w);
        if (sb == 2)
          return separate ? PickSamples<std::uint16_t, true>(src, step, ch, out, w)
                          : PickSamples<std::uint16_t, false>(src, step, ch, out, w);
        for (size_t x = 0; x < w; ++x)
          for (size_t c = 0; c < ch; ++c) std::memcpy(out + (x * ch + c) * sb, src[c] + x * step * sb, sb);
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
      m_pages.push_back({p, TIFFCurrentDirOffset(tif), m_striles.size(), m_pages.size() + 1});
      // Stop early when the pages walked so far already exceed the budget.
      const Vector3d<size_t> soFar(p.w, p.h, m_dirs.size());
      if (VoxelBytes(src.name, soFar, m_outBpv) > MemoryBudget()) FailTooLarge();
      m_walk.CheckStrips(p, dir, FromFile(p) ? &m_striles : nullptr);
    }
    if (m_dirs.empty()) Fail(src.name, "holds no image page");
    m_walk.CheckLastDirectoryComplete(m_lastDirOffset);
    m_walk.CheckWholeFile();
    PlaceOmePlanes();
    m_h.size = {m_page.w, m_page.h, m_dirs.size()};
    CheckSize(src.name, m_h.size, m_outBpv, std::numeric_limits<std::uint64_t>::max());
  }

  const ImageHeader& Header() const override { return m_h; }
  ImageHeader TakeHeader() override { return std::move(m_h); }

  void ReadVoxels(void* dst, size_t bytes) override {
    const size_t pageBytes = size_t(m_page.w) * m_page.h * m_outBpv;
    if (bytes != pageBytes * m_dirs.size()) throw InternalException(m_src.name + ": voxel buffer of the wrong size");
    auto* out = static_cast<unsigned char*>(dst);
    std::vector<FilePiece> pieces;
    std::vector<size_t> tiled, staged, decoded;  // pages read by tiles, converted from the file, libtiff decodes
    for (size_t k = 0; k < m_pages.size(); ++k) {
      const PageAt& pa = m_pages[k];
      if (!FromFile(pa.page))
        decoded.push_back(k);
      else if (!Direct(pa.page))
        staged.push_back(k);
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
    if (!mem && fd < 0 && (!pieces.empty() || !tiled.empty() || !staged.empty())) Fail(m_src.name, "cannot be read");
    ReadPieces(m_src.name, fd, mem, pieces, swap);
    ReadTiledPages(tiled, fd, mem, out, pageBytes, swap);
    ReadStagedPages(staged, fd, mem, out, pageBytes, swap);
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
    // A total past what 64 bits count is said so, not as the largest count.
    const std::uint64_t bytes = Times(voxels, m_outBpv);
    const bool uncounted = voxels == UINT64_MAX;
    const std::string size = rest.sameSize ? std::to_string(m_page.w) + " x " + std::to_string(m_page.h) + " x " +
                                                 std::to_string(pages) + " voxels"
                                           : (uncounted ? std::string("2^64 voxels or more") : std::to_string(voxels) + " voxels") +
                                                 " in " + std::to_string(pages) + " pages of several sizes";
    Fail(m_src.name, std::string("claims ") + (rest.whole || uncounted ? "" : "at least ") + size +
                         (bytes == UINT64_MAX ? std::string() : " (" + FormatBytes(bytes) + ")") + ", more than the " +
                         FormatBytes(MemoryBudget()) + " one image may take in memory");
  }

  // A z slice: its layout, where its header lies and where its strip offsets start in m_striles.
  struct PageAt {
    Page page;
    std::uint64_t dirOffset = 0;
    size_t firstStrile = 0;
    size_t number = 0;  // among the pages read, from 1, for messages
  };

  // Stored bytes that this reader takes from the file itself: uncompressed, and in an order of
  // bits and bytes it reverses as libtiff would.
  bool FromFile(const Page& p) const {
    if (p.comp != COMPRESSION_NONE || p.fill != FILLORDER_MSB2LSB) return false;
    // libtiff swaps a complex sample as one number; those go its way so nothing changes.
    return m_plan.conv != Conv::Bytes || m_plan.sampleBytes == ComponentBytes(m_plan.type) ||
           !TIFFIsByteSwapped(m_tif.get());
  }

  // Stored bytes that are the voxels as they are, up to byte order.
  bool Direct(const Page& p) const {
    return FromFile(p) && m_plan.conv == Conv::Bytes && Planes(p) == 1 && p.spp == m_plan.channels;
  }

  // The planes of a page that hold the channels read: one, or the colour planes, not alpha.
  size_t PlanesUsed(const Page& p) const { return Planes(p) == 1 ? 1 : size_t(m_plan.channels); }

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

  // Uncompressed pages whose samples are converted (separate colour planes, a palette, signed or
  // packed samples, extra samples): each band of rows is read from the file into a buffer of its
  // part, small enough to stay in the cache, and converted from there into its place in the
  // array. The bands are shared out over the reading threads.
  void ReadStagedPages(const std::vector<size_t>& pages, int fd, const unsigned char* mem, unsigned char* out,
                       size_t pageBytes, size_t swap) const {
    if (pages.empty()) return;
    struct Band {
      size_t page;
      std::uint32_t y0, rows;
    };
    constexpr size_t kBandBytes = size_t(256) << 10;
    std::vector<Band> bands;
    size_t most = 0;  // stored bytes of the largest band
    for (size_t k : pages) {
      const Page& p = m_pages[k].page;
      const size_t rowBytes = PlanesUsed(p) * StoredRowBytes(p);
      const std::uint32_t step = std::uint32_t(std::clamp<size_t>(kBandBytes / rowBytes, 1, p.h));
      for (std::uint32_t y0 = 0, n; y0 < p.h; y0 += n) {
        n = std::min(step, p.h - y0);
        bands.push_back({k, y0, n});
        most = std::max(most, n * rowBytes);
      }
    }
    const size_t width = PartsAtOnce();
    const size_t parts = std::min(bands.size(), width > 1 ? 4 * width : size_t(1));
    StartWriting(out);  // before the parts run, which it would stall
    RunPartsRethrow(parts, [&](size_t part) {
      const std::unique_ptr<unsigned char[]> buf(new unsigned char[most]);
      std::vector<const unsigned char*> rows(size_t(m_plan.channels));
      for (size_t b = part * bands.size() / parts; b < (part + 1) * bands.size() / parts; ++b) {
        const Band& band = bands[b];
        const PageAt& pa = m_pages[band.page];
        const Page& p = pa.page;
        const size_t used = PlanesUsed(p), unitRow = PlaneRowBytes(p, p.tiled ? p.tw : p.w);
        const std::uint32_t across = p.tiled ? Units(p.w, p.tw) : 1, end = band.y0 + band.rows;
        const std::uint32_t perPlane = p.tiled ? across * Units(p.h, p.tl) : Units(p.h, p.rps);
        const std::uint32_t unitRows = p.tiled ? p.tl : p.rps;
        // The band of each plane and column of tiles in turn, runs that follow on in the file
        // joined into one read.
        FilePiece run;
        auto flush = [&] {
          if (run.length) ReadRun(fd, mem, run);
          run.length = 0;
        };
        unsigned char* to = buf.get();
        for (size_t c = 0; c < used; ++c)
          for (std::uint32_t tx = 0; tx < across; ++tx)
            for (std::uint32_t y = band.y0, next; y < end; y = next) {
              const std::uint32_t unit = std::uint32_t(c) * perPlane + y / unitRows * across + tx;
              const std::uint32_t top = y - y % unitRows;  // the unit's first row
              next = std::min(end, top + unitRows);
              const std::uint64_t at = m_striles[pa.firstStrile + unit] + std::uint64_t(y - top) * unitRow;
              const size_t len = size_t(next - y) * unitRow;
              if (run.length && run.at + run.length == at) {
                run.length += len;
              } else {
                flush();
                run = {at, len, to};
              }
              to += len;
            }
        flush();
        SwapComponents(buf.get(), size_t(to - buf.get()), swap);
        const size_t outRow = size_t(p.w) * m_outBpv;
        unsigned char* dst = out + band.page * pageBytes + size_t(band.y0) * outRow;
        for (std::uint32_t r = 0; r < band.rows; ++r)
          for (std::uint32_t tx = 0; tx < across; ++tx) {
            for (size_t c = 0; c < used; ++c) rows[c] = buf.get() + ((c * across + tx) * band.rows + r) * unitRow;
            const size_t x0 = size_t(tx) * p.tw;
            const size_t len = p.tiled ? std::min<size_t>(p.tw, p.w - x0) : p.w;
            m_conv.Convert(rows.data(), dst + r * outRow + x0 * m_outBpv, len);
          }
      }
    });
  }

  // Bytes of one stored row of one plane across the page, tiles' padding included.
  static size_t StoredRowBytes(const Page& p) {
    return p.tiled ? size_t(Units(p.w, p.tw)) * PlaneRowBytes(p, p.tw) : PlaneRowBytes(p, p.w);
  }

  void ReadRun(int fd, const unsigned char* mem, const FilePiece& run) const {
    if (mem) {
      std::memcpy(run.dst, mem + run.at, run.length);
      return;
    }
    int err = 0;
    if (!PreadAll(fd, run.dst, run.length, run.at, err))
      Fail(m_src.name, err ? std::string("cannot be read: ") + std::strerror(err) : std::string("is truncated"));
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
          warnings[i] = ReadPageData(h, p, out + k * pageBytes, m_pages[k].number);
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
      m_conv.palette.resize(256);
      for (int i = 0; i < 256; ++i)
        m_conv.palette[i] = {static_cast<unsigned char>(r[i] >> shift), static_cast<unsigned char>(g[i] >> shift),
                             static_cast<unsigned char>(b[i] >> shift), 0};
    }
    m_conv.plan = m_plan;
    m_conv.page = p;
    m_conv.outBpv = m_outBpv;
    if (m_plan.jpegRgb) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);

    // The tag's own text, read where libtiff keeps it: a description may take megabytes.
    char* text = nullptr;
    std::string_view desc;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text) desc = text;
    std::map<std::string, std::string> layout;
    OmeFile ome;
    m_h.desc = ParseDescription(m_src.name, desc, p.spp, layout, ome);
    m_omePlanes = std::move(ome.planes);
    m_omeDepth = ome.depth;
    UnusableCalibration unusable;
    ReadGeometry(
        tif, layout, desc, ome.pixelSize, m_src, m_h,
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

  // The slices where the OME-XML puts their pages: each z of the image from the page its
  // TiffData name (page order when they name none). Pages they do not name are not the image's;
  // a plane beyond the pages, a z or a page named for two, or a z on no page refuse the file,
  // naming the order.
  void PlaceOmePlanes() {
    if (m_omePlanes.empty()) return;
    const size_t n = m_dirs.size(), depth = size_t(std::max(1L, m_omeDepth));
    if (depth > n)
      FailPlaneOrder("its image has " + std::to_string(depth) + " z planes, more than its " + std::to_string(n) +
                     " pages");
    std::vector<size_t> pageOfZ(depth, n), zOfPage(n, depth);
    for (const OmePlane& o : m_omePlanes) {
      // Page k is IFD k unless pages were skipped.
      size_t k = n;
      if (o.ifd >= 0 && size_t(o.ifd) < n && long(m_dirs[size_t(o.ifd)]) == o.ifd) {
        k = size_t(o.ifd);
      } else if (o.ifd >= 0) {
        const auto dir = std::lower_bound(m_dirs.begin(), m_dirs.end(), tdir_t(std::min<long>(o.ifd, UINT32_MAX)));
        if (dir != m_dirs.end() && long(*dir) == o.ifd) k = size_t(dir - m_dirs.begin());
      }
      const size_t z = size_t(o.z);
      const std::string zName = "z " + std::to_string(o.z), at = "page " + std::to_string(o.ifd + 1);
      if (k == n) FailPlaneOrder(at + " is not one of its " + std::to_string(n) + " pages");
      if (pageOfZ[z] == k) continue;  // named again alike
      if (pageOfZ[z] != n) FailPlaneOrder(zName + " is named twice");
      if (zOfPage[k] != depth) FailPlaneOrder(at + " is named twice");
      pageOfZ[z] = k;
      zOfPage[k] = z;
    }
    bool inOrder = depth == n;
    for (size_t z = 0; z < depth; ++z) {
      if (pageOfZ[z] == n) FailPlaneOrder("z " + std::to_string(z) + " lies on none of its pages");
      inOrder = inOrder && pageOfZ[z] == z;
    }
    if (inOrder) return;
    std::vector<PageAt> pages(depth);
    std::vector<tdir_t> dirs(depth);
    for (size_t z = 0; z < depth; ++z) {
      pages[z] = m_pages[pageOfZ[z]];
      dirs[z] = m_dirs[pageOfZ[z]];
    }
    m_pages.swap(pages);
    m_dirs.swap(dirs);
  }

  [[noreturn]] void FailPlaneOrder(const std::string& why) const {
    std::string order;
    for (size_t i = 0; i < m_omePlanes.size() && i < 4; ++i)
      order += (i ? ", " : "") + std::string("page ") + std::to_string(m_omePlanes[i].ifd + 1) + " as z " +
               std::to_string(m_omePlanes[i].z);
    if (m_omePlanes.size() > 4) order += ", ...";
    Fail(m_src.name,
         "has an OME-XML description that orders its planes in a way this program cannot follow (" + order + "): " + why);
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
    const size_t used = PlanesUsed(p);
    const bool asStored = m_plan.conv == Conv::Bytes && Planes(p) == 1 && p.spp == size_t(m_plan.channels);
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
  std::vector<OmePlane> m_omePlanes;     // the z of each page by the OME-XML description, if it says
  long m_omeDepth = 0;                   // and the number of z planes it gives the image
};

}  // namespace

std::unique_ptr<FormatReader> OpenTiff(const Source& src) { return std::make_unique<TiffReader>(src); }

}  // namespace qub::detail
