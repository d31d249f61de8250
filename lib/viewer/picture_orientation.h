#pragma once
// How a view's colours become the picture its window shows: the XY and XZ buffers mirrored by
// the reversed axes, the YZ buffer (y along its width, z along its height) turned so that z runs
// to the right. Views are indexed 0 XY, 1 XZ, 2 YZ; reversed holds the x, y, z flags.
#include "base/buffer2d.h"

#include <qub/rgb.h>

class wxBitmap;
class wxImage;

namespace pld {

// The oriented picture in one pass; the same result as "XY/XZ: mirror left-right if the
// horizontal axis is reversed, then top-bottom if the vertical one is; YZ: rotate clockwise,
// mirror top-bottom if y is reversed, then left-right unless z is reversed". Without any mirror
// the image uses the buffer's pixels in place.
wxImage OrientedPicture(Buffer2d<qub::RGB_generic<unsigned char>>& buffer, int view, const bool reversed[3]);

// The same picture into bitmap: written over its pixels when it already is a picture of that
// size (a repainted view keeps its storage), else a new bitmap.
void PaintOrientedPicture(const Buffer2d<qub::RGB_generic<unsigned char>>& buffer, int view, const bool reversed[3],
                          wxBitmap& bitmap);

// Mirrors the picture of a view (0 XY, 1 XZ, 2 YZ) in place when an axis reversal turns it; any
// axis but 0, 1, 2 changes nothing.
void MirrorForReversedAxis(wxBitmap& picture, int view, int axis);

}  // namespace pld
