/*
 * Checks that an overlay buffer takes its width and height from the two axes of its window type's
 * plane, measured on layer 0, and that a copy keeps the window type, the layer count and the
 * voxels of later layers.
 */
#include "base/overlay_buffer.h"

#include <gtest/gtest.h>

namespace {

TEST(OverlayBuffer, PlaneSizesFollowTheWindowType) {
  struct Case {
    pld::pld_OverlayWindowType type;
    size_t width, height;
  };
  // Layers of 5 x 7 x 9 voxels: each type reads its plane's two axes.
  const Case cases[] = {
      {pld::pld_OW_LABELS, 5, 7},        {pld::pld_OW_XY_SLICE, 5, 7},      {pld::pld_OW_XZ_SLICE, 5, 9},
      {pld::pld_OW_YZ_SLICE, 7, 9},      {pld::pld_OW_XY_PROJECTION, 5, 7}, {pld::pld_OW_XZ_PROJECTION, 5, 9},
      {pld::pld_OW_YZ_PROJECTION, 7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    pld::pld_OverlayBuffer<unsigned short> buffer(c.type);
    EXPECT_EQ(buffer.GetLayersCount(), 0u);
    // Sizing layer 0 alone is enough for the plane size: an XZ slice then reports 5 wide and 9
    // high.
    buffer.GetLayer(0).MakeRoom(5, 7, 9);
    EXPECT_EQ(buffer.GetWidth(), c.width);
    EXPECT_EQ(buffer.GetHeight(), c.height);
    // Copies take both layers, the count and the type along.
    buffer.SetLayersCount(2);
    buffer.GetLayer(1).MakeRoom(1, 1, 1);
    buffer.GetLayer(1).SetVoxel(0, 0, 0, 40000);
    const pld::pld_OverlayBuffer<unsigned short> copy(buffer);
    EXPECT_EQ(copy.GetWindowType(), c.type);
    EXPECT_EQ(copy.GetLayersCount(), 2u);
    EXPECT_EQ(copy.GetWidth(), c.width);
    EXPECT_EQ(copy.GetLayer(1).GetVoxel(0, 0, 0), 40000);
  }
}

}  // namespace
