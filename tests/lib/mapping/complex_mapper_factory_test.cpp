/*
 * Tests pld_CreateMapperForType on tiny complex images. Parts that hold one value across every
 * voxel are switched off, each with a logged message. A complex module is built from histograms of
 * the remaining parts, and the busy indicator is closed afterwards. When every part is constant,
 * the factory refuses with an InternalException after logging each part.
 */
#include <gtest/gtest.h>
#include <qub/exceptions.h>

#include <memory>
#include <string>
#include <vector>

#include "mapping/mapper_factory.h"
#include "mapping_test_support.h"

namespace {

using C = std::complex<float>;

// Each inner vector is one time point laid along x, with y and z of extent 1; the x extent is
// taken from the first time point. UpdateMinMaxValues runs before the image is handed to the
// factory.
hyx::Image4d<C> Sequence(const std::vector<std::vector<C>>& timePoints) {
  hyx::Image4d<C> image;
  image.MakeRoom(timePoints[0].size(), 1, 1, timePoints.size());
  for (size_t t = 0; t < timePoints.size(); ++t)
    for (size_t i = 0; i < timePoints[t].size(); ++i) image.SetVoxel(i, 0, 0, t, timePoints[t][i]);
  image.UpdateMinMaxValues();
  return image;
}

TEST(ComplexMapperFactory, ConstantPartsAreSwitchedOff) {
  pldtest::ReportRecorder reports;
  pldtest::BusyRecorder busy;
  // Imaginary parts all 0 while the real parts vary (two time points); the phase still varies.
  std::unique_ptr<pld::pld_MappingModule<C>> m(
      pld::pld_CreateMapperForType<C>(nullptr, Sequence({{{-1.f, 0.f}, {2.f, 0.f}}, {{3.f, 0.f}, {2.f, 0.f}}})));
  // Only the imaginary part is constant, so exactly one message is logged.
  EXPECT_TRUE(reports.Has(pld::Severity::Message, "Disabling constant imaginary part. (value=0.000000)"));
  EXPECT_EQ(reports.records.size(), 1u);
  auto* complexModule = dynamic_cast<pld::pld_ComplexMappingModule<float>*>(m.get());
  ASSERT_NE(complexModule, nullptr);
  // The four parts are in the order real, imaginary, phase, amplitude; only imaginary is off.
  const bool expected[4] = {true, false, true, true};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(complexModule->IsPartAvailable(k), expected[k]) << k;
  const auto& set = m->GetHistograms();
  ASSERT_EQ(set[0].size(), 256u);
  // The real values -1, 2, 3 and 2 place the end bin centres at -1 and 3. Each part's histogram
  // counts all 4 voxels, with one voxel in each end bin.
  EXPECT_EQ(set[0].GetLeftCenter(), -1.f);
  EXPECT_EQ(set[0].GetRightCenter(), 3.f);
  EXPECT_EQ(set[3].GetRightCenter(), 3.f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(set[k].GetSum(), 4u) << k;
  EXPECT_EQ(set[0][0], 1u);
  EXPECT_EQ(set[0][255], 1u);
  // A count of 0 open means every busy indicator shown during creation was closed.
  EXPECT_EQ(busy.open, 0);
  EXPECT_EQ(busy.shown.front(), "Creating histogram...");

  // Through the second entry point, the same result.
  std::unique_ptr<pld::pld_MappingModule<C>> direct(
      pld::pld_CreateMapperForType<float>(nullptr, Sequence({{{-1.f, 0.f}, {2.f, 0.f}}})));
  EXPECT_NE(dynamic_cast<pld::pld_ComplexMappingModule<float>*>(direct.get()), nullptr);
}

TEST(ComplexMapperFactory, AllPartsConstantIsRefused) {
  pldtest::BusyRecorder busy;
  pldtest::ReportRecorder reports;
  try {
    // The image is 0 + 2i everywhere, so real, imaginary, phase (pi/2) and amplitude are all
    // constant.
    delete pld::pld_CreateMapperForType<C>(nullptr, Sequence({{{0.f, 2.f}, {0.f, 2.f}}}));
    ADD_FAILURE() << "no exception";
  } catch (const qub::InternalException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Consistency check failed. Complex images with both parts, phase and amplitude constant are not "
              "supported! (real value=0.000000, imaginary value=2.000000, phase value=1.570796, amplitude "
              "value=2.000000)");
  }
  // One report is logged per constant part before the throw.
  EXPECT_EQ(reports.records.size(), 4u);  // each constant part was logged first
  EXPECT_EQ(busy.open, 0);
}

}  // namespace
