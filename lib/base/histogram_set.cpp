/*
 * Builds the histograms of one image for each canvas voxel type: one for scalars, one per red,
 * green and blue channel for RGB, and four for complex voxels (real, imaginary, phase, amplitude).
 * CreateFromImage chooses each histogram's range and bin count from the voxel type, calls Init,
 * then counts the voxels through AddImage; the RGB path counts directly instead. RGB channels and
 * complex parts are copied block by block into a scratch vector, so CountValues always receives a
 * contiguous array.
 */
#include "base/histogram_set.h"
#include "base/canvas_types.h"

#include <qub/exceptions.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/busy_message.h"

namespace pld {

namespace {

// Channels and parts are gathered into a small contiguous block and counted from there.
constexpr size_t kBlock = 16384;

template <class U>
void CountChannel(Histogram<U>& h, const qub::RGB_generic<U>* p, size_t n, int channel) {
  // The scratch vector is sized min(n, kBlock), so small images do not allocate all 16384 entries.
  // With n = 0 the vector is empty and the loop never runs.
  std::vector<U> block(std::min(n, kBlock));
  for (size_t done = 0; done < n;) {
    // Example: n = 40000 gives blocks of 16384, 16384 and 7232 voxels.
    const size_t m = std::min(kBlock, n - done);
    const qub::RGB_generic<U>* src = p + done;
    for (size_t i = 0; i < m; ++i) block[i] = src[i].GetComponent(channel);
    h.CountValues(block.data(), m);
    done += m;
  }
}

// Parts 0 to 2 select real, imaginary and phase; any other value falls through to amplitude.
float Part(const std::complex<float>& v, int part) {
  switch (part) {
    case 0:
      return v.real();
    case 1:
      return v.imag();
    case 2:
      return ComplexPhase(v);
    default:
      return ComplexAmplitude(v);
  }
}

void CountPart(Histogram<float>& h, const std::complex<float>* p, size_t n, int part) {
  std::vector<float> block(std::min(n, kBlock));
  for (size_t done = 0; done < n;) {
    const size_t m = std::min(kBlock, n - done);
    const std::complex<float>* src = p + done;
    for (size_t i = 0; i < m; ++i) block[i] = Part(src[i], part);
    h.CountValues(block.data(), m);
    done += m;
  }
}

// Extremes ignoring NaN; false when no voxel has a value.
template <class U, class Get>
bool FindRange(size_t n, Get get, U& lo, U& hi) {
  // If n is 0 or every value is NaN, lo and hi are never written and keep the caller's initial
  // values.
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const U v = get(i);
    if constexpr (std::is_floating_point_v<U>) {
      if (std::isnan(v)) continue;
    }
    if (!any) {
      lo = hi = v;
      any = true;
    } else {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  return any;
}

}  // namespace

template <class T>
void HistogramSet<T>::AddImage(const qub::Image3d<T>& image) {
  const T* p = image.GetFirstVoxelAddr();
  const size_t n = image.GetNumVoxels();
  // A null voxel address counts nothing, and the histograms keep whatever Init gave them.
  if (!p) return;
  if constexpr (kCount == 1) {
    m_hists[0].CountValues(p, n);
  } else if constexpr (kCount == 3) {
    for (int c = 0; c < 3; ++c) CountChannel(m_hists[size_t(c)], p, n, c);
  } else {
    for (int k = 0; k < 4; ++k) CountPart(m_hists[size_t(k)], p, n, k);
  }
}

template <class T>
void HistogramSet<T>::CreateFromImage(const qub::Image3d<T>& image) {
  const T* p = image.GetFirstVoxelAddr();
  const size_t n = image.GetNumVoxels();
  // Unsigned 8- and 16-bit images get one bin per representable value; for example, unsigned char
  // gives 256 bins over [0, 255].
  if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
    BusyMessage busy("Creating histogram...");
    m_hists[0].Init(0, std::numeric_limits<T>::max(), size_t(std::numeric_limits<T>::max()) + 1);
    AddImage(image);
  } else if constexpr (std::is_same_v<T, int>) {
    BusyMessage busy("Creating histogram...");
    int lo = 0, hi = 0;
    // The result is ignored: an empty image leaves lo = hi = 0, which yields a single bin.
    FindRange<int>(
        n, [p](size_t i) { return p[i]; }, lo, hi);
    // The subtraction is done in 64 bits so that the full int range cannot overflow. Example: lo =
    // -5 and hi = 10 give 16 bins.
    const std::int64_t bins = std::int64_t(hi) - std::int64_t(lo) + 1;
    if (bins > (std::int64_t(1) << 24))
      throw qub::InternalException("Histogram: an int image spanning " + std::to_string(bins) +
                                   " values needs more than 16777216 bins");
    m_hists[0].Init(lo, hi, size_t(bins));
    AddImage(image);
  } else if constexpr (std::is_same_v<T, float>) {
    BusyMessage busy("Creating histogram...");
    float lo = 0, hi = 0;
    FindRange<float>(
        n, [p](size_t i) { return p[i]; }, lo, hi);
    m_hists[0].Init(lo, hi, 256);
    AddImage(image);
  } else if constexpr (kCount == 3) {
    using U = Component;
    static const char* const kMessages[] = {"Creating histogram (red)...", "Creating histogram (green)...",
                                            "Creating histogram (blue)..."};
    std::unique_ptr<BusyMessage> shown[3];  // each stays until all three channels are counted
    for (int c = 0; c < 3; ++c) {
      shown[c] = std::make_unique<BusyMessage>(kMessages[c]);
      m_hists[size_t(c)].Init(0, std::numeric_limits<U>::max(), size_t(std::numeric_limits<U>::max()) + 1);
      // This branch counts each channel directly instead of calling AddImage. A null p leaves the
      // channels initialised but empty.
      if (p) CountChannel(m_hists[size_t(c)], p, n, c);
    }
  } else {
    BusyMessage busy("Creating histogram...");
    float mins[4] = {0, 0, 0, 0}, maxs[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
      FindRange<float>(
          n, [p, k](size_t i) { return Part(p[i], k); }, mins[k], maxs[k]);
    // Each part's extremes are found separately, so each of the four histograms spans its own
    // range.
    CreateComplex(image, mins, maxs);
  }
}

template <class T>
void HistogramSet<T>::CreateComplex(const qub::Image3d<std::complex<float>>& image, const float* mins,
                                    const float* maxs) {
  // CreateComplex is compiled for every instantiation, but only the complex one does any work.
  if constexpr (std::is_same_v<T, std::complex<float>>) {
    BusyMessage busy("Creating histogram...");
    for (int k = 0; k < 4; ++k) m_hists[size_t(k)].Init(mins[k], maxs[k], 256);
    AddImage(image);
  } else {
    (void)image, (void)mins, (void)maxs;
  }
}

// One explicit instantiation per canvas type, matching the extern template declarations in the
// header.
#define PLD_INSTANTIATE_HISTOGRAM_SET(T) template class HistogramSet<T>;
PLD_FOR_EACH_CANVAS_TYPE(PLD_INSTANTIATE_HISTOGRAM_SET)
#undef PLD_INSTANTIATE_HISTOGRAM_SET

}  // namespace pld
