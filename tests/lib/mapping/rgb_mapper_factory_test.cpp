/*
 * Checks that pld_CreateMapperForType builds an RGB mapping module for 8- and 16-bit RGB images.
 * Each channel gets a histogram with one bin per value of the type, counted over every voxel of
 * every time point. A busy message is shown while the histograms are built, and every busy
 * indicator is closed again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mapping/mapper_factory.h"
#include "mapping_test_support.h"

namespace {

using RGB8 = qub::RGB_generic<unsigned char>;
using RGB16 = qub::RGB_generic<unsigned short>;

// Builds an image one line high and one slice deep, with one time point per inner vector. Every
// inner vector must be as long as the first one. UpdateMinMaxValues is called so that the image's
// value range is current when the factory reads it.
template <class V>
hyx::Image4d<V> Row(const std::vector<std::vector<V>>& timePoints) {
  hyx::Image4d<V> image;
  image.MakeRoom(timePoints[0].size(), 1, 1, timePoints.size());
  for (size_t t = 0; t < timePoints.size(); ++t)
    for (size_t i = 0; i < timePoints[t].size(); ++i) image.SetVoxel(i, 0, 0, t, timePoints[t][i]);
  image.UpdateMinMaxValues();
  return image;
}

TEST(RGBMapperFactory, CountsEachChannelOverAllTimePoints) {
  pldtest::BusyRecorder busy;
  // Constant images are fine for RGB.
  std::unique_ptr<pld::pld_MappingModule<RGB8>> m(pld::pld_CreateMapperForType<RGB8>(
      nullptr, Row<RGB8>({{{1, 2, 3}, {1, 9, 3}}, {{1, 2, 200}, {1, 2, 3}}, {{1, 2, 3}, {1, 2, 3}}})));
  const auto& set = m->GetHistograms();
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(set[c].size(), 256u);
    // The centres span the whole type (0..255) even though the data only reach 200.
    EXPECT_EQ(set[c].GetLeftCenter(), 0);
    EXPECT_EQ(set[c].GetRightCenter(), 255);
    EXPECT_EQ(set[c].GetSum(), 6u);
  }
  EXPECT_EQ(set[0][1], 6u);
  EXPECT_EQ(set[1][2], 5u);
  EXPECT_EQ(set[1][9], 1u);
  EXPECT_EQ(set[2][200], 1u);
  ASSERT_FALSE(busy.shown.empty());
  EXPECT_EQ(busy.shown.front(), "Creating histogram...");
  // Zero open busy indicators means every indicator that was shown has been closed again.
  EXPECT_EQ(busy.open, 0);
  auto* rgb = dynamic_cast<pld::pld_RGBMappingModule<unsigned char>*>(m.get());
  ASSERT_NE(rgb, nullptr);
  // The range maximum is the top of the type, not the largest value in the data.
  EXPECT_EQ(rgb->GetRangeMax(), RGB8(255, 255, 255));

  std::unique_ptr<pld::pld_MappingModule<RGB16>> m16(
      pld::pld_CreateMapperForType<RGB16>(nullptr, Row<RGB16>({{{4095, 0, 65535}}})));
  const auto& set16 = m16->GetHistograms();
  for (int c = 0; c < 3; ++c) EXPECT_EQ(set16[c].size(), 65536u);
  EXPECT_EQ(set16[0][4095], 1u);
  EXPECT_EQ(set16[2][65535], 1u);
  EXPECT_NE(dynamic_cast<pld::pld_RGBMappingModule<unsigned short>*>(m16.get()), nullptr);
}

}  // namespace
