// TIFF storage layouts our writer never produces but other programs do: tiles, separate colour
// planes, several strips, compression. Fixtures are written with libtiff itself.
#include "io_test_util.h"

#include <tiffio.h>

#include <functional>

namespace {

using pld::test::TempDir;

// One libtiff layout to write: samples per pixel (1 or 3 here), bits per sample, planar
// configuration, compression, tile size or strip height, and the TIFFOpen mode.
struct Layout {
  const char* what;
  // bps must be a multiple of 8: the writer stores bps / 8 bytes per sample and masks with 0xff
  // for 8 bits, else 0xffff.
  std::uint16_t spp, bps, planar, compression;
  std::uint32_t tileW, tileH;  // 0: strips
  // Read only when tileW is 0.
  std::uint32_t rowsPerStrip;
  const char* mode = "w";  // "wb": big-endian file
};

// Sample value of channel c at (x, y, z): distinct everywhere, fits 8 bits when masked.
unsigned Value(std::uint32_t x, std::uint32_t y, std::uint32_t z, unsigned c) { return (x * 7 + y * 131 + z * 1009 + c * 61) & 0xffff; }

// Writes pages directories of w x h, every sample set to Value(x, y, page, channel) masked to bps,
// so a reader can be checked voxel by voxel. Every tag is set again for each page because each
// page is written as its own directory.
void WriteWithLibtiff(const std::string& name, const Layout& l, std::uint32_t w, std::uint32_t h, std::uint32_t pages) {
  TIFF* t = TIFFOpen(name.c_str(), l.mode);
  // A failed ASSERT returns from this helper only; the calling test goes on to read whatever file
  // is there.
  ASSERT_NE(t, nullptr);
  const unsigned mask = l.bps == 8 ? 0xff : 0xffff;
  const size_t bytes = l.bps / 8;
  for (std::uint32_t z = 0; z < pages; ++z) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.spp);
    // Three samples are tagged RGB, one is tagged gray with zero as black.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    // The predictor goes only with LZW, so that layout also stores horizontally differenced
    // samples.
    if (l.compression == COMPRESSION_LZW) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // With separate planes each channel is a plane of its own, addressed as sample p; contiguous
    // data is one plane holding every channel.
    const std::uint16_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
    // Samples per pixel inside one buffer: all spp when contiguous, 1 when each plane holds a
    // single channel.
    const std::uint16_t perPixel = planes == 1 ? l.spp : 1;
    // Stores the masked value low byte first at sample index at; with 2 bytes, v = 0x1234 puts
    // 0x34 at 2*at and 0x12 at 2*at+1.
    auto put = [&](std::vector<unsigned char>& buf, size_t at, unsigned v) {
      for (size_t b = 0; b < bytes; ++b) buf[at * bytes + b] = static_cast<unsigned char>((v & mask) >> (8 * b));
    };
    if (l.tileW) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tileW);
      TIFFSetField(t, TIFFTAG_TILELENGTH, l.tileH);
      // TIFFTileSize depends on the tile width and length, so it must come after those two tags;
      // one buffer is reused for every tile.
      std::vector<unsigned char> tile(size_t(TIFFTileSize(t)));
      for (std::uint16_t p = 0; p < planes; ++p)
        for (std::uint32_t ty = 0; ty < h; ty += l.tileH)
          for (std::uint32_t tx = 0; tx < w; tx += l.tileW) {
            // Zeroing matters for edge tiles: with w = 45 and tileW = 16 the last tile column
            // spans x 32 to 47, but only 32 to 44 exist, and the padding stays 0.
            std::fill(tile.begin(), tile.end(), 0);
            // The loops stop at the image edge, but the index inside the tile still uses the full
            // tileW as row stride.
            for (std::uint32_t y = 0; y < l.tileH && ty + y < h; ++y)
              for (std::uint32_t x = 0; x < l.tileW && tx + x < w; ++x)
                for (std::uint16_t c = 0; c < perPixel; ++c)
                  put(tile, (size_t(y) * l.tileW + x) * perPixel + c, Value(tx + x, ty + y, z, planes == 1 ? c : p));
            // TIFFWriteTile takes the tile's pixel coordinates, depth 0 and the sample (plane) p,
            // and returns -1 on failure.
            ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, p), 0);
          }
    } else {
      // With h = 37 and 7 rows per strip there are 6 strips, the last holding 2 rows.
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
      // One scanline: w pixels of perPixel samples of bytes each; with separate planes it holds
      // one channel only.
      std::vector<unsigned char> row(size_t(w) * perPixel * bytes);
      // Plane is the outer loop, so every row of plane 0 is written before plane 1, the order
      // scanline writing needs for separate planes.
      for (std::uint16_t p = 0; p < planes; ++p)
        for (std::uint32_t y = 0; y < h; ++y) {
          for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint16_t c = 0; c < perPixel; ++c) put(row, size_t(x) * perPixel + c, Value(x, y, z, planes == 1 ? c : p));
          // TIFFWriteScanline returns 1 on success and -1 on failure.
          ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, p), 1);
        }
    }
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
}

// Reads the file through Image3d<T>, requires its size to be w x h x pages, and counts the samples
// that differ from the masked Value; channel pulls channel c out of a voxel.
template <class T>
void Expect(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t pages, unsigned mask,
            const std::function<unsigned(const T&, unsigned)>& channel, unsigned channels) {
  qub::Image3d<T> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
  // Fatal on a size mismatch, so GetVoxel is never asked for coordinates the image lacks.
  ASSERT_EQ(im.GetSize(), qub::Vector3d<size_t>(w, h, pages));
  // One count instead of one failure per voxel keeps a broken layout to a single message.
  size_t wrong = 0;
  for (std::uint32_t z = 0; z < pages; ++z)
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (unsigned c = 0; c < channels; ++c)
          if (channel(im.GetVoxel(x, y, z), c) != (Value(x, y, z, c) & mask)) ++wrong;
  EXPECT_EQ(wrong, 0u);
}

// Width 45 and height 37 are multiples of no tile size or strip height used, so every layout has
// partial tiles or strips at its edges; 3 pages test several directories.
TEST(TiffLayout, TilesPlanesStripsAndCodecs) {
  TempDir dir;
  const Layout layouts[] = {
      {"tiles, 16-bit gray", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 16, 16, 0},
      {"tiles, deflate, RGB", 3, 8, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 32, 16, 0},
      {"tiles, separate planes, RGB16", 3, 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 16, 32, 0},
      {"strips of 7 rows, separate planes, RGB", 3, 8, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 0, 0, 7},
      {"strips, LZW with predictor", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 0, 0, 5},
      {"strips, packbits", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 0, 0, 4},
      {"big-endian 16-bit gray", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 0, 9, "wb"},
      {"big-endian RGB16 tiles", 3, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 16, 16, 0, "wb"},
  };
  const std::uint32_t w = 45, h = 37, pages = 3;
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    // Every layout reuses the same file name, and opening with "w" replaces the previous file.
    const std::string name = dir.file("layout.tif");
    WriteWithLibtiff(name, l, w, h, pages);
    // Must match the mask WriteWithLibtiff used for this bps.
    const unsigned mask = l.bps == 8 ? 0xff : 0xffff;
    // spp and bps pick the voxel type: 1 x 8 gray bytes, 1 x 16 gray shorts, 3 x 8 RGB bytes, 3 x
    // 16 RGB shorts; gray lambdas ignore c.
    if (l.spp == 1 && l.bps == 8)
      Expect<unsigned char>(name, w, h, pages, mask, [](const unsigned char& v, unsigned) { return v; }, 1);
    else if (l.spp == 1)
      Expect<unsigned short>(name, w, h, pages, mask, [](const unsigned short& v, unsigned) { return v; }, 1);
    else if (l.bps == 8)
      Expect<qub::RGB_generic<unsigned char>>(name, w, h, pages, mask,
                                              [](const qub::RGB_generic<unsigned char>& v, unsigned c) { return unsigned(v.GetComponent(int(c))); }, 3);
    else
      Expect<qub::RGB_generic<unsigned short>>(name, w, h, pages, mask,
                                               [](const qub::RGB_generic<unsigned short>& v, unsigned c) { return unsigned(v.GetComponent(int(c))); }, 3);
  }
}

// A compressed strip that claims far more pixels than its bytes can hold is refused before
// the volume is allocated.
TEST(TiffLayout, CompressedDataBoundedByTheCodec) {
  TempDir dir;
  const std::string name = dir.file("bomb.tif");
  TIFF* t = TIFFOpen(name.c_str(), "w");
  ASSERT_NE(t, nullptr);
  // 4000 x 4000 16-bit samples in a single strip claim 32,000,000 bytes.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4000u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4000u);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4000u);
  unsigned char tiny[4] = {0x81, 0, 0x81, 0};  // two runs of 128 zero bytes
  // TIFFWriteRawStrip stores the bytes as given without running the codec, so the strip holds 4
  // encoded bytes that unpack to only 256.
  ASSERT_GE(TIFFWriteRawStrip(t, 0, tiny, sizeof tiny), 0);
  ASSERT_TRUE(TIFFWriteDirectory(t));
  TIFFClose(t);
  qub::Image3d<unsigned short> im;
  const std::string msg = qubtest::IOError([&] { im.ReadImage(name.c_str()); });
  // 4000 x 4000 x 1 x 2 bytes = 32,000,000 bytes, which is 30.5 MiB; the 256 bytes are the two
  // runs.
  EXPECT_NE(msg.find("claims 4000 x 4000 x 1 voxels (30.5 MiB) but holds 256 bytes"), std::string::npos) << msg;
}

}  // namespace
