#include "base/buffer2d.h"

#include <climits>
#include <cstddef>
#include <new>
#include <vector>

namespace pld {

template <class T>
T* Buffer2d<T>::Allocate(int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  // The pixel count has to fit in an int, as every index computation assumes.
  if (static_cast<long long>(w) * h > INT_MAX) throw std::bad_alloc();
  return new T[static_cast<std::size_t>(w) * static_cast<std::size_t>(h)];
}

template <class T>
Buffer2d<T>::Buffer2d(int w, int h) : width(w < 0 ? 0 : w), height(h < 0 ? 0 : h), pixels(Allocate(w, h)) {}

namespace {

// Source index of every drawn target position along one axis. A source at least as long as
// the drawn run takes the first sample of each integer step, centred in the source; a shorter
// source (step 0) is sampled at the nearest pixel instead of repeating one column.
std::vector<int> SourceIndices(int sourceLen, int drawnLen, bool reverse) {
  std::vector<int> idx(static_cast<std::size_t>(drawnLen));
  const int step = sourceLen / drawnLen;
  if (step > 0) {
    const int margin = (sourceLen - step * drawnLen) / 2;
    for (int i = 0; i < drawnLen; ++i) {
      const int s = margin + i * step;
      idx[i] = reverse ? sourceLen - 1 - s : s;
    }
  } else {
    for (int i = 0; i < drawnLen; ++i) {
      const int s = static_cast<int>((2LL * i + 1) * sourceLen / (2LL * drawnLen));
      idx[i] = reverse ? sourceLen - 1 - s : s;
    }
  }
  return idx;
}

}  // namespace

template <class T>
Buffer2d<T>::Buffer2d(const Buffer2d& source, int w, int h, bool reverseX, bool reverseY, bool keepAspect)
    : width(w < 0 ? 0 : w), height(h < 0 ? 0 : h), pixels(Allocate(w, h)) {
  if (!pixels) return;
  const T black{};
  for (long i = 0, n = static_cast<long>(w) * h; i < n; ++i) pixels[i] = black;

  const int sw = source.pixels ? source.width : 0;
  const int sh = source.pixels ? source.height : 0;
  if (sw <= 0 || sh <= 0) return;

  int dw = w, dh = h;
  if (keepAspect) {
    if (sw > sh)
      dh = static_cast<int>(static_cast<float>(h) / (static_cast<float>(sw) / static_cast<float>(sh)));
    else
      dw = static_cast<int>(static_cast<float>(w) / (static_cast<float>(sh) / static_cast<float>(sw)));
  }
  if (dw <= 0 || dh <= 0) return;

  const std::vector<int> cols = SourceIndices(sw, dw, reverseX);
  const std::vector<int> rows = SourceIndices(sh, dh, reverseY);
  const int px = (w - dw + 1) / 2;
  const int py = (h - dh + 1) / 2;
  for (int j = 0; j < dh; ++j) {
    const T* src = source.pixels + static_cast<long>(rows[j]) * sw;
    T* dst = pixels + static_cast<long>(py + j) * w + px;
    for (int i = 0; i < dw; ++i) dst[i] = src[cols[i]];
  }
}

template <class T>
Buffer2d<T>::~Buffer2d() {
  delete[] pixels;
}

template <class T>
void Buffer2d<T>::Resize(int w, int h) {
  delete[] pixels;
  pixels = nullptr;
  width = 0;
  height = 0;
  pixels = Allocate(w, h);
  width = w < 0 ? 0 : w;
  height = h < 0 ? 0 : h;
}

template class Buffer2d<qub::RGB_generic<unsigned char>>;

}  // namespace pld
