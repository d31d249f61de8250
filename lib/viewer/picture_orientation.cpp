#include "viewer/picture_orientation.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pld {

using Pixel = qub::RGB_generic<unsigned char>;
static_assert(sizeof(Pixel) == 3, "view buffers must be packed 24-bit RGB for wxImage");

wxImage OrientedPicture(Buffer2d<Pixel>& buf, int view, const bool reversed[3]) {
  const int bw = buf.width, bh = buf.height;
  unsigned char* src = reinterpret_cast<unsigned char*>(buf.pixels);
  if (view != 2) {
    const bool flipH = reversed[0];
    const bool flipV = view == 0 ? reversed[1] : reversed[2];
    if (!flipH && !flipV) return wxImage(bw, bh, src, true);
    wxImage img(bw, bh, false);
    unsigned char* dst = img.GetData();
    const std::size_t rowBytes = static_cast<std::size_t>(bw) * 3;
    for (int r = 0; r < bh; ++r) {
      const unsigned char* in = src + static_cast<std::size_t>(flipV ? bh - 1 - r : r) * rowBytes;
      unsigned char* out = dst + static_cast<std::size_t>(r) * rowBytes;
      if (!flipH) {
        std::memcpy(out, in, rowBytes);
      } else {
        for (int c = 0; c < bw; ++c) std::memcpy(out + 3 * c, in + 3 * (bw - 1 - c), 3);
      }
    }
    return img;
  }
  // YZ: the picture is the buffer's transpose, z to the right and y downwards, each mirrored
  // by its flag.
  const int pw = bh, ph = bw;
  const bool flipZ = reversed[2], flipY = reversed[1];
  wxImage img(pw, ph, false);
  unsigned char* dst = img.GetData();
  const int kTile = 32;  // transposes in tiles that stay in the cache
  for (int r0 = 0; r0 < ph; r0 += kTile) {
    const int r1 = std::min(ph, r0 + kTile);
    for (int c0 = 0; c0 < pw; c0 += kTile) {
      const int c1 = std::min(pw, c0 + kTile);
      for (int r = r0; r < r1; ++r) {
        const int y = flipY ? ph - 1 - r : r;
        unsigned char* out = dst + (static_cast<std::size_t>(r) * pw + c0) * 3;
        for (int c = c0; c < c1; ++c, out += 3) {
          const int z = flipZ ? pw - 1 - c : c;
          std::memcpy(out, src + (static_cast<std::size_t>(z) * bw + y) * 3, 3);
        }
      }
    }
  }
  return img;
}

void MirrorForReversedAxis(wxBitmap pictures[3], const bool shown[3], int axis) {
  // Per axis: the views that mirror (XY, XZ, YZ) and whether left-right (else top-bottom).
  static const struct {
    bool mirror[3];
    bool horizontally[3];
  } kTable[3] = {{{true, true, false}, {true, true, false}},
                 {{true, false, true}, {false, false, false}},
                 {{false, true, true}, {false, false, true}}};
  if (axis < 0 || axis > 2) return;
  for (int v = 0; v < 3; ++v) {
    if (!kTable[axis].mirror[v] || !shown[v] || !pictures[v].IsOk()) continue;
    pictures[v] = wxBitmap(pictures[v].ConvertToImage().Mirror(kTable[axis].horizontally[v]), -1);
  }
}

}  // namespace pld
