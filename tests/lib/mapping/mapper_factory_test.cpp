/*
 * Tests the factory that builds a mapping module from a 4D image. It counts every voxel of all
 * time points into a histogram whose range follows the voxel type, and it refuses images it cannot
 * map with an exception. A busy message is shown while it works and is closed however the call
 * ends. A helper builds single-row images with a chosen number of time points.
 */
#include "mapping/mapper_factory.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>

#include <memory>
#include <string>
#include <vector>

#include "mapping_test_support.h"

namespace {

// A 4D image of t time points, each a row of the given values (time point k adds k * step).
template <class T>
hyx::Image4d<T> Sequence(const std::vector<T>& values, size_t t = 1, T step = T()) {
  hyx::Image4d<T> image;
  // The values form one row of one slice, repeated for t time points.
  image.MakeRoom(values.size(), 1, 1, t);
  for (size_t k = 0; k < t; ++k)
    for (size_t i = 0; i < values.size(); ++i) image.SetVoxel(i, 0, 0, k, T(values[i] + T(k) * step));
  // The factory reads the stored extremes, so they are updated after all voxels are set.
  image.UpdateMinMaxValues();
  return image;
}

template <class T>
const pld::Histogram<T>& HistogramOf(const pld::pld_MappingModule<T>& m) {
  return m.GetHistograms().Get();
}

TEST(MapperFactory, EightBitImagesAlwaysGetTheWholeRange) {
  pldtest::BusyRecorder busy;
  std::unique_ptr<pld::pld_MappingModule<unsigned char>> m(
      pld::pld_CreateMapperForType<unsigned char>(nullptr, Sequence<unsigned char>({100, 100, 100})));
  const auto& h = HistogramOf(*m);
  ASSERT_EQ(h.size(), 256u);
  EXPECT_EQ(h.GetLeftCenter(), 0);
  EXPECT_EQ(h.GetRightCenter(), 255);
  EXPECT_EQ(h[100], 3u);
  EXPECT_EQ(h.GetSum(), 3u);
  ASSERT_FALSE(busy.shown.empty());
  EXPECT_EQ(busy.shown.front(), "Creating histogram...");
  EXPECT_EQ(busy.open, 0);
  EXPECT_NE(dynamic_cast<pld::pld_GrayMappingModule<unsigned char>*>(m.get()), nullptr);
}

TEST(MapperFactory, CountsAreSummedOverTimePoints) {
  std::unique_ptr<pld::pld_MappingModule<unsigned short>> m(
      pld::pld_CreateMapperForType<unsigned short>(nullptr, Sequence<unsigned short>({1, 2, 60000}, 3, 1)));
  const auto& h = HistogramOf(*m);
  ASSERT_EQ(h.size(), 65536u);
  EXPECT_EQ(h[1], 1u);
  EXPECT_EQ(h[2], 2u);
  EXPECT_EQ(h[3], 2u);
  EXPECT_EQ(h[4], 1u);
  EXPECT_EQ(h[60001], 1u);
  EXPECT_EQ(h.GetSum(), 9u);
}

TEST(MapperFactory, IntAndFloatImagesUseTheirExtremes) {
  std::unique_ptr<pld::pld_MappingModule<int>> mi(
      pld::pld_CreateMapperForType<int>(nullptr, Sequence<int>({-3, 4, 0, 0})));
  const auto& hi = HistogramOf(*mi);
  ASSERT_EQ(hi.size(), 8u);
  // From -3 to 4 an int image gets one bin per integer, 8 in all.
  for (int v = -3; v <= 4; ++v) EXPECT_EQ(hi.GetBinCenter(size_t(v + 3)), v);
  EXPECT_EQ(hi[3], 2u);

  std::unique_ptr<pld::pld_MappingModule<float>> mf(
      pld::pld_CreateMapperForType<float>(nullptr, Sequence<float>({-1.5f, 0.f, 2.5f}, 2, 1.f)));
  const auto& hf = HistogramOf(*mf);
  ASSERT_EQ(hf.size(), 256u);
  EXPECT_EQ(hf.GetLeftCenter(), -1.5f);
  EXPECT_EQ(hf.GetRightCenter(), 3.5f);
  EXPECT_EQ(hf.GetSum(), 6u);
}

TEST(MapperFactory, RefusesImagesItCannotMap) {
  struct Case {
    const char* what;
    std::function<void()> create;
    const char* message;
  };
  const Case cases[] = {
      {"constant float",
       [] {
         delete pld::pld_CreateMapperForType<float>(nullptr, Sequence<float>({2.5f, 2.5f}));
       },
       "Consistency check failed. Constant images are not supported! (Value=2.500000)"},
      {"constant int",
       [] {
         delete pld::pld_CreateMapperForType<int>(nullptr, Sequence<int>({-7, -7}));
       },
       "Consistency check failed. Constant images are not supported! (Value=-7)"},
      {"int range beyond 2^24",
       [] {
         // A span of about 4 * 10^9 exceeds 2^24 and is refused.
         delete pld::pld_CreateMapperForType<int>(nullptr, Sequence<int>({-2000000000, 2000000000}));
       },
       nullptr},
      {"float of only NaN",
       [] {
         delete pld::pld_CreateMapperForType<float>(nullptr, Sequence<float>({std::nanf(""), std::nanf("")}));
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pldtest::BusyRecorder busy;
    try {
      c.create();
      ADD_FAILURE() << "no exception";
    } catch (const qub::InternalException& e) {
      if (c.message) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
    EXPECT_EQ(busy.open, 0);  // the busy message is closed when the exception leaves
  }
  // A constant 8-bit image is fine.
  delete pld::pld_CreateMapperForType<unsigned char>(nullptr, Sequence<unsigned char>({9, 9}));
}

TEST(MapperFactory, GrayModuleFromGivenHistograms) {
  pld::HistogramSet<int> set;
  set.Init(-5, 5, 11);
  // This factory takes the histograms directly and spans their range.
  std::unique_ptr<pld::pld_GrayMappingModule<int>> m(pld::pld_CreateGrayMapperForType<int>(nullptr, set));
  EXPECT_EQ(m->GetRangeMin(), -5);
  EXPECT_EQ(m->GetRangeMax(), 5);
}

}  // namespace
