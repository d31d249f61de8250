/*
 * Helpers the save tests use to read back and compare pictures. Errors picks error-level texts
 * from the recording log. ReadPicture loads a saved RGB file into a wxImage. Block and AllWhite
 * look at rectangles. SamePixels reports the first differing pixel.
 */
#include <gtest/gtest.h>

#include "save_test_support.h"

#include <cstring>

namespace pldtest {

// Keeps the records' order.
std::vector<std::string> RecordingLog::Errors() const {
  std::vector<std::string> out;
  for (const Record& r : records)
    if (r.level == wxLOG_Error) out.push_back(r.text);
  return out;
}

wxImage ReadPicture(const std::string& path) {
  RgbFrame frame(path.c_str(), nullptr, false);
  const int w = static_cast<int>(frame.GetSizeX()), h = static_cast<int>(frame.GetSizeY());
  wxImage image(w, h, false);
  // Copies w*h*3 bytes, taking RgbFrame's voxels as packed RGB triplets row by row, as wxImage
  // stores them.
  std::memcpy(image.GetData(), frame.GetFirstVoxelAddr(), static_cast<std::size_t>(w) * h * 3);
  return image;
}

wxImage Block(const wxImage& picture, int x, int y, int w, int h) {
  // Clipped to the picture: a 20 x 20 block at (10, 10) of a 17 x 13 picture gives 7 x 3. A block
  // entirely outside gives an invalid wxImage.
  const wxRect r = wxRect(x, y, w, h).Intersect(wxRect(picture.GetSize()));
  return r.IsEmpty() ? wxImage() : picture.GetSubImage(r);
}

bool AllWhite(const wxImage& picture, int x, int y, int w, int h) {
  // A rectangle reaching outside the picture is false, not clipped. A zero width or height inside
  // it is true.
  if (x < 0 || y < 0 || x + w > picture.GetWidth() || y + h > picture.GetHeight()) return false;
  for (int r = y; r < y + h; ++r)
    for (int c = x; c < x + w; ++c)
      if (picture.GetRed(c, r) != 255 || picture.GetGreen(c, r) != 255 || picture.GetBlue(c, r) != 255) return false;
  return true;
}

::testing::AssertionResult SamePixels(const wxImage& a, const wxImage& b) {
  // Sizes are compared first so the pixel loop never reads outside b.
  if (a.GetSize() != b.GetSize())
    return ::testing::AssertionFailure() << "sizes " << a.GetWidth() << " x " << a.GetHeight() << " and "
                                         << b.GetWidth() << " x " << b.GetHeight();
  // Scans row by row and reports the first pixel that differs.
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
          a.GetBlue(x, y) != b.GetBlue(x, y))
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << "): " << int(a.GetRed(x, y)) << "," << int(a.GetGreen(x, y)) << ","
               << int(a.GetBlue(x, y)) << " vs " << int(b.GetRed(x, y)) << "," << int(b.GetGreen(x, y)) << ","
               << int(b.GetBlue(x, y));
  return ::testing::AssertionSuccess();
}

}  // namespace pldtest
