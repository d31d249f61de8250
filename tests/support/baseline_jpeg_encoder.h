#pragma once
// JPEG code streams for the format tests: baseline ones through libjpeg, as DICOM frames hold
// them (no JFIF marker), and any stream's frame header made to claim another size.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it uses size_t and FILE without including them

namespace jpegtest {

using Bytes = std::vector<unsigned char>;

// A baseline JPEG of the given samples; rgb without transform keeps R, G, B as coded components.
inline Bytes EncodeJpeg(const Bytes& pixels, unsigned width, unsigned height, int components, bool ycc) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  if (components == 3 && !ycc) jpeg_set_colorspace(&c, JCS_RGB);
  c.write_JFIF_header = FALSE;
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < height) {
    JSAMPROW row = const_cast<unsigned char*>(pixels.data()) + size_t(c.next_scanline) * width * unsigned(components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes b(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&c);
  return b;
}

// The stream with its frame header (the first SOF0 to SOF3, or JPEG-LS's SOF55: FF Cn, length,
// precision, height, width) claiming another size.
inline Bytes ClaimingSize(Bytes stream, unsigned width, unsigned height) {
  for (size_t i = 2; i + 8 < stream.size(); ++i)
    if (stream[i] == 0xff && ((stream[i + 1] >= 0xc0 && stream[i + 1] <= 0xc3) || stream[i + 1] == 0xf7)) {
      stream[i + 5] = static_cast<unsigned char>(height >> 8);
      stream[i + 6] = static_cast<unsigned char>(height);
      stream[i + 7] = static_cast<unsigned char>(width >> 8);
      stream[i + 8] = static_cast<unsigned char>(width);
      return stream;
    }
  std::abort();  // no frame header: the test's own stream is wrong
}

}  // namespace jpegtest
