#pragma once
// Window icons and titles of a viewer: thumbnails of the mapped XY picture and the file name
// of the time point on view.
#include "base/buffer2d.h"

#include <qub/rgb.h>

#include <wx/icon.h>
#include <wx/string.h>

namespace pld {

// A width x height thumbnail of picture (unmirrored XY view buffer) as the XY window shows
// it: mirrored by the reversed axes, aspect ratio kept, centred. The margins beside the
// picture are transparent; black pixels inside it stay opaque. False (icon untouched) for an
// empty picture or target.
bool MakeViewIcon(wxIcon& icon, int width, int height, const Buffer2d<qub::RGB_generic<unsigned char>>& picture,
                  bool reverseX, bool reverseY);

// The picture's box inside a width x height thumbnail, placed as the resampling constructor of
// Buffer2d places it: [left, right) x [top, bottom).
struct ThumbnailBox {
  int left, top, right, bottom;
};
ThumbnailBox ComputeThumbnailBox(int width, int height, int sourceWidth, int sourceHeight);

// The full name (with extension, without directory) of path.
wxString TitleFromFileName(const wxString& path);

}  // namespace pld
