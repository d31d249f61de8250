#pragma once
// A plain raster of pixels, row-major; the viewer hands colours around in it.
#include "model/export.h"
#include <qub/rgb.h>

namespace pld {

template <class T>
class PLD_EXPORT Buffer2d {
 public:
  Buffer2d(int w, int h);
  // A w x h nearest-neighbour copy of source, optionally mirrored; with keepAspect the
  // picture keeps the source's aspect ratio and is centred between black margins.
  Buffer2d(const Buffer2d& source, int w, int h, bool reverseX, bool reverseY, bool keepAspect);
  ~Buffer2d();

  Buffer2d(const Buffer2d&) = delete;
  Buffer2d& operator=(const Buffer2d&) = delete;

  // Always reallocates; the old contents are lost. Throws std::bad_alloc and then leaves
  // the buffer empty.
  void Resize(int w, int h);

  T& At(int x, int y) { return pixels[static_cast<long>(y) * width + x]; }
  const T& At(int x, int y) const { return pixels[static_cast<long>(y) * width + x]; }
  bool IsEmpty() const { return width <= 0 || height <= 0 || pixels == nullptr; }

  int width = 0;
  int height = 0;
  T* pixels = nullptr;  // width * height, pixel (x, y) at y * width + x; owned

 private:
  static T* Allocate(int w, int h);
};

extern template class Buffer2d<qub::RGB_generic<unsigned char>>;

}  // namespace pld
