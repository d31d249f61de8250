#include "viewer/icons.h"

#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/image.h>

#include <algorithm>
#include <cstring>

namespace pld {

ThumbnailBox ComputeThumbnailBox(int width, int height, int sourceWidth, int sourceHeight) {
  int w = width, h = height;
  // Single precision and truncation, exactly as the resampling constructor sizes its picture.
  if (sourceWidth > sourceHeight)
    h = static_cast<int>(static_cast<float>(height) /
                         (static_cast<float>(sourceWidth) / static_cast<float>(sourceHeight)));
  else
    w = static_cast<int>(static_cast<float>(width) /
                         (static_cast<float>(sourceHeight) / static_cast<float>(sourceWidth)));
  ThumbnailBox box;
  box.left = (width - w + 1) / 2;
  box.top = (height - h + 1) / 2;
  box.right = box.left + w;
  box.bottom = box.top + h;
  return box;
}

bool MakeViewIcon(wxIcon& icon, int width, int height, const Buffer2d<qub::RGB_generic<unsigned char>>& picture,
                  bool reverseX, bool reverseY) {
  if (picture.IsEmpty() || width <= 0 || height <= 0) return false;
  const Buffer2d<qub::RGB_generic<unsigned char>> thumb(picture, width, height, reverseX, reverseY, true);
  static_assert(sizeof(qub::RGB_generic<unsigned char>) == 3, "packed RGB expected");
  wxImage thumbImage(width, height, false);
  std::memcpy(thumbImage.GetData(), thumb.pixels, static_cast<std::size_t>(width) * height * 3);

  // Transparency as an alpha channel, not a mask: the toolkit keeps every pixbuf it makes
  // from a masked bitmap set as a window icon, which leaked at each step of playback.
  // The alpha follows the picture's box, not its colours: black inside the picture stays.
  thumbImage.SetAlpha();
  unsigned char* alpha = thumbImage.GetAlpha();
  std::memset(alpha, 0, static_cast<std::size_t>(width) * height);
  const ThumbnailBox box = ComputeThumbnailBox(width, height, picture.width, picture.height);
  const int left = std::max(box.left, 0), right = std::min(box.right, width);
  for (int y = std::max(box.top, 0); y < std::min(box.bottom, height); ++y)
    if (right > left) std::memset(alpha + static_cast<std::size_t>(y) * width + left, 255, right - left);
  icon.CopyFromBitmap(wxBitmap(thumbImage, 32));
  return true;
}

wxString TitleFromFileName(const wxString& path) { return wxFileName(path).GetFullName(); }

}  // namespace pld
