#include "viewer/icons.h"

#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/image.h>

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

bool MakeViewIcon(wxIcon& icon, int width, int height,
                  const Buffer2d<qub::RGB_generic<unsigned char>>& picture, bool reverseX,
                  bool reverseY) {
  if (picture.IsEmpty() || width <= 0 || height <= 0) return false;
  const Buffer2d<qub::RGB_generic<unsigned char>> thumb(picture, width, height, reverseX, reverseY,
                                                        true);
  static_assert(sizeof(qub::RGB_generic<unsigned char>) == 3, "packed RGB expected");
  wxImage thumbImage(width, height, false);
  std::memcpy(thumbImage.GetData(), thumb.pixels, static_cast<std::size_t>(width) * height * 3);
  wxBitmap bitmap(thumbImage, -1);

  // The mask follows the picture's box, not its colours: black inside the picture stays.
  const ThumbnailBox box = ComputeThumbnailBox(width, height, picture.width, picture.height);
  wxImage maskImage(width, height, true);  // black = transparent
  unsigned char* m = maskImage.GetData();
  for (int y = box.top; y < box.bottom; ++y)
    if (y >= 0 && y < height)
      for (int x = box.left; x < box.right; ++x)
        if (x >= 0 && x < width) std::memset(m + (static_cast<std::size_t>(y) * width + x) * 3, 255, 3);
  bitmap.SetMask(new wxMask(wxBitmap(maskImage, -1), wxColour(0, 0, 0, 255)));
  icon.CopyFromBitmap(bitmap);
  return true;
}

wxString TitleFromFileName(const wxString& path) { return wxFileName(path).GetFullName(); }

}  // namespace pld
