#include "viewer/picture_orientation.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pld {

using Pixel = qub::RGB_generic<unsigned char>;
static_assert(sizeof(Pixel) == 3, "view buffers must be packed 24-bit RGB for wxImage");

namespace {

// The oriented picture of buf written to dst, whose rows are stride bytes apart.
void Orient(const Buffer2d<Pixel>& buf, int view, const bool reversed[3], unsigned char* dst, std::size_t stride) {
  const int bw = buf.width, bh = buf.height;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(buf.pixels);
  if (view != 2) {
    const bool flipH = reversed[0];
    const bool flipV = view == 0 ? reversed[1] : reversed[2];
    const std::size_t rowBytes = static_cast<std::size_t>(bw) * 3;
    for (int r = 0; r < bh; ++r) {
      const unsigned char* in = src + static_cast<std::size_t>(flipV ? bh - 1 - r : r) * rowBytes;
      unsigned char* out = dst + static_cast<std::size_t>(r) * stride;
      if (!flipH) {
        std::memcpy(out, in, rowBytes);
      } else {
        for (int c = 0; c < bw; ++c) std::memcpy(out + 3 * c, in + 3 * (bw - 1 - c), 3);
      }
    }
    return;
  }
  // YZ: the picture is the buffer's transpose, z to the right and y downwards, each mirrored
  // by its flag.
  const int pw = bh, ph = bw;
  const bool flipZ = reversed[2], flipY = reversed[1];
  const std::size_t srcRow = static_cast<std::size_t>(bw) * 3;
  const std::ptrdiff_t step = flipZ ? -static_cast<std::ptrdiff_t>(srcRow) : static_cast<std::ptrdiff_t>(srcRow);
  const unsigned char* srcEnd = src + srcRow * static_cast<std::size_t>(bh);
  const int kTile = 32;  // transposes in tiles that stay in the cache
  for (int r0 = 0; r0 < ph; r0 += kTile) {
    const int r1 = std::min(ph, r0 + kTile);
    for (int c0 = 0; c0 < pw; c0 += kTile) {
      const int c1 = std::min(pw, c0 + kTile);
      for (int r = r0; r < r1; ++r) {
        const int y = flipY ? ph - 1 - r : r;
        unsigned char* out = dst + static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c0) * 3;
        const unsigned char* in =
            src + static_cast<std::size_t>(flipZ ? pw - 1 - c0 : c0) * srcRow + static_cast<std::size_t>(y) * 3;
        // Four bytes a pixel: the fourth lands on the next pixel of the row, written right after;
        // the last one of the tile's row copies three.
        for (int c = c0; c < c1 - 1; ++c, out += 3, in += step) {
          if (in + 4 <= srcEnd) {
            std::uint32_t v;
            std::memcpy(&v, in, 4);
            std::memcpy(out, &v, 4);
          } else {
            std::memcpy(out, in, 3);
          }
        }
        std::memcpy(out, in, 3);
      }
    }
  }
}

}  // namespace

wxImage OrientedPicture(Buffer2d<Pixel>& buf, int view, const bool reversed[3]) {
  const int bw = buf.width, bh = buf.height;
  if (view != 2 && !reversed[0] && !(view == 0 ? reversed[1] : reversed[2]))
    return wxImage(bw, bh, reinterpret_cast<unsigned char*>(buf.pixels), true);
  const int pw = view == 2 ? bh : bw, ph = view == 2 ? bw : bh;
  wxImage img(pw, ph, false);
  Orient(buf, view, reversed, img.GetData(), static_cast<std::size_t>(pw) * 3);
  return img;
}

void PaintOrientedPicture(const Buffer2d<Pixel>& buf, int view, const bool reversed[3], wxBitmap& bitmap) {
  const int pw = view == 2 ? buf.height : buf.width, ph = view == 2 ? buf.width : buf.height;
  if (bitmap.IsOk() && bitmap.GetWidth() == pw && bitmap.GetHeight() == ph && !bitmap.GetMask()) {
    bitmap.UnShare();  // copies of the old picture keep it
    wxNativePixelData data(bitmap);
    if (data && data.GetWidth() == pw && data.GetHeight() == ph && data.GetRowStride() >= pw * 3) {
      Orient(buf, view, reversed, reinterpret_cast<unsigned char*>(data.GetPixels().m_ptr),
             static_cast<std::size_t>(data.GetRowStride()));
      return;
    }
  }
  bitmap = wxBitmap(OrientedPicture(const_cast<Buffer2d<Pixel>&>(buf), view, reversed), -1);
}

void MirrorForReversedAxis(wxBitmap& picture, int view, int axis) {
  // Per axis: the views that mirror (XY, XZ, YZ) and whether left-right (else top-bottom).
  static const struct {
    bool mirror[3];
    bool horizontally[3];
  } kTable[3] = {{{true, true, false}, {true, true, false}},
                 {{true, false, true}, {false, false, false}},
                 {{false, true, true}, {false, false, true}}};
  if (axis < 0 || axis > 2 || view < 0 || view > 2 || !kTable[axis].mirror[view] || !picture.IsOk()) return;
  picture = wxBitmap(picture.ConvertToImage().Mirror(kTable[axis].horizontally[view]), -1);
}

}  // namespace pld
