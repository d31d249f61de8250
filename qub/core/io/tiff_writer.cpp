// TIFF stacks written one page per z slice, uncompressed, with the calibration in the first
// page's description.
#include "io/io_util.h"
#include "io/tiff_description.h"
#include "io/tiff_handle.h"

#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace qub::detail {

using tiff::Handle;

namespace {

// Storage of one voxel type: bits per sample, samples per pixel, sample format and photometric
// interpretation.
struct Layout {
  std::uint16_t bps, spp, sf, photo;
};

// Fills l and returns true for every known type, false only for VT_UNKNOWN; a complex voxel is
// stored as one sample twice its part's width (64 bits for two floats).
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

// Runs before any file is opened, so a refused image leaves nothing behind; width and length must
// fit the 32-bit TIFF tags, and VoxelBytes is called only for its checks on the total size.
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
  // Mode "w8" opens a BigTIFF, whose 64-bit offsets have no 4 GiB limit.
  const bool big = total > (std::uint64_t(7) << 29);  // 3.5 GiB: room for the page headers below 4 GiB
  Source src;
  src.name = name;
  Handle h(src, path, big ? "w8" : "w");
  TIFF* tif = h.get();

  const std::uint32_t w = std::uint32_t(v.size.x), ht = std::uint32_t(v.size.y);
  const size_t inRow = size_t(w) * bpv;                             // voxel bytes per row
  // Binary voxels are packed eight to a byte, so a row of 10 pixels takes 2 bytes.
  const size_t outRow = v.type == VT_BINARY ? (w + 7) / 8 : inRow;  // stored bytes per row
  // Strips of about 1 MiB: with rows of 3000 bytes, 1048576 / 3000 gives 349 rows; a row over 1
  // MiB still gets one row per strip, and a short page gets a single strip.
  const std::uint32_t rps = std::uint32_t(std::clamp<size_t>((size_t(1) << 20) / outRow, 1, ht));
  const std::string desc = MakeDescription(v);
  const Vector3d<float> r = v.res.GetRes();
  const bool claim = CalibrationToClaim(v.res) != Calibration::None;
  // Only binary images need a staging buffer, sized for one full strip.
  std::vector<unsigned char> packed(v.type == VT_BINARY ? size_t(rps) * outRow : 0);
  const auto* voxels = static_cast<const unsigned char*>(v.voxels);

  auto fail = [&](const std::string& what) { Fail(name, h.Reason(what)); };
  // The handle learns the stored bytes of every page before the first is written.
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
      // PAGENUMBER holds 16-bit values, so page index and count saturate at 65535.
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, std::uint16_t(std::min<size_t>(z, 0xffff)),
                   std::uint16_t(std::min<size_t>(v.size.z, 0xffff)));
    }
    if (claim) {
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(r.x));
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(r.y));
    }
    // Only the first page carries the calibration description.
    if (z == 0) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, desc.c_str());
    const unsigned char* slice = voxels + z * size_t(ht) * inRow;
    // This page's strips are written between PlaceStrips(true) and PlaceStrips(false), before its
    // directory.
    h.PlaceStrips(true);
    for (std::uint32_t y0 = 0, s = 0; y0 < ht; y0 += rps, ++s) {
      const std::uint32_t rows = std::min(rps, ht - y0);
      const unsigned char* src = slice + size_t(y0) * inRow;
      if (v.type == VT_BINARY) {
        // Bits are only ORed in, so the bits of the previous strip must be cleared first.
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
    // Writing the directory ends this page; the next slice's tags then go to a new one.
    if (!TIFFWriteDirectory(tif)) fail("cannot be written");
  }
  // Data still buffered is written on close, so its failure is reported like a write failure.
  if (!h.Close()) fail("cannot be written");
}

}  // namespace qub::detail
