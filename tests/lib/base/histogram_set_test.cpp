/*
 * Checks that HistogramSet builds one histogram per channel of a qub image, with a bin layout
 * chosen by element type. Scalar images get one histogram, RGB images three and complex images
 * four. Channels 0, 2 and 3 of a complex set are checked here as real part, phase and amplitude.
 * Construction opens one busy message per channel and closes all of them before it returns. Also
 * covers the empty state, copies that do not share counts, and refusal of an int image whose value
 * span is too wide.
 */
#include "base/histogram_set.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>

#include <cmath>
#include <complex>

#include "busy_recorder.h"

namespace {

using pld::HistogramSet;
using RGB8 = qub::RGB_generic<unsigned char>;

// Builds an N x 1 x 1 image whose voxel at x = i is the i-th value, so each test can state its
// image inline.
template <class T>
qub::Image3d<T> Image(std::initializer_list<T> values) {
  qub::Image3d<T> image;
  image.MakeRoom(values.size(), 1, 1);
  size_t i = 0;
  for (const T& v : values) image.SetVoxel(i++, v);
  return image;
}

// An 8-bit image gets the full 256-bin layout. An int image gets one bin per value from its
// minimum to its maximum, so -3..4 gives 8 bins and 0 falls in bin 3. A float image gets 256 bins
// whose left centre is the smallest non-NaN value, and NaN voxels do not enter the sum.
TEST(HistogramSet, ScalarImagesCountIntoTheirLayouts) {
  pldtest::BusyRecorder busy;
  const HistogramSet<unsigned char> h8(Image<unsigned char>({100, 100, 100}));
  ASSERT_EQ(h8.Get().size(), 256u);
  EXPECT_EQ(h8.Get()[100], 3u);
  EXPECT_EQ(h8.Get().GetSum(), 3u);
  EXPECT_EQ(busy.shown, std::vector<std::string>{"Creating histogram..."});
  EXPECT_EQ(busy.open, 0);

  const HistogramSet<int> hi(Image<int>({-3, 4, 0, 0}));
  ASSERT_EQ(hi.Get().size(), 8u);
  EXPECT_EQ(hi.Get().GetLeftCenter(), -3);
  EXPECT_EQ(hi.Get()[3], 2u);

  const float nan = std::nanf("");
  const HistogramSet<float> hf(Image<float>({nan, 1.f, 3.f, nan}));
  ASSERT_EQ(hf.Get().size(), 256u);
  EXPECT_EQ(hf.Get().GetLeftCenter(), 1.f);
  EXPECT_EQ(hf.Get().GetSum(), 2u);
}

// Each RGB channel is counted on its own: red holds both 1s, green is split between 2 and 200, and
// blue holds both 3s. operator[] and Get(k) reach the same channel.
TEST(HistogramSet, RgbChannelsAreCountedSeparately) {
  pldtest::BusyRecorder busy;
  const HistogramSet<RGB8> set(Image<RGB8>({RGB8(1, 2, 3), RGB8(1, 200, 3)}));
  EXPECT_EQ(set[0][1], 2u);
  EXPECT_EQ(set[1][2], 1u);
  EXPECT_EQ(set[1][200], 1u);
  EXPECT_EQ(set.Get(2)[3], 2u);
  EXPECT_EQ(busy.shown, (std::vector<std::string>{"Creating histogram (red)...", "Creating histogram (green)...",
                                                  "Creating histogram (blue)..."}));
  EXPECT_EQ(busy.maxOpen, 3);  // the earlier messages stay until all three are done
  EXPECT_EQ(busy.open, 0);
}

// Without given ranges, each part's layout spans that part's own minimum and maximum: the real
// parts 3, -1 and 0 give centres from -1 to 3.
TEST(HistogramSet, ComplexPartsWithOwnOrGivenRanges) {
  using C = std::complex<float>;
  const qub::Image3d<C> image = Image<C>({C(3, 4), C(-1, 0), C(0, 2)});
  const HistogramSet<C> own(image);
  EXPECT_EQ(own[0].GetLeftCenter(), -1.f);
  EXPECT_EQ(own[0].GetRightCenter(), 3.f);
  EXPECT_EQ(own[3].GetRightCenter(), 5.f);  // amplitude of 3 + 4i
  // The largest phase comes from -1 + 0i and is atan2(0, -1), which is pi; it is compared with a
  // float tolerance.
  EXPECT_FLOAT_EQ(own[2].GetRightCenter(), std::atan2(0.f, -1.f));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(own[k].GetSum(), 3u) << k;

  // One minimum and maximum per channel, in channel order 0 to 3. The amplitude layout becomes
  // 0..10, so the amplitude 5 of 3 + 4i lands in the bin GetBinPos(5) names.
  const float mins[4] = {-10, -10, -4, 0}, maxs[4] = {10, 10, 4, 10};
  HistogramSet<C> given;
  given.CreateFromImage(image, mins, maxs);
  EXPECT_EQ(given[3].GetLeftCenter(), 0.f);
  EXPECT_EQ(given[3].GetRightCenter(), 10.f);
  EXPECT_EQ(given[3][given[3].GetBinPos(5.f)], 1u);
}

// Setting only channel 1 makes the set non-empty, so IsEmpty holds only while every channel is
// empty.
TEST(HistogramSet, CopiesAreDeepAndEmptinessNeedsEveryChannel) {
  HistogramSet<RGB8> set;
  EXPECT_TRUE(set.IsEmpty());
  pld::Histogram<unsigned char> h;
  h.Init(0, 255, 256);
  set.Set(1, h);
  EXPECT_FALSE(set.IsEmpty());

  HistogramSet<unsigned short> a;
  a.Init(0, 9, 10);
  a.Get()[4] = 8;
  HistogramSet<unsigned short> moved(std::move(a));
  EXPECT_EQ(a.Get()[4], 8u);  // the source keeps its histograms
  moved.Get()[4] = 1;
  EXPECT_EQ(a.Get()[4], 8u);
  HistogramSet<unsigned short> assigned;
  assigned = moved;
  moved.Get()[4] = 2;
  EXPECT_EQ(assigned.Get()[4], 1u);
}

// The int layout uses one bin per value, and -2e9..2e9 would need about 4e9 bins, so construction
// throws.
TEST(HistogramSet, IntImageWithTooManyValuesIsRefused) {
  EXPECT_THROW(HistogramSet<int>(Image<int>({-2000000000, 2000000000})), qub::InternalException);
}

}  // namespace
