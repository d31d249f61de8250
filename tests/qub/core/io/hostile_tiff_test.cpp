// Hostile TIFF files of a few bytes that declare far more than they hold: each is refused with
// its message, from a file and from memory, within a bounded rise of the peak resident memory
// and a bounded CPU time; a valid file whose tiles reach far past its page is read within the page.
#include "damaged_jpeg_tiff.h"
#include "format_test_support.h"
#include "io_test_util.h"
#include "peak_memory.h"
#include "work_meter.h"

#include "io/backend.h"
#include "io/tiff_pages.h"

#include <qub/read_warning.h>

#include <tiffio.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace {

using pld::test::ResetPeak;
using pld::test::StatusBytes;
using pld::test::TempDir;
using qubtest::Bytes;
using qubtest::PutLE;

constexpr long long kMiB = 1 << 20;

// One page of a classic little-endian TIFF made by hand, so that every field may lie: 8-bit gray,
// one sample, its strips or tiles stored as given.
struct HandPage {
  std::uint32_t w = 1, h = 1;
  std::uint16_t compression = 1;
  std::uint32_t tileW = 0, tileH = 0;  // 0: strips
  std::vector<Bytes> units;            // stored strips or tiles
  std::uint16_t bps = 8;
  std::int32_t skip = 0;  // shared strips or tiles start this many bytes into the block (before it: < 0)
};

// With share, strips or tiles of the same bytes are stored once.
Bytes MakeHandTiff(const std::vector<HandPage>& pages, bool share = false) {
  Bytes out = {'I', 'I', 42, 0, 0, 0, 0, 0};
  size_t link = 4;  // where the offset of the next page header goes
  auto align = [&] {
    if (out.size() & 1) out.push_back(0);
  };
  std::map<Bytes, std::uint32_t> stored;
  for (const HandPage& p : pages) {
    std::vector<std::uint32_t> offsets, counts;
    for (const Bytes& u : p.units) {
      auto [it, fresh] = stored.emplace(u, std::uint32_t(out.size()));
      if (fresh || !share) {
        it->second = std::uint32_t(out.size());
        out.insert(out.end(), u.begin(), u.end());
      }
      const std::int64_t skip = fresh ? 0 : p.skip;
      offsets.push_back(std::uint32_t(it->second + skip));
      counts.push_back(std::uint32_t(std::int64_t(u.size()) - skip));
    }
    struct Entry {
      std::uint16_t tag, type;  // 3 short, 4 long
      std::vector<std::uint32_t> values;
    };
    std::vector<Entry> entries = {
        {256, 4, {p.w}}, {257, 4, {p.h}}, {258, 3, {p.bps}}, {259, 3, {p.compression}}, {262, 3, {1}}};
    if (p.tileW) {
      entries.insert(entries.end(),
                     {{277, 3, {1}}, {322, 4, {p.tileW}}, {323, 4, {p.tileH}}, {324, 4, offsets}, {325, 4, counts}});
    } else {
      entries.insert(entries.end(), {{273, 4, offsets}, {277, 3, {1}}, {278, 4, {p.h}}, {279, 4, counts}});
    }
    std::vector<Bytes> values;
    for (const Entry& e : entries) {
      const size_t width = e.type == 3 ? 2 : 4;
      Bytes v(std::max<size_t>(4, width * e.values.size()));
      for (size_t i = 0; i < e.values.size(); ++i)
        width == 2 ? PutLE(v, 2 * i, std::uint16_t(e.values[i])) : PutLE(v, 4 * i, e.values[i]);
      if (v.size() > 4) {  // the values live outside the header
        align();
        const std::uint32_t at = std::uint32_t(out.size());
        out.insert(out.end(), v.begin(), v.end());
        v.assign(4, 0);
        PutLE(v, 0, at);
      }
      values.push_back(v);
    }
    align();
    PutLE(out, link, std::uint32_t(out.size()));
    Bytes ifd(2 + 12 * entries.size() + 4, 0);
    PutLE(ifd, 0, std::uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      PutLE(ifd, 2 + 12 * i, entries[i].tag);
      PutLE(ifd, 4 + 12 * i, entries[i].type);
      PutLE(ifd, 6 + 12 * i, std::uint32_t(entries[i].values.size()));
      std::copy(values[i].begin(), values[i].end(), ifd.begin() + long(10 + 12 * i));
    }
    out.insert(out.end(), ifd.begin(), ifd.end());
    link = out.size() - 4;
  }
  return out;
}

// A Zstandard frame of `bytes` copies of one value in blocks of 128 KiB, each four bytes long:
// the most a Zstandard stream can expand.
Bytes ZstdRuns(size_t bytes, unsigned char value) {
  Bytes f = {0x28, 0xb5, 0x2f, 0xfd, 0x00, 0x38};  // magic, no content size, a 128 KiB window
  for (size_t left = bytes; left;) {
    const size_t n = std::min<size_t>(left, 128 << 10);
    left -= n;
    const std::uint32_t header = std::uint32_t(n) << 3 | 1u << 1 | (left == 0 ? 1u : 0u);  // a run block
    f.insert(f.end(), {std::uint8_t(header), std::uint8_t(header >> 8), std::uint8_t(header >> 16), value});
  }
  return f;
}

std::vector<HandPage> Pages(size_t n, const HandPage& page) { return std::vector<HandPage>(n, page); }

// A JBIG stream of xd x yd pixels in `planes` bit planes, its data junk, as libtiff stores it:
// the bits of every byte reversed.
Bytes JbigStream(std::uint32_t xd, std::uint32_t yd, std::uint8_t planes) {
  Bytes b = {0, 0, planes, 0};
  for (std::uint32_t v : {xd, yd, 2u})
    b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
  b.insert(b.end(), {8, 0, 3, 0x1c});
  b.resize(60, 0x55);
  for (unsigned char& c : b) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) r |= ((c >> i) & 1u) << (7 - i);
    c = static_cast<unsigned char>(r);
  }
  return b;
}

HandPage Tiled(std::uint32_t w, std::uint32_t h, std::uint16_t compression, std::uint32_t tileW, std::uint32_t tileH,
               Bytes tile) {
  HandPage p;
  p.w = w, p.h = h, p.compression = compression, p.tileW = tileW, p.tileH = tileH;
  p.units.assign(size_t((std::uint64_t(w) + tileW - 1) / tileW * ((std::uint64_t(h) + tileH - 1) / tileH)), tile);
  return p;
}

HandPage Stripped(std::uint32_t w, std::uint32_t h, std::uint16_t compression, Bytes strip) {
  HandPage p;
  p.w = w, p.h = h, p.compression = compression;
  p.units = {strip};
  return p;
}

HandPage Bits(HandPage p, std::uint16_t bps) {
  p.bps = bps;
  return p;
}

// Pages after the first store their strip from `skip` bytes into the first page's.
std::vector<HandPage> Overlapping(size_t n, HandPage page, std::int32_t skip) {
  page.skip = skip;
  return Pages(n, page);
}

// n pages of `bounded`, the one at `at` replaced by `unbounded`.
std::vector<HandPage> Mixed(size_t n, const HandPage& bounded, size_t at, const HandPage& unbounded) {
  std::vector<HandPage> pages(n, bounded);
  pages[at] = unbounded;
  return pages;
}

// Reads bytes as the program does (a named file, 8-bit gray) and as the fuzzers do (memory),
// checking the cost of each read: its CPU time (by `cpuBound` on an idle machine, scaled by the
// machine's present speed) and the rise of the peak resident memory (by `peakBound`); returns the messages of the two refusals ("" for a read), and the warnings of
// both reads in warnings when that is given.
std::pair<std::string, std::string> ReadBoth(const std::string& name, const Bytes& bytes,
                                             qub::Image3d<unsigned char>& fromFile,
                                             std::vector<std::string>* warnings = nullptr,
                                             long long peakBound = 64 * kMiB, double cpuBound = 2.0) {
  qubtest::WriteBytes(name, bytes);
  std::string messages[2];
  const qub::ReadWarningHandler previous = qub::SetReadWarningHandler([warnings](const std::string& text) {
    if (warnings) warnings->push_back(text);
  });
  for (int memory = 0; memory < 2; ++memory) {
    SCOPED_TRACE(memory ? "from memory" : "from the file");
    const pld::test::WorkCost c = pld::test::MeasureWork([&] {
      try {
        if (!memory) {
          fromFile.ReadImage(name.c_str());
          return;
        }
        qub::detail::Source src;
        src.name = name;
        src.data = bytes.data();
        src.size = bytes.size();
        auto reader = qub::detail::OpenTiff(src);
        const qub::detail::ImageHeader& h = reader->Header();
        // Not zero-filled, as the voxels of a read from a file are not; the reader checked the size.
        const size_t voxels = h.size.x * h.size.y * h.size.z;
        const std::unique_ptr<unsigned char[]> out(new unsigned char[voxels]);
        reader->ReadVoxels(out.get(), voxels);
      } catch (const qub::IOException& e) {
        messages[memory] = e.what();
      }
    });
    EXPECT_LT(c.peakRise, peakBound) << "peak rose by " << c.peakRise / kMiB << " MiB";
    EXPECT_LT(c.cpuSeconds, pld::test::CpuBound(cpuBound, c.cpuSeconds));
    EXPECT_LT(c.wallSeconds, pld::test::kWallBackstopSeconds);
  }
  qub::SetReadWarningHandler(previous);
  return {messages[0], messages[1]};
}

// Page headers written by hand, entry by entry as stored: an array's entry holds where the array
// lies, so that many headers may point at one array.
struct Entry {
  std::uint16_t tag, type;  // 2 ASCII, 3 short, 4 long
  std::uint32_t count;
  std::uint64_t value;
};
using Header = std::vector<Entry>;

// How a file stores its numbers.
struct Layout {
  bool big = false;  // BigTIFF
  bool bigEndian = false;
  const char* name() const {
    return big ? (bigEndian ? "BigTIFF, big-endian" : "BigTIFF") : bigEndian ? "big-endian" : "classic";
  }
};

// The data of HeaderList start after the file header: 8 bytes (16 in a BigTIFF).
std::uint32_t DataAt(Layout l) { return l.big ? 16 : 8; }
constexpr std::uint32_t kData = 8;

// n bytes of v at `at`, in the byte order of the layout.
void Put(Bytes& b, size_t at, std::uint64_t v, size_t n, Layout l) {
  for (size_t i = 0; i < n; ++i) b[at + (l.bigEndian ? n - 1 - i : i)] = std::uint8_t(v >> (8 * i));
}

// A TIFF: the data at DataAt(l), then the headers, each linking to the next; the last links
// `into` bytes into header loopTo, or ends the list (loopTo < 0). A value that fits in its entry
// is stored there, else the entry's value is where it lies.
Bytes HeaderList(const Bytes& data, const std::vector<Header>& headers, long loopTo = -1, std::uint32_t into = 0,
                 Layout l = {}) {
  const size_t countBytes = l.big ? 8 : 2, field = l.big ? 8 : 4, entry = l.big ? 20 : 12;
  Bytes out(DataAt(l), 0);
  out[0] = out[1] = l.bigEndian ? 'M' : 'I';
  Put(out, 2, l.big ? 43 : 42, 2, l);
  if (l.big) Put(out, 4, 8, 2, l);
  out.insert(out.end(), data.begin(), data.end());
  if (out.size() & 1) out.push_back(0);
  std::vector<std::uint64_t> at;
  size_t link = l.big ? 8 : 4;  // where the offset of the next header goes
  for (const Header& h : headers) {
    at.push_back(out.size());
    Put(out, link, at.back(), field, l);
    Bytes ifd(countBytes + entry * h.size() + field, 0);
    Put(ifd, 0, h.size(), countBytes, l);
    for (size_t i = 0; i < h.size(); ++i) {
      const size_t e = countBytes + entry * i, width = h[i].type == 3 ? 2 : h[i].type == 4 ? 4 : 1;
      Put(ifd, e, h[i].tag, 2, l);
      Put(ifd, e + 2, h[i].type, 2, l);
      Put(ifd, e + 4, h[i].count, field, l);
      Put(ifd, e + 4 + field, h[i].value, h[i].count * width <= field ? width : field, l);
    }
    out.insert(out.end(), ifd.begin(), ifd.end());
    link = out.size() - field;
  }
  if (loopTo >= 0) Put(out, link, at[size_t(loopTo)] + into, field, l);
  return out;
}

// An 8-bit gray page of w x h in one strip of `bytes` at `at`.
Header OneStrip(std::uint32_t w, std::uint32_t h, std::uint16_t compression, std::uint32_t at, std::uint32_t bytes) {
  return {{256, 4, 1, w},  {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, compression}, {262, 3, 1, 1},
          {273, 4, 1, at}, {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, bytes}};
}

// LZW pages of 1 x 1000000 pixels in one-row strips that are all one 2-byte block: the data (one
// pair of 1,000,000-entry tables, 8 MB, then the block) and a header that points at the tables.
struct TablePages {
  Bytes data;
  Header page;
};
TablePages MillionRowPages(Layout l = {}) {
  constexpr std::uint32_t rows = 1000000;
  TablePages t{Bytes(8 * size_t(rows) + 2), {}};
  const std::uint32_t offsets = DataAt(l), counts = offsets + 4 * rows, block = offsets + 8 * rows;
  for (std::uint32_t i = 0; i < rows; ++i) {
    Put(t.data, 4 * size_t(i), block, 4, l);
    Put(t.data, 4 * size_t(rows + i), 2, 4, l);
  }
  t.data[8 * size_t(rows)] = 0x80;
  t.page = {{256, 4, 1, 1},          {257, 4, 1, rows}, {258, 3, 1, 8}, {259, 3, 1, COMPRESSION_LZW}, {262, 3, 1, 1},
            {273, 4, rows, offsets}, {277, 3, 1, 1},    {278, 4, 1, 1}, {279, 4, rows, counts}};
  return t;
}

// `pages` headers of MillionRowPages; first, when `first` is not 0, a page of first x first
// pixels. The last header links as HeaderList's does; header `without` (counted from 0 after the
// first page) lacks the tag `tag`.
Bytes SharedTables(size_t pages, std::uint32_t first = 0, long loopTo = -1, std::uint32_t into = 0,
                   size_t without = SIZE_MAX, std::uint16_t tag = 0) {
  const TablePages t = MillionRowPages();
  std::vector<Header> headers;
  if (first) headers.push_back(OneStrip(first, first, COMPRESSION_NONE, kData + 8000000, 2));
  headers.insert(headers.end(), pages, t.page);
  if (without < pages) {
    Header& h = headers[(first ? 1 : 0) + without];
    h.erase(std::remove_if(h.begin(), h.end(), [tag](const Entry& e) { return e.tag == tag; }), h.end());
  }
  return HeaderList(t.data, headers, loopTo, into);
}

// A page of 60000 x 60000, then 10,000 headers of 4000 entries that overlap, each 12 bytes after
// the one before and linking to it: 14,000 cells of 12 bytes whose first two bytes are a count of
// 4000 (and the top of the value of the entry before), the rest an entry of width, height, strip
// offsets or byte counts in turn; cell 4000 + k holds, where its tag and type go, the link of
// header k. Every header from the first to the 3997th gives a size and says where its strip lies.
Bytes OverlappingHeaders() {
  constexpr std::uint32_t entries = 4000, headers = 10000, start = kData + 2;
  Bytes cells(12 * size_t(entries + headers), 0);
  const Layout l;
  const std::uint16_t tags[] = {256, 257, 273, 279};
  for (std::uint32_t j = 0; j < entries + headers; ++j) {
    const size_t c = 12 * size_t(j);
    Put(cells, c, entries, 2, l);
    if (j < entries) {
      Put(cells, c + 2, tags[j % 4], 2, l);
      Put(cells, c + 4, 4, 2, l);
    } else if (j - entries + 1 < headers) {
      Put(cells, c + 2, start + 12 * (j - entries + 1), 4, l);
    }
    Put(cells, c + 6, 1, 4, l);
    Put(cells, c + 10, 100, 2, l);
  }
  Bytes data = {7, 0};
  data.insert(data.end(), cells.begin(), cells.end());
  Bytes file = HeaderList(data, {OneStrip(60000, 60000, COMPRESSION_NONE, kData, 1)});
  Put(file, file.size() - 4, start, 4, l);
  return file;
}

// A page of 60000 x 60000, then `pages` more of that size, each after a reduced-resolution image
// of 30000 x 30000.
Bytes FullAndReduced(size_t pages) {
  std::vector<Header> headers = {OneStrip(60000, 60000, COMPRESSION_NONE, kData, 1)};
  Header reduced = OneStrip(30000, 30000, COMPRESSION_NONE, kData, 1);
  reduced.insert(reduced.begin(), {254, 4, 1, FILETYPE_REDUCEDIMAGE});
  for (size_t i = 0; i < pages; ++i) headers.insert(headers.end(), {reduced, headers[0]});
  return HeaderList(Bytes(2, 7), headers);
}

// `entries` entries in all: h, then a private tag over and over, its value in the entry.
Header Padded(Header h, size_t entries) {
  h.resize(entries, {65000, 4, 1, 7});
  return h;
}

// Four BigTIFF pages of 2 x 2 after the first, whose header is longer than the reader's file
// buffer of 64 KiB: the last header links back to the first.
Bytes LongFirstHeaderLoop() {
  const Layout big{true, false};
  Bytes data(16);
  std::vector<Header> headers;
  for (std::uint32_t z = 0; z < 4; ++z) {
    for (std::uint32_t i = 0; i < 4; ++i) data[4 * z + i] = std::uint8_t(10 * z + i);
    headers.push_back(OneStrip(2, 2, COMPRESSION_NONE, DataAt(big) + 4 * z, 4));
  }
  headers[0] = Padded(headers[0], 3300);
  return HeaderList(data, headers, 0, 0, big);
}

// The pages of SharedTables(pages) in a BigTIFF whose headers are each longer than the reader's
// file buffer of 64 KiB.
Bytes LongHeadersSharingTables(size_t pages) {
  const Layout big{true, false};
  const TablePages t = MillionRowPages(big);
  return HeaderList(t.data, std::vector<Header>(pages, Padded(t.page, 3300)), -1, 0, big);
}

// Four pages of 2 x 2 whose last header links `into` bytes into header loopTo.
Bytes Looping(long loopTo, std::uint32_t into = 0) {
  Bytes data(16);
  std::vector<Header> headers;
  for (std::uint32_t z = 0; z < 4; ++z) {
    for (std::uint32_t i = 0; i < 4; ++i) data[4 * z + i] = std::uint8_t(10 * z + i);
    headers.push_back(OneStrip(2, 2, COMPRESSION_NONE, kData + 4 * z, 4));
  }
  return HeaderList(data, headers, loopTo, into);
}

TEST(HostileTiff, RefusedWithTheirFaultInBoundedMemoryAndTime) {
  if (!ResetPeak() || StatusBytes("VmHWM") < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
  // One budget on every machine: the whole file's total is decided once every page is walked,
  // and files that declare more than the budget would be refused for that on the way.
  formattest::Budget budget(std::uint64_t(16) << 30);
  const Bytes few(20, 0x5a);
  const Bytes noFrame(8198, 0xff);  // as long as a Zstandard run of 256 MiB, but no frame at all
  struct Case {
    const char* what;
    std::vector<HandPage> pages;
    const char* says;    // after "<name>: "
    bool share = false;  // pages store their strips or tiles once
  };
  const Case cases[] = {
      {"tiles of 16384 x 16384 on a 1 x 1 page, Zstandard, 8 pages",
       Pages(8, Tiled(1, 1, COMPRESSION_ZSTD, 16384, 16384, few)),
       "tile 1 of page 1 declares 256.0 MiB of pixels but holds 20 bytes of Zstandard data"},
      {"the same with as many bytes as a Zstandard run of 256 MiB takes, but no frame",
       Pages(8, Tiled(1, 1, COMPRESSION_ZSTD, 16384, 16384, noFrame)),
       "has damaged data in tile 1 of page 1 (ZSTDDecode: "},
      {"tiles 1073741840 pixels wide on a 1 x 1 page",
       {Tiled(1, 1, COMPRESSION_LZW, 1073741840, 16, Bytes(1000, 0x80))},
       "page 1 has tiles of 1073741840 x 16 pixels, far larger than its 1 x 1"},
      {"tiles 1073741840 pixels wide on a page 3000 pixels wide",
       {Tiled(3000, 16, COMPRESSION_LZW, 1073741840, 16, Bytes(1000, 0x80))},
       "page 1 has tiles of 1073741840 x 16 pixels, far larger than its 3000 x 16"},
      {"tiles 4294967280 rows long on a 1 x 1 page", Pages(4, Tiled(1, 1, COMPRESSION_ZSTD, 16, 4294967280u, few)),
       "tile 1 of page 1 declares 64.0 GiB of pixels but holds 20 bytes of Zstandard data"},
      {"an unknown compression (2305), 4000 x 4000, 8 pages", Pages(8, Stripped(4000, 4000, 2305, Bytes(900, 1))),
       "page 1 uses an unknown compression (2305)"},
      // Its pages fit the budget: their voxels are made (the test fills new memory), then the
      // first strip fails.
      {"a compression with no bound on its expansion, damaged",
       Pages(8, Stripped(1500, 1500, COMPRESSION_WEBP, Bytes(900, 1))), "has damaged data in strip 1 of page 1"},
      {"an LZW strip of 100 bytes for 4000 x 4000 pixels",
       Pages(8, Stripped(4000, 4000, COMPRESSION_LZW, Bytes(100, 0x80))),
       "strip 1 of page 1 declares 15.3 MiB of pixels but holds 100 bytes of LZW data"},
      {"a Deflate strip of 100 bytes for 4000 x 4000 pixels",
       Pages(8, Stripped(4000, 4000, COMPRESSION_ADOBE_DEFLATE, Bytes(100, 0x78))),
       "strip 1 of page 1 declares 15.3 MiB of pixels but holds 100 bytes of Deflate data"},
      {"1000 pages of 4000 x 4000 that share one LZW strip",
       Pages(1000, Stripped(4000, 4000, COMPRESSION_LZW, Bytes(6000, 0x80))), "has pages that declare ", true},
      // Codecs without a bound on their expansion: each strip or tile needs bytes of its own.
      {"4 JBIG pages of 32768 x 32768 that share one strip",
       Pages(4, Bits(Stripped(32768, 32768, COMPRESSION_JBIG, JbigStream(32768, 32768, 1)), 1)),
       "strip 1 of page 2 shares its stored bytes with strip 1 of page 1; this program reads JBIG data only where "
       "every strip and tile has bytes of its own",
       true},
      {"4 WebP pages of 16383 x 16383 that share one strip",
       Pages(4, Stripped(16383, 16383, COMPRESSION_WEBP, Bytes(10000, 0x22))),
       "strip 1 of page 2 shares its stored bytes with strip 1 of page 1; this program reads WebP data only", true},
      {"16 WebP pages of 16383 x 16383 that share one strip, 12 GiB in all",
       Pages(16, Stripped(16383, 16383, COMPRESSION_WEBP, Bytes(10000, 0x22))),
       "strip 1 of page 2 shares its stored bytes with strip 1 of page 1; this program reads WebP data only", true},
      {"WebP pages whose strips start a byte apart in one block",
       Overlapping(4, Stripped(16383, 16383, COMPRESSION_WEBP, Bytes(10000, 0x22)), 1),
       "strip 1 of page 2 shares its stored bytes with strip 1 of page 1", true},
      {"WebP pages whose strips start 4 bytes before the first page's and overlap it",
       Overlapping(4, Stripped(16383, 16383, COMPRESSION_WEBP, Bytes(10000, 0x22)), -4),
       "strip 1 of page 2 shares its stored bytes with strip 1 of page 1", true},
      {"a LERC strip of no bytes",
       {Stripped(4000, 4000, COMPRESSION_LERC, Bytes())},
       "strip 1 of page 1 declares 15.3 MiB of pixels but holds 0 bytes of LERC data"},
      {"one LERC page of 16384 x 16384 whose 4096 tiles share one block",
       {Tiled(16384, 16384, COMPRESSION_LERC, 256, 256, Bytes(300, 0x33))},
       "tile 2 of page 1 shares its stored bytes with tile 1 of page 1; this program reads LERC data only",
       true},
      // The JBIG decoder makes room for what its own header declares, and aborts when it cannot.
      {"a JBIG strip whose header declares 154 x 2684354573 pixels on a page of 21 x 13",
       {Bits(Stripped(21, 13, COMPRESSION_JBIG, JbigStream(154, 2684354573u, 1)), 1)},
       "strip 1 of page 1 holds JBIG data of 154 x 2684354573 pixels, more than its 21 x 13"},
      {"a JBIG strip whose header declares a row more than its page",
       {Bits(Stripped(21, 13, COMPRESSION_JBIG, JbigStream(21, 14, 1)), 1)},
       "strip 1 of page 1 holds JBIG data of 21 x 14 pixels, more than its 21 x 13"},
      {"a JBIG strip of 128 bit planes",
       {Bits(Stripped(4000, 4000, COMPRESSION_JBIG, JbigStream(4000, 4000, 128)), 1)},
       "strip 1 of page 1 holds JBIG data of 128 bit planes; a page has one"},
      // Old-style JPEG data are entropy-coded JPEG data, whichever part of the file holds them.
      {"an old-style JPEG page of 60000 x 60000 in a few hundred bytes",
       {Stripped(60000, 60000, COMPRESSION_OJPEG, Bytes(400, 0x44))},
       "has pages that declare 3.4 GiB of pixels, more than its "},
      {"60 old-style JPEG pages of 2000 x 2000 that share one strip",
       Pages(60, Stripped(2000, 2000, COMPRESSION_OJPEG, Bytes(400, 0x44))), "has pages that declare ", true},
      // A page without a bound has its own bytes and the budget; it lifts no bound of the others.
      {"a LERC page, then 199 Zstandard pages of 8192 x 8192 that share one block",
       Mixed(200, Stripped(8192, 8192, COMPRESSION_ZSTD, Bytes(2048, 0x5a)), 0,
             Stripped(8192, 8192, COMPRESSION_LERC, Bytes(70, 0x33))),
       "has pages that declare ", true},
      {"a LERC page, then 8 old-style JPEG pages of 8192 x 8192",
       Mixed(9, Stripped(8192, 8192, COMPRESSION_OJPEG, Bytes(400, 0x44)), 0,
             Stripped(8192, 8192, COMPRESSION_LERC, Bytes(70, 0x33))),
       "has pages that declare "},
      {"a WebP page as page 6 of 200 old-style JPEG pages of 2000 x 2000 that share one strip",
       Mixed(200, Stripped(2000, 2000, COMPRESSION_OJPEG, Bytes(400, 0x44)), 5,
             Stripped(2000, 2000, COMPRESSION_WEBP, Bytes(10000, 0x22))),
       "has pages that declare ", true},
      {"a JBIG page, then 199 one-bit Deflate pages of 8192 x 8192 that share one block",
       Mixed(200, Bits(Stripped(8192, 8192, COMPRESSION_ADOBE_DEFLATE, Bytes(8192, 0x78)), 1), 0,
             Bits(Stripped(8192, 8192, COMPRESSION_JBIG, JbigStream(8192, 8192, 1)), 1)),
       "has pages that declare ", true},
      {"199 one-bit Deflate pages of 8192 x 8192 that share one block, then a JBIG page",
       Mixed(200, Bits(Stripped(8192, 8192, COMPRESSION_ADOBE_DEFLATE, Bytes(8192, 0x78)), 1), 199,
             Bits(Stripped(8192, 8192, COMPRESSION_JBIG, JbigStream(8192, 8192, 1)), 1)),
       "has pages that declare ", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("hostile.tif");
    qub::Image3d<unsigned char> im;
    const auto [fromFile, fromMemory] = ReadBoth(name, MakeHandTiff(c.pages, c.share), im);
    EXPECT_THAT(fromFile, ::testing::StartsWith(name + ": " + c.says));
    EXPECT_EQ(fromMemory, fromFile);
    EXPECT_EQ(im.GetNumVoxels(), 0u);
  }
}

// Page lists whose cost lies in their links: headers past the budget that all point at one pair
// of large tables are counted without reading those; pages whose tables together would outgrow
// the file are refused before libtiff reads one table again and again; a list that loops back
// is read up to the loop, with a warning.
TEST(HostileTiff, PageListsCostNoMoreThanTheFileHolds) {
  if (!ResetPeak() || StatusBytes("VmHWM") < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
  formattest::Budget budget(std::uint64_t(1) << 30);
  const char* tooLarge = " pages of several sizes (";
  const char* loops = "has a page list that loops back after page 4; the pages up to there are read";
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    std::string says;        // after "<name>: "; "" for a read
    const char* warns = "";  // the one warning of each read
  };
  const Case cases[] = {
      {"a page of 60000 x 60000, then 20 headers that share one pair of tables", [] { return SharedTables(20, 60000); },
       std::string("claims 3620000000 voxels in 21") + tooLarge + "3.4 GiB), more than the 1.0 GiB one image may"},
      {"the same with 60 headers", [] { return SharedTables(60, 60000); },
       std::string("claims 3660000000 voxels in 61") + tooLarge + "3.4 GiB), more than the 1.0 GiB one image may"},
      {"the same with 10,000 headers", [] { return SharedTables(10000, 60000); },
       std::string("claims 13600000000 voxels in 10001") + tooLarge + "12.7 GiB), more than the 1.0 GiB one image"},
      // Past the 10,000 headers counted, the list is not known whole.
      {"the same with 10,001 headers", [] { return SharedTables(10001, 60000); },
       std::string("claims at least 13600000000 voxels in 10001") + tooLarge + "12.7 GiB), more than the 1.0 GiB"},
      // Past the budget, only headers that libtiff could read as pages are counted.
      {"the same with 20 headers, the last linking into the middle of another",
       [] { return SharedTables(20, 60000, 3, 6); },
       std::string("claims at least 3620000000 voxels in 21") + tooLarge + "3.4 GiB), more than the 1.0 GiB one image"},
      {"the same, the last linking to a place in another that reads as no entries",
       [] { return SharedTables(20, 60000, 3, 8); },
       std::string("claims at least 3620000000 voxels in 21") + tooLarge + "3.4 GiB), more than the 1.0 GiB one image"},
      {"the same, the fifth header without a height", [] { return SharedTables(20, 60000, -1, 0, 4, 257); },
       std::string("claims at least 3604000000 voxels in 5") + tooLarge + "3.4 GiB), more than the 1.0 GiB one image"},
      {"the same, the fifth header without a width", [] { return SharedTables(20, 60000, -1, 0, 4, 256); },
       std::string("claims at least 3604000000 voxels in 5") + tooLarge + "3.4 GiB), more than the 1.0 GiB one image"},
      {"the same, the fifth header not saying where its strips lie",
       [] { return SharedTables(20, 60000, -1, 0, 4, 273); },
       std::string("claims at least 3604000000 voxels in 5") + tooLarge + "3.4 GiB), more than the 1.0 GiB one image"},
      // 480 MB of header entries in a file of 164 KiB.
      {"a page of 60000 x 60000, then 10,000 headers of 4000 entries that overlap", OverlappingHeaders,
       std::string("claims at least 68719532764810000 voxels in 2") + tooLarge + "61.0 PiB), more than the 1.0 GiB"},
      // More voxels than 64 bits count: said so, not as the largest count.
      {"a page of 60000 x 60000, then two of 4294967295 x 4294967295",
       [] {
         const Header huge = OneStrip(4294967295u, 4294967295u, COMPRESSION_NONE, kData, 1);
         return HeaderList(Bytes(2, 7), {OneStrip(60000, 60000, COMPRESSION_NONE, kData, 1), huge, huge});
       },
       "claims 2^64 voxels or more in 3 pages of several sizes, more than the 1.0 GiB one image may take in memory"},
      {"pages of 60000 x 60000, each after a reduced-resolution image", [] { return FullAndReduced(5); },
       "claims 60000 x 60000 x 6 voxels (20.1 GiB), more than the 1.0 GiB one image may take in memory"},
      {"20 LZW pages of a million one-row strips that share one block and one pair of tables",
       [] { return SharedTables(20); },
       "has page headers that take 15.3 MiB with their values, more than the 7.6 MiB allowed in a file of 7.6 MiB"},
      {"the same with 200 pages", [] { return SharedTables(200); },
       "has page headers that take 15.3 MiB with their values, more than the 7.7 MiB allowed in a file of 7.7 MiB"},
      {"the same in a BigTIFF whose headers are longer than the file buffer",
       [] { return LongHeadersSharingTables(20); },
       "has page headers that take 15.4 MiB with their values, more than the 8.9 MiB allowed in a file of 8.9 MiB"},
      {"four pages whose list loops back to the first", [] { return Looping(0); }, "", loops},
      {"four pages whose list loops back to the last", [] { return Looping(3); }, "", loops},
      {"four pages whose list links into the middle of the second header", [] { return Looping(1, 6); },
       "has a damaged page list after page 4"},
      {"four pages whose list links to a place in the second header that reads as no entries",
       [] { return Looping(1, 8); }, "has a damaged page list after page 4"},
      {"four pages whose list loops back to the first, a header longer than the file buffer", LongFirstHeaderLoop, "",
       loops},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("list.tif");
    qub::Image3d<unsigned char> im;
    std::vector<std::string> warnings;
    const auto [fromFile, fromMemory] = ReadBoth(name, c.make(), im, &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>(*c.warns ? 2 : 0, name + ": " + c.warns));
    EXPECT_EQ(fromMemory, fromFile);
    if (!c.says.empty()) {
      EXPECT_THAT(fromFile, ::testing::StartsWith(name + ": " + c.says));
      EXPECT_EQ(im.GetNumVoxels(), 0u);
      continue;
    }
    EXPECT_EQ(fromFile, "");
    ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(2, 2, 4));
    for (size_t z = 0; z < 4; ++z)
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(im.GetVoxel(i % 2, i / 2, z), 10 * z + i);
  }
}

// `pages` pages of 4 x 4 gray pixels in one shared strip whose headers all point at one value
// stored once: a private array of 16 MiB, a description of 8 MiB, a 16-bit page's colour map
// (384 KiB), an 8-bit page's (1.5 KiB), or a private array that claims 1 GiB of the 64 bytes at
// the end of the file; with `firstOnly`, only the first header holds the value. Returns the
// largest value the file holds.
enum class Shared { PrivateArray, Description, ColourMap, SmallColourMap, PastTheEnd };
std::uint64_t SharedValue(Shared what, size_t pages, Layout l, Bytes& file, bool firstOnly = false) {
  const std::uint32_t bits = what == Shared::ColourMap ? 16 : 8, strip = 16 * bits / 8;
  const std::uint32_t count = what == Shared::ColourMap        ? 3 << 16
                              : what == Shared::SmallColourMap ? 3 << 8
                              : what == Shared::PrivateArray   ? 4 << 20
                              : what == Shared::PastTheEnd     ? 1 << 28
                                                               : 8 << 20;
  const std::uint64_t bytes = what == Shared::ColourMap || what == Shared::SmallColourMap ? 2 * count
                              : what == Shared::PrivateArray                              ? 4 * count
                              : what == Shared::PastTheEnd                                ? 64
                                                                                          : count;
  Bytes data(strip + bytes, 0);
  for (std::uint32_t i = 0; i < strip; ++i) data[i] = std::uint8_t(3 * i + 1);
  if (what == Shared::Description) std::fill(data.begin() + strip, data.end() - 1, 'd');
  const std::uint32_t at = DataAt(l);
  const Header plain = {{256, 4, 1, 4},  {257, 4, 1, 4}, {258, 3, 1, bits}, {259, 3, 1, 1},    {262, 3, 1, 1},
                        {273, 4, 1, at}, {277, 3, 1, 1}, {278, 4, 1, 4},    {279, 4, 1, strip}};
  Header with = plain;
  const Entry value = what == Shared::Description                                  ? Entry{270, 2, count, at + strip}
                      : what == Shared::PrivateArray || what == Shared::PastTheEnd ? Entry{65000, 4, count, at + strip}
                                                                                   : Entry{320, 3, count, at + strip};
  with.insert(
      std::upper_bound(with.begin(), with.end(), value, [](const Entry& a, const Entry& b) { return a.tag < b.tag; }),
      value);
  std::vector<Header> headers(pages, firstOnly ? plain : with);
  headers[0] = with;
  file = HeaderList(data, headers, -1, 0, l);
  return bytes;
}

// libtiff reads every value a page header stores outside itself, for every page: headers that
// share a large value are refused before libtiff reads it again and again, within a CPU time
// and a memory bounded by the file and the largest value it holds, in any byte order and in a
// BigTIFF; a large value that one header holds, and a small one that all share, are read.
TEST(HostileTiff, HeadersThatShareAValueCostNoMoreThanTheFileHolds) {
  if (!ResetPeak() || StatusBytes("VmHWM") < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
  struct Case {
    const char* what;
    Shared shared;
    size_t pages;
    bool firstOnly;
    const char* says;  // after "<name>: "; "" for a read
  };
  const char* refused = "has page headers that take ";
  const Case cases[] = {
      // A large value gets no room beyond the file: libtiff reads it once.
      {"100 pages that share one private array of 16 MiB", Shared::PrivateArray, 100, false,
       "has page headers that take 32.0 MiB with their values, more than the 16.0 MiB allowed in a file of 16.0 MiB"},
      {"1000 pages that share one private array of 16 MiB", Shared::PrivateArray, 1000, false, refused},
      // Under the sanitizer, reading a description of 8 MiB once, as any reader must, takes about
      // a quarter of the CPU time allowed; 16 MiB would leave too little room under load.
      {"1000 pages that share one description of 8 MiB", Shared::Description, 1000, false, refused},
      {"10,000 16-bit pages that share one colour map of 384 KiB", Shared::ColourMap, 10000, false, refused},
      {"a description of 8 MiB on the first of 100 pages", Shared::Description, 100, true, ""},
      {"1000 pages that share one colour map of 1.5 KiB", Shared::SmallColourMap, 1000, false, ""},
      // libtiff reads what there is of it, and leaves the tag out.
      {"a private array on the first of 3 pages that claims 1 GiB of the file's last 64 bytes", Shared::PastTheEnd, 3,
       true, ""},
  };
  TempDir dir;
  for (const Layout l : {Layout{}, Layout{true, false}, Layout{false, true}, Layout{true, true}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + l.name());
      Bytes file;
      const std::uint64_t largest = SharedValue(c.shared, c.pages, l, file, c.firstOnly);
      const std::string name = dir.file("shared.tif");
      qub::Image3d<unsigned char> im;
      std::vector<std::string> warnings;
      // The value is read once, as from any file that holds it: libtiff's reads and copies and the
      // description's parse each hold it, and the sanitizer keeps freed blocks resident a while, as
      // it keeps those of the values read again up to the floor, and libtiff's copies of them.
      const long long floor = qub::detail::tiff::PageWalk::kValueFloor;
      const auto [fromFile, fromMemory] =
          ReadBoth(name, file, im, &warnings, 8 * (long long)largest + 16 * kMiB + 2 * floor);
      EXPECT_EQ(fromMemory, fromFile);
      if (*c.says) {
        EXPECT_THAT(fromFile, ::testing::StartsWith(name + ": " + c.says));
        EXPECT_THAT(fromFile, ::testing::HasSubstr(" with their values, more than the "));
        continue;
      }
      EXPECT_EQ(fromFile, "");
      EXPECT_EQ(warnings, std::vector<std::string>());
      ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(4, 4, c.pages));
      for (size_t z = 0; z < c.pages; ++z)
        for (size_t i = 0; i < 16; ++i) ASSERT_EQ(im.GetVoxel(i % 4, i / 4, z), 3 * i + 1);
    }
  }
}

// One page of 4 x 4 whose header points `tags` private tags (all its entries but the page's own
// nine) at one array of 1 MiB.
Bytes FirstHeaderSharing(size_t tags, Layout l) {
  constexpr std::uint32_t strip = 16, array = 1 << 20;
  Bytes data(strip + array, 0);
  for (std::uint32_t i = 0; i < strip; ++i) data[i] = std::uint8_t(5 * i + 2);
  const std::uint32_t at = DataAt(l);
  Header h = {{256, 4, 1, 4},  {257, 4, 1, 4}, {258, 3, 1, 8}, {259, 3, 1, 1},    {262, 3, 1, 1},
              {273, 4, 1, at}, {277, 3, 1, 1}, {278, 4, 1, 4}, {279, 4, 1, strip}};
  for (std::uint16_t t = 0; h.size() < tags + 9; ++t) h.push_back({std::uint16_t(45000 + t), 4, array / 4, at + strip});
  return HeaderList(data, {h}, -1, 0, l);
}

// libtiff reads the values of the first page header as it opens a file: that header is counted
// before, as every other, and one whose values would take far more than the file is refused
// before any of them is read, within a memory of a few times its largest value.
TEST(HostileTiff, TheFirstHeaderIsCountedBeforeItsValuesAreRead) {
  if (!ResetPeak() || StatusBytes("VmHWM") < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
  TempDir dir;
  for (const Layout l : {Layout{}, Layout{true, false}, Layout{false, true}, Layout{true, true}}) {
    for (const size_t tags : {size_t(1200), size_t(4087)}) {
      SCOPED_TRACE(std::to_string(tags) + " tags sharing 1 MiB, " + l.name());
      const std::string name = dir.file("first.tif");
      qub::Image3d<unsigned char> im;
      const auto [fromFile, fromMemory] = ReadBoth(name, FirstHeaderSharing(tags, l), im, nullptr, 3 * kMiB + 16 * kMiB);
      EXPECT_EQ(fromMemory, fromFile);
      EXPECT_THAT(fromFile, ::testing::StartsWith(name + ": has page headers that take " +
                                                  (tags == 1200 ? "1.2 GiB" : "4.0 GiB") + " with their values"));
      EXPECT_THAT(fromFile, ::testing::HasSubstr(" allowed in a file of 1."));
    }
  }
}

// One page of 4 x 4 whose entry `tag` points at a header off the page list, one whose 4087
// private tags point at one array of 1 MiB: 4 GiB of values, were it read.
Bytes PageNamingAHeader(std::uint16_t tag, Layout l) {
  constexpr std::uint32_t strip = 16, array = 1 << 20;
  Bytes data(strip + array, 0);
  for (std::uint32_t i = 0; i < strip; ++i) data[i] = std::uint8_t(5 * i + 2);
  const std::uint32_t at = DataAt(l), countBytes = l.big ? 8 : 2, field = l.big ? 8 : 4, entry = l.big ? 20 : 12;
  const std::uint32_t named = at + strip + array + countBytes + 10 * entry + field;
  const Header page = {{256, 4, 1, 4},  {257, 4, 1, 4}, {258, 3, 1, 8},    {259, 3, 1, 1},  {262, 3, 1, 1},
                       {273, 4, 1, at}, {277, 3, 1, 1}, {278, 4, 1, 4},    {279, 4, 1, strip}, {tag, 4, 1, named}};
  Header off;
  for (std::uint16_t t = 0; off.size() < 4087; ++t) off.push_back({std::uint16_t(45000 + t), 4, array / 4, at + strip});
  Bytes file = HeaderList(data, {page, off}, -1, 0, l);
  Put(file, named - field, 0, field, l);  // the page list ends at the page
  return file;
}

// Headers libtiff would read only when asked, named by a page's entries (sub-images, the EXIF and
// GPS headers), are never read: the page reads within the bounds of a small file. A BigTIFF
// header claiming more entries than any file holds is refused before they are read.
TEST(HostileTiff, HeadersOffThePageListAreNotReadAndHugeEntryCountsAreRefused) {
  if (!ResetPeak() || StatusBytes("VmHWM") < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
  TempDir dir;
  const std::string name = dir.file("named.tif");
  for (const Layout l : {Layout{}, Layout{true, false}, Layout{false, true}, Layout{true, true}}) {
    for (const std::uint16_t tag : {std::uint16_t(330), std::uint16_t(34665), std::uint16_t(34853)}) {
      SCOPED_TRACE(std::string(l.name()) + ", tag " + std::to_string(tag));
      qub::Image3d<unsigned char> im;
      const auto [fromFile, fromMemory] = ReadBoth(name, PageNamingAHeader(tag, l), im, nullptr, 3 * kMiB + 16 * kMiB);
      EXPECT_EQ(fromFile, "");
      EXPECT_EQ(fromMemory, "");
      ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(4, 4, 1));
      for (size_t i = 0; i < 16; ++i) EXPECT_EQ(im.GetVoxel(i), 5 * i + 2);
    }
  }
  for (const std::uint64_t entries : {std::uint64_t(1) << 20, std::uint64_t(1) << 40, ~std::uint64_t(0)}) {
    for (const bool second : {false, true}) {
      SCOPED_TRACE(std::to_string(entries) + (second ? " entries in the second header" : " entries in the first"));
      const Layout big{true, false};
      Bytes file = second ? FirstHeaderSharing(0, big) : HeaderList({}, {}, -1, 0, big);
      const std::uint64_t at = file.size();
      Put(file, second ? at - 8 : 8, at, 8, big);
      file.resize(at + 8 + 4 * 20 + 8, 0);
      Put(file, at, entries, 8, big);
      qub::Image3d<unsigned char> im;
      const auto [fromFile, fromMemory] = ReadBoth(name, file, im);
      EXPECT_EQ(fromMemory, fromFile);
      EXPECT_THAT(fromFile, ::testing::StartsWith(name + (second ? ": has a damaged page list after page 1 (" : ": is not a readable TIFF file (")));
    }
  }
}

// Pages of side x side, each with its own strip, whose headers all point at one ICC profile of
// `profile` bytes; voxel i of page z is 7z + 3i (mod 256).
Bytes SharedProfile(size_t pages, std::uint32_t side, std::uint32_t profile, Layout l) {
  const std::uint32_t plane = side * side, at = DataAt(l);
  Bytes data(size_t(plane) * pages + profile, 0x3c);
  std::vector<Header> headers;
  for (size_t z = 0; z < pages; ++z) {
    for (std::uint32_t i = 0; i < plane; ++i) data[z * plane + i] = std::uint8_t(7 * z + 3 * i);
    Header h = OneStrip(side, side, COMPRESSION_NONE, at + std::uint32_t(z * plane), plane);
    h.push_back({34675, 7, profile, at + std::uint32_t(pages * plane)});
    headers.push_back(h);
  }
  return HeaderList(data, headers, -1, 0, l);
}

// Small values that all pages share cost little to read however many times: under a floor,
// files whose pages share one read exactly, in any layout.
TEST(HostileTiff, PagesSharingASmallValueRead) {
  struct Case {
    const char* what;
    size_t pages;
    std::uint32_t side, profile;
  };
  const Case cases[] = {
      {"44 pages of 32 x 32 that share an ICC profile of 3144 bytes", 44, 32, 3144},
      {"50 pages of 512 x 512 that share an ICC profile of 560 KiB", 50, 512, 560 << 10},
  };
  TempDir dir;
  for (const Layout l : {Layout{}, Layout{true, false}, Layout{false, true}, Layout{true, true}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + l.name());
      const std::string name = dir.file("profile.tif");
      qub::Image3d<unsigned char> im;
      std::vector<std::string> warnings;
      // The voxels, and libtiff's read and copy of each page's profile, which the sanitizer keeps
      // resident a while and maps afresh each time (a read, not a refusal: the walk's cost is
      // measured in the bench).
      const long long values = 2 * (long long)c.pages * c.profile;
      const auto [fromFile, fromMemory] =
          ReadBoth(name, SharedProfile(c.pages, c.side, c.profile, l), im, &warnings,
                   (long long)c.pages * c.side * c.side + 2 * values + 16 * kMiB, 2.0 + 0.2 * double(values) / kMiB);
      EXPECT_EQ(fromFile, "");
      EXPECT_EQ(fromMemory, "");
      EXPECT_EQ(warnings, std::vector<std::string>());
      ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(c.side, c.side, c.pages));
      const unsigned char* v = im.GetFirstVoxelAddr();
      for (size_t z = 0; z < c.pages; ++z)
        for (size_t i = 0; i < size_t(c.side) * c.side; ++i)
          ASSERT_EQ(v[z * c.side * c.side + i], std::uint8_t(7 * z + 3 * i)) << "page " << z + 1 << ", voxel " << i;
    }
  }
}

// Without the floor, the headers' values may take the file and an allowance per header for the
// small values that pages share: a little under it a file is walked, a little over it refused.
TEST(TiffPageWalk, SharedValuesMayTakeTheFileAndAnAllowancePerHeader) {
  struct Case {
    std::uint32_t shared;  // bytes of the value that all ten headers point at
    bool walked;
  };
  // The value is in the file once; nine headers read it again: 9 x shared against 10 x 2048 and
  // what else the file holds (168 bytes).
  const Case cases[] = {{1800, true}, {2100, true}, {2600, false}, {4000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shared) + " bytes shared");
    Bytes data(16 * 10 + c.shared, 1);
    std::vector<Header> headers;
    for (std::uint32_t z = 0; z < 10; ++z) {
      Header h = OneStrip(4, 4, COMPRESSION_NONE, kData + 16 * z, 16);
      h.push_back({65000, 1, c.shared, kData + 160});
      headers.push_back(h);
    }
    const Bytes file = HeaderList(data, headers);
    qub::detail::Source src;
    src.name = "walk.tif";
    src.data = file.data();
    src.size = file.size();
    qub::detail::tiff::Handle tif(src, src.name, "rmch");
    qub::detail::tiff::PageWalk walk(src, tif, file.size(), 0);
    using Link = qub::detail::tiff::PageWalk::Link;
    size_t pages = 0;
    try {
      for (Link link = walk.Start(); link == Link::Page; link = walk.Follow()) ++pages;
      EXPECT_TRUE(c.walked);
      EXPECT_EQ(pages, 10u);
    } catch (const qub::IOException& e) {
      EXPECT_FALSE(c.walked) << e.what();
      EXPECT_THAT(e.what(), ::testing::HasSubstr("walk.tif: has page headers that take "));
    }
  }
}

// Two sizes set side by side that would read alike read in bytes.
TEST(HostileTiff, SizesThatRoundAlikeReadInBytes) {
  formattest::Budget budget(std::uint64_t(16) << 30);
  // Pages of 4 x 4 that share a strip and a private array of 20 KiB: their headers come, page by
  // page, to just past what they may take.
  std::vector<Header> shared(1700, OneStrip(4, 4, COMPRESSION_NONE, kData, 16));
  for (Header& h : shared) h.push_back({65000, 4, 5120, kData + 16});
  struct Case {
    const char* what;
    Bytes file;
    const char* says;  // a regular expression of what follows "<name>: "
  };
  const Case cases[] = {
      // libtiff itself makes up the byte count of a page's only strip when it is too small.
      {"a tile of 16383 bytes for 128 x 128 pixels", MakeHandTiff({Tiled(128, 128, 1, 128, 128, Bytes(16383, 9))}),
       "is truncated: tile 1 of page 1 holds 16383 bytes of 16384 bytes"},
      {"headers that share a value of 20 KiB, just past what they may take", HeaderList(Bytes(16 + 20480), shared),
       "has page headers that take [0-9]+ bytes with their values, more than the [0-9]+ bytes allowed in a file of "
       "[0-9.]+ KiB"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("sizes.tif");
    qub::Image3d<unsigned char> im;
    const auto [fromFile, fromMemory] = ReadBoth(name, c.file, im);
    EXPECT_EQ(fromMemory, fromFile);
    EXPECT_THAT(fromFile, ::testing::MatchesRegex(name + ": " + c.says));
  }
}

// The stored bytes of one page of side x side 8-bit gray pixels as libtiff codes them.
Bytes CodedStrip(const std::string& path, std::uint16_t compression, std::uint32_t side, const Bytes& pixels) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(t, nullptr);
  if (!t) return {};
  pld::test::SetGray8Page(t, side, side, compression);
  EXPECT_GE(TIFFWriteEncodedStrip(t, 0, const_cast<unsigned char*>(pixels.data()), tmsize_t(pixels.size())), 0);
  EXPECT_TRUE(TIFFWriteDirectory(t));
  TIFFClose(t);
  t = TIFFOpen(path.c_str(), "r");
  Bytes raw(size_t(TIFFRawStripSize(t, 0)));
  EXPECT_EQ(TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size())), tmsize_t(raw.size()));
  TIFFClose(t);
  return raw;
}

// Pages of bounded codecs may share their stored bytes, but together they declare no more than
// the whole file can decode to with the most expanding of their codecs; a page of a codec without
// a bound is no part of that. The same pages get the same answer whichever page comes first.
TEST(HostileTiff, TheWholeFileTotalIsTheSameInAnyPageOrder) {
  formattest::Budget budget(std::uint64_t(16) << 30);  // nothing so large is made: the pages are refused first
  struct Case {
    const char* what;
    std::uint32_t side;
    size_t shared, own;  // uncompressed pages of one strip for all, and of strips of their own
    std::uint16_t odd;   // the compression of one more page, put first, in the middle and last; 0: none
    const char* says;    // after "<name>: "; "" for a read
  };
  const Case cases[] = {
      {"ten uncompressed pages that share one strip, and a Deflate page", 32, 10, 0, COMPRESSION_ADOBE_DEFLATE, ""},
      {"ten uncompressed pages that share one strip", 32, 10, 0, 0,
       "has pages that declare 10.0 KiB of pixels, more than its "},
      {"1300 uncompressed pages of 1024 x 1024 that share one strip, and a Deflate page", 1024, 1300, 0,
       COMPRESSION_ADOBE_DEFLATE, "has pages that declare 1.3 GiB of pixels, more than its "},
      // Just under the file's size: the LERC page's pixels would take them past it.
      {"three uncompressed pages of strips of their own, and a LERC page", 32, 0, 3, COMPRESSION_LERC, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    if (c.odd && !TIFFIsCODECConfigured(c.odd)) continue;
    const size_t n = c.side * c.side;
    auto pixels = [n](unsigned seed, unsigned step) {
      Bytes b(n);
      for (size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * step);
      return b;
    };
    // The data: the shared strip, the own strips, then the odd page's.
    std::vector<Bytes> content(c.shared ? 1 : 0, pixels(1, 7));
    for (size_t k = 0; k < c.own; ++k) content.push_back(pixels(unsigned(k), 5));
    const Bytes oddPixels = pixels(90, c.odd == COMPRESSION_LERC ? 0 : 3);
    if (c.odd) content.push_back(CodedStrip(dir.file("coded.tif"), c.odd, c.side, oddPixels));
    Bytes data;
    std::vector<std::uint32_t> at;
    for (const Bytes& b : content) {
      at.push_back(kData + std::uint32_t(data.size()));
      data.insert(data.end(), b.begin(), b.end());
    }
    std::vector<Header> plain;  // with the pixels each gives
    std::vector<const Bytes*> plainPixels;
    for (size_t k = 0; k < c.shared + c.own; ++k) {
      const size_t i = k < c.shared ? 0 : (c.shared ? 1 : 0) + k - c.shared;
      plain.push_back(OneStrip(c.side, c.side, COMPRESSION_NONE, at[i], std::uint32_t(content[i].size())));
      plainPixels.push_back(&content[i]);
    }
    for (size_t pos : c.odd ? std::vector<size_t>{0, plain.size() / 2, plain.size()} : std::vector<size_t>{0}) {
      SCOPED_TRACE(std::string(c.what) + ", the odd page at " + std::to_string(pos + 1));
      std::vector<Header> headers = plain;
      std::vector<const Bytes*> expected = plainPixels;
      if (c.odd) {
        headers.insert(headers.begin() + long(pos),
                       OneStrip(c.side, c.side, c.odd, at.back(), std::uint32_t(content.back().size())));
        expected.insert(expected.begin() + long(pos), &oddPixels);
      }
      const std::string name = dir.file("order.tif");
      qub::Image3d<unsigned char> im;
      const auto [fromFile, fromMemory] = ReadBoth(name, HeaderList(data, headers), im);
      EXPECT_EQ(fromMemory, fromFile);
      if (*c.says) {
        EXPECT_THAT(fromFile, ::testing::StartsWith(name + ": " + c.says));
        continue;
      }
      EXPECT_EQ(fromFile, "");
      ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(c.side, c.side, expected.size()));
      for (size_t z = 0; z < expected.size(); ++z)
        EXPECT_TRUE(std::equal(expected[z]->begin(), expected[z]->end(), &im.GetVoxel(0, 0, z))) << "page " << z + 1;
    }
  }
}

// Tiles of 16384 x 16384 over a page of 1 x 1 whose data are sound: only the row of each tile
// that lies in the page is decoded.
TEST(HostileTiff, TilesFarLargerThanThePageAreReadWithinIt) {
  if (!ResetPeak() || StatusBytes("VmHWM") < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
  std::vector<HandPage> pages;
  for (unsigned char z = 0; z < 8; ++z)
    pages.push_back(Tiled(1, 1, COMPRESSION_ZSTD, 16384, 16384, ZstdRuns(16384u * 16384u, 40 + z)));
  TempDir dir;
  const std::string name = dir.file("large_tiles.tif");
  qub::Image3d<unsigned char> im;
  const auto [fromFile, fromMemory] = ReadBoth(name, MakeHandTiff(pages), im);
  EXPECT_EQ(fromFile, "");
  EXPECT_EQ(fromMemory, "");
  ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(1, 1, 8));
  for (size_t z = 0; z < 8; ++z) EXPECT_EQ(im.GetVoxel(0, 0, z), 40 + z);
}

}  // namespace
