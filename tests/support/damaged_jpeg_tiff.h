#pragma once
// A TIFF stack of 2048 x 334 JPEG pages, one of which holds in its strip a whole JPEG image of
// 16 x 16: libtiff decodes what there is, warns, and the page opens with the rest left as it was.
// The sound pages hold 90 everywhere (within JPEG's loss).
#include <qub/image3d.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pld::test {

// The tags of the next page libtiff writes: w x h 8-bit gray in one strip of the given codec.
inline void SetGray8Page(TIFF* t, std::uint32_t w, std::uint32_t h, std::uint16_t compression) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
}

// Pages damagedPage to lastDamaged (0: damagedPage alone) hold the damaged strip.
inline void WriteTiffWithDamagedJpegStrip(const std::string& path, const std::string& scratchJpeg, int pages,
                                          int damagedPage, int lastDamaged = 0) {
  qub::Image3d<unsigned char> picture;
  picture.MakeRoom(16, 16, 1);
  // Noise, so that its data are as many bytes as the strip's pixels need at the least.
  for (size_t i = 0; i < picture.GetNumVoxels(); ++i) picture.SetVoxel(i, static_cast<unsigned char>(i * 7919 % 251));
  picture.SaveImage(scratchJpeg.c_str());
  std::ifstream in(scratchJpeg, std::ios::binary);
  std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::uint32_t w = 2048, h = 334;
  ASSERT_GT(jpeg.size(), size_t(w) * h / 2048);

  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  std::vector<unsigned char> row(w, 90);
  for (int page = 1; page <= pages; ++page) {
    SetGray8Page(t, w, h, COMPRESSION_JPEG);
    if (page >= damagedPage && page <= std::max(damagedPage, lastDamaged)) {
      ASSERT_GE(TIFFWriteRawStrip(t, 0, jpeg.data(), tmsize_t(jpeg.size())), 0);
    } else {
      for (std::uint32_t y = 0; y < h; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
}

}  // namespace pld::test
