/*
 * Unit tests of hyx::Image4d<unsigned short> held in memory, covering geometry defaults, index
 * arithmetic, inside and border tests, consistency codes, copies, crops, MakeRoom, DisposeData and
 * CopyFromVOI. Frames are filled through Fill with Value(i, k) = 1000 k + i, so every voxel tells
 * its frame and in-frame index apart, and expected extremes can be worked out by hand. Several
 * tests reach the frame list through GetVoxelData to push, pop or replace frames, which is how an
 * inconsistent image is built. Such tests put the list back before the image is destroyed.
 */
#include "model/pld_image4d.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using model_test::ExpectInternal;
using model_test::Fill;
using model_test::Frame;
using model_test::kOffset;
using model_test::kRes;
using Img = hyx::Image4d<unsigned short>;
using Box = hyx::Image4d<unsigned short>::CropBox;
// Used to set an offset that compares unequal even to itself.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Voxel value that tells frame and position apart.
unsigned short Value(size_t i, size_t k) { return static_cast<unsigned short>(1000 * k + i); }

void FillSample(Img& img, size_t x, size_t y, size_t z, size_t t) { Fill<unsigned short>(img, x, y, z, t, Value); }

// A default image is empty, with zero size and time step and no frames. Its cached maximum starts
// at the smallest normal float, FLT_MIN.
TEST(Image4d, NewImage) {
  hyx::Image4d<float> img;
  EXPECT_EQ(img.GetSize(), qub::Vector3d<size_t>(0, 0, 0));
  EXPECT_EQ(img.GetNumFrames(), 0u);
  EXPECT_EQ(img.GetTimeStep(), 0.f);
  EXPECT_TRUE(img.GetVoxelData().empty());
  EXPECT_TRUE(img.IsEmpty());
  EXPECT_FALSE(img.Include(0, 0, 0));
  EXPECT_EQ(img.GetCachedMaxValue(), 1.1754944e-38f);
  EXPECT_EQ(img.TestConsistency(), 0);

  const qub::Resolution r(qub::Vector3d<float>(3.f, 3.f, 1.f));
  // The offset pointer is null while resolution and time step are given. The offset then falls
  // back to zero and the resolution counts as defined.
  hyx::Image4d<float> withRes(nullptr, &r, 2.5f);
  EXPECT_EQ(withRes.GetResolution().GetRes(), r.GetRes());
  EXPECT_TRUE(withRes.GetResolution().IsDefined());
  EXPECT_EQ(withRes.GetOffset(), qub::Vector3d<float>(0, 0, 0));
  EXPECT_EQ(withRes.GetTimeStep(), 2.5f);
}

TEST(Image4d, IndexArithmeticAndInsideTest) {
  Img img;
  FillSample(img, 10, 8, 5, 3);
  // Index x + y X + z X Y: 3 + 2 * 10 + 1 * 80 = 103. GetFramePos and GetInFrameCoords undo it.
  // The frame holds 10 * 8 * 5 = 400 voxels, and each slice 80.
  EXPECT_EQ(img.GetInFrameIndex(3, 2, 1), 103u);
  EXPECT_EQ(img.GetFramePos(103), qub::Vector3d<size_t>(3, 2, 1));
  EXPECT_EQ(img.GetInFrameCoords(103), qub::Vector3d<int>(3, 2, 1));
  EXPECT_EQ(img.GetFrameSize(), 400u);
  EXPECT_EQ(img.GetSliceSize(), 80u);

  struct Case {
    int x, y, z, t;  // t < -10: the three-argument form
    bool inside;
  };
  // There are three frames, so t = 3 and t = -1 fall outside. The other outside cases each break
  // one axis by one step past 0..9, 0..7 or 0..4.
  const Case cases[] = {
      {9, 7, 4, 2, true},     {9, 7, 4, 3, false},   {0, 0, 0, -1, false},  {10, 0, 0, -99, false},
      {-1, 0, 0, -99, false}, {0, 8, 0, -99, false}, {0, 0, 5, -99, false}, {9, 7, 4, -99, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z << "," << c.t);
    if (c.t < -10)
      EXPECT_EQ(img.Include(c.x, c.y, c.z), c.inside);
    else
      EXPECT_EQ(img.Include(qub::Vector3d<int>(c.x, c.y, c.z), c.t), c.inside);
  }
}

TEST(Image4d, VoxelAccessForwardsToTheFrames) {
  Img img;
  FillSample(img, 4, 3, 2, 2);
  // The four-argument read returns what Fill stored at that frame's in-frame index.
  EXPECT_EQ(img.GetVoxel(1, 2, 1, 1), Value(img.GetInFrameIndex(1, 2, 1), 1));
  img.SetVoxel(qub::Vector3d<size_t>(3, 0, 1), 0, 77);
  EXPECT_EQ(img.GetImage(0)->GetVoxel(3, 0, 1), 77);
  const Img& cimg = img;
  // The const and non-const address getters agree, and an in-frame index is an offset from the
  // frame's first voxel.
  EXPECT_EQ(cimg.GetVoxelAddr(3, 0, 1, 0), img.GetVoxelAddr(3, 0, 1, 0));
  EXPECT_EQ(cimg.GetVoxelAddr(13, 1), img.GetFirstVoxelAddr(1) + 13);
  EXPECT_EQ(&cimg.GetVoxelData(1)[0], cimg.GetFirstVoxelAddr(1));
}

// Border on an axis means the first or last position of an extent greater than 1. On a 1 x 8 x 5 x
// 3 image, x never counts as border, y = 0 and z = 4 do, and time 2 is the last of three frames.
TEST(Image4d, BorderTests) {
  Img thin;
  FillSample(thin, 1, 8, 5, 3);
  EXPECT_FALSE(thin.OnBorder(0, 3, 2, 1));  // x has extent 1
  EXPECT_TRUE(thin.OnBorder(0, 0, 2, 1));
  EXPECT_TRUE(thin.OnBorder(0, 3, 4, 1));
  EXPECT_TRUE(thin.OnBorder(qub::Vector3d<size_t>(0, 3, 2), 2));
  // OnFrameBorder ignores time, so (0, 3, 2) is inside the frame.
  EXPECT_FALSE(thin.OnFrameBorder(0, 3, 2));
  // z = 9 lies beyond the extent of 5, and such a voxel is not on the border.
  EXPECT_FALSE(thin.OnBorder(0, 3, 9, 1));  // beyond the extent is no border

  Img one;
  FillSample(one, 4, 4, 4, 1);
  // With one frame, frame 0 counts as the sequence border. OnBorder still finds no border on that
  // time axis, and x = 3 of 4 is on the frame border.
  EXPECT_TRUE(one.OnSequenceBorder(0));
  EXPECT_FALSE(one.OnBorder(1, 1, 1, 0));  // a one-frame time axis has no border
  EXPECT_TRUE(one.OnFrameBorder(qub::Vector3d<size_t>(3, 1, 1)));
}

// TestConsistency returns 0 when consistent, 2 for a frame of another size, 3 for another offset
// and 4 for another resolution. The cases pin down which code wins when two faults exist.
TEST(Image4d, ConsistencyCodes) {
  struct Case {
    const char* what;
    void (*breakIt)(Img&);
    int code;
  };
  const Case cases[] = {
      {"consistent", [](Img&) {}, 0},
      {"frame 1 size", [](Img& i) { i.GetImage(1)->MakeRoom(2, 2, 2); }, 2},
      {"frame 2 offset", [](Img& i) { i.GetImage(2)->SetOffset(qub::Vector3d<float>(0, 0, 1)); }, 3},
      {"frame 0 resolution", [](Img& i) { i.GetImage(0)->SetResolution(qub::Vector3d<float>(1, 1, 1)); }, 4},
      {"resolution of frame 0 before size of frame 1",
       [](Img& i) {
         // Frame 0's resolution fault is reported, not frame 1's size fault. The frames are
         // checked in order, and the first faulty frame decides the code.
         i.GetImage(0)->SetResolution(qub::Vector3d<float>(1, 1, 1));
         i.GetImage(1)->MakeRoom(1, 1, 1);
       },
       4},
      {"NaN offset in image and frame", [](Img& i) { i.SetOffset(qub::Vector3d<float>(kNaN, 0, 0)); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Img img;
    FillSample(img, 3, 3, 2, 3);
    c.breakIt(img);
    EXPECT_EQ(img.TestConsistency(), c.code);
  }

  Img img;
  FillSample(img, 3, 3, 2, 3);
  // The unique_ptr owns the popped frame while it is out of the list, so it is freed even if a
  // check fails.
  std::unique_ptr<Img::Frame> taken(img.GetVoxelData().back());
  img.GetVoxelData().pop_back();
  // Removing a frame while the names remain gives code 1. Pushing it back restores consistency.
  EXPECT_EQ(img.TestConsistency(), 1);
  img.GetVoxelData().push_back(taken.release());
  // Renaming frame 0 keeps three names, so consistency holds.
  img.SetImageName(0, "names stay three");
  EXPECT_EQ(img.TestConsistency(), 0);
}

// Resolution and offset set on the image reach every frame, and the image stays consistent.
TEST(Image4d, GeometrySettersReachEveryFrame) {
  Img img;
  FillSample(img, 3, 3, 2, 3);
  const qub::Resolution r(qub::Vector3d<float>(0.25f, 0.5f, 8.f));
  img.SetResolution(r);
  img.SetOffset(qub::Vector3d<float>(7, 8, 9));
  img.SetTimeStep(4.f);
  EXPECT_EQ(img.TestConsistency(), 0);
  for (size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(img.GetImage(t)->GetResolution().GetRes(), r.GetRes());
    EXPECT_EQ(img.GetImage(t)->GetOffset(), qub::Vector3d<float>(7, 8, 9));
  }
}

// DestroyData drops all frames but keeps the image's offset and resolution.
TEST(Image4d, DestroyDataKeepsGeometry) {
  Img img;
  FillSample(img, 3, 3, 2, 3);
  img.DestroyData();
  EXPECT_EQ(img.GetNumFrames(), 0u);
  EXPECT_TRUE(img.IsEmpty());
  EXPECT_EQ(img.GetOffset(), kOffset);
  EXPECT_EQ(img.GetResolution().GetRes(), kRes.GetRes());
  EXPECT_EQ(img.TestConsistency(), 0);
}

// The copy holds new frames with the source's geometry, names and time step. It recomputes its
// extremes instead of copying them.
TEST(Image4d, CopyDuplicatesFramesAndRecomputesExtremes) {
  auto src = std::make_unique<Img>();
  FillSample(*src, 6, 5, 4, 3);
  src->SetTimeStep(0.75f);
  src->SetImageName(1, "b.tif");
  // SetVoxel does not update the source's cached extremes, so only a recomputation in the copy can
  // report 60000.
  src->SetVoxel(0, 0, 0, 2, 60000);  // the source's cached record is now stale
  Img copy(*src);
  EXPECT_EQ(copy.GetSize(), src->GetSize());
  EXPECT_EQ(copy.GetOffset(), src->GetOffset());
  EXPECT_EQ(copy.GetResolution().GetRes(), src->GetResolution().GetRes());
  EXPECT_EQ(copy.GetTimeStep(), 0.75f);
  EXPECT_EQ(copy.GetImageName(1), "b.tif");
  EXPECT_NE(copy.GetFirstVoxelAddr(0), src->GetFirstVoxelAddr(0));
  EXPECT_EQ(copy.GetVoxel(17, 1), src->GetVoxel(17, 1));
  EXPECT_EQ(copy.GetCachedMaxValue(), 60000);
  EXPECT_EQ(copy.GetCachedMinValue(), 0);
  // Destroying the source leaves the copy's voxels intact, so no frame memory is shared.
  src.reset();
  EXPECT_EQ(copy.GetVoxel(17, 1), Value(17, 1));
}

TEST(Image4d, CopyWithABoxCropsEveryFrame) {
  Img src;
  FillSample(src, 10, 8, 5, 2);
  // Box at (3, 2, 1) of size 4 x 4 x 2 inside 10 x 8 x 5. The crop's offset moves by the box
  // offset converted to micrometres.
  const Box box(qub::Vector3d<int>(3, 2, 1), qub::Vector3d<size_t>(4, 4, 2));
  Img crop(src, &box);
  EXPECT_EQ(crop.GetSize(), qub::Vector3d<size_t>(4, 4, 2));
  EXPECT_EQ(crop.GetOffset(), kOffset + qub::PixelsToMicrons(box.offset, kRes));
  EXPECT_EQ(crop.TestConsistency(), 0);
  EXPECT_EQ(crop.GetVoxel(0, 0, 0, 1), src.GetVoxel(3, 2, 1, 1));
  // The minimum is the box origin in frame 0: 3 + 20 + 80 = 103. The maximum is the far corner (6,
  // 5, 2) in frame 1: 1000 + 6 + 50 + 160 = 1216.
  EXPECT_EQ(crop.GetCachedMinValue(), src.GetVoxel(3, 2, 1, 0));
  EXPECT_EQ(crop.GetCachedMaxValue(), src.GetVoxel(6, 5, 2, 1));
}

TEST(Image4d, CopyOfAnInconsistentSourceIsRefused) {
  Img src;
  FillSample(src, 2, 2, 2, 2);
  // An extra frame without a matching name makes the source inconsistent. It is deleted and popped
  // by hand after the check.
  src.GetVoxelData().push_back(new Img::Frame(*src.GetImage(0)));
  ExpectInternal([&] { Img copy(src); }, "Image4d, copy constructor: Source image is not consistent!");
  delete src.GetVoxelData().back();
  src.GetVoxelData().pop_back();
}

TEST(Image4d, AssignmentIsDeep) {
  Img a;
  FillSample(a, 2, 2, 1, 1);
  {
    Img b;
    FillSample(b, 3, 3, 3, 2);
    b.SetImageName(1, "second");
    // b goes out of scope right after the assignment, so a must hold its own copies of b's frames
    // and names.
    a = b;
  }
  EXPECT_EQ(a.GetNumFrames(), 2u);
  EXPECT_EQ(a.GetImageName(1), "second");
  EXPECT_EQ(a.GetVoxel(26, 1), Value(26, 1));
  // 1026 is Value(26, 1), the last voxel of the last frame and the largest value in b.
  EXPECT_EQ(a.GetCachedMaxValue(), Value(26, 1));
  Img& self = a;
  // Self-assignment through a reference leaves the voxels and consistency unchanged.
  a = self;
  EXPECT_EQ(a.GetVoxel(26, 1), Value(26, 1));
  EXPECT_EQ(a.TestConsistency(), 0);
}

// For each before/after frame count, MakeRoom keeps the existing frame objects up to the new count
// and resizes them all. It resets every name and gives new frames the image's offset.
TEST(Image4d, MakeRoomReusesFramesAndRenamesThem) {
  struct Case {
    size_t before, after;
  };
  for (const Case c : {Case{5, 3}, Case{0, 3}, Case{2, 4}, Case{4, 0}}) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
    Img img;
    FillSample(img, 3, 3, 2, c.before);
    const std::vector<Img::Frame*> old = img.GetVoxelData();
    img.MakeRoom(16, 16, 4, c.after);
    EXPECT_EQ(img.GetNumFrames(), c.after);
    EXPECT_EQ(img.GetSize(), qub::Vector3d<size_t>(16, 16, 4));
    EXPECT_EQ(img.TestConsistency(), 0);
    for (size_t t = 0; t < c.after; ++t) {
      EXPECT_EQ(img.GetImageName(t), "no file specified");
      if (t < old.size()) {
        EXPECT_EQ(img.GetImage(t), old[t]);
      }
      EXPECT_EQ(img.GetImage(t)->GetOffset(), kOffset);
    }
  }
  // An image never given geometry hands zero offset and zero resolution to its new frames.
  Img fresh;
  fresh.MakeRoom(16, 16, 4, 3);
  EXPECT_EQ(fresh.GetImage(2)->GetOffset(), qub::Vector3d<float>(0, 0, 0));
  EXPECT_EQ(fresh.GetImage(2)->GetResolution().GetRes(), qub::Vector3d<float>(0, 0, 0));
}

// DisposeData keeps the three frame entries but empties each one, and resets their names.
TEST(Image4d, DisposeDataKeepsTheFrameList) {
  Img img;
  FillSample(img, 3, 3, 2, 3);
  img.DisposeData();
  EXPECT_EQ(img.GetNumFrames(), 3u);
  EXPECT_EQ(img.GetSize(), qub::Vector3d<size_t>(0, 0, 0));
  EXPECT_EQ(img.GetImage(1)->GetNumVoxels(), 0u);
  EXPECT_EQ(img.GetImageName(2), "no file specified");
}

// CopyFromVOI takes the source's frame count and names and reuses its own frame objects where it
// has them. A zero-frame source leaves the cached extremes untouched.
TEST(Image4d, CopyFromVOIFrameCounts) {
  const Box box(qub::Vector3d<int>(1, 1, 0), qub::Vector3d<size_t>(2, 3, 2));
  struct Case {
    size_t own, source;
  };
  for (const Case c : {Case{2, 5}, Case{5, 2}, Case{3, 3}, Case{2, 0}}) {
    SCOPED_TRACE(testing::Message() << c.own << " frames from " << c.source);
    Img img;
    Fill<unsigned short>(img, 4, 4, 4, c.own, [](size_t, size_t) { return 9; });
    Img src;
    FillSample(src, 5, 5, 3, c.source);
    for (size_t t = 0; t < c.source; ++t) src.SetImageName(t, wxString::Format("s%d", int(t)));
    const std::vector<Img::Frame*> old = img.GetVoxelData();
    img.CopyFromVOI(src, box);
    EXPECT_EQ(img.GetNumFrames(), c.source);
    EXPECT_EQ(img.TestConsistency(), 0);
    EXPECT_EQ(img.GetSize(), box.size);
    for (size_t t = 0; t < c.source; ++t) {
      EXPECT_EQ(img.GetImageName(t), wxString::Format("s%d", int(t)));
      EXPECT_EQ(img.GetVoxel(0, 0, 0, t), src.GetVoxel(1, 1, 0, t));
      if (t < old.size()) {
        EXPECT_EQ(img.GetImage(t), old[t]);
      }
    }
    if (c.source > 0) {
      // The minimum is the box origin (1, 1, 0) in frame 0: 1 + 5 = 6. The maximum is (2, 3, 1) in
      // the last frame: 1000 (source - 1) + 2 + 15 + 25.
      EXPECT_EQ(img.GetCachedMinValue(), src.GetVoxel(1, 1, 0, 0));
      EXPECT_EQ(img.GetCachedMaxValue(), src.GetVoxel(2, 3, 1, c.source - 1));
    } else {
      EXPECT_EQ(img.GetCachedMaxValue(), 9);  // untouched
    }
  }
}

TEST(Image4d, CopyFromVOIOfAnInconsistentSourceChangesNothing) {
  Img img;
  FillSample(img, 3, 3, 1, 2);
  Img src;
  FillSample(src, 4, 4, 1, 3);
  src.SetImageName(0, "kept");
  // A null frame pointer without a name makes the source inconsistent. It is popped again before
  // the checks on the destination.
  src.GetVoxelData().push_back(nullptr);
  ExpectInternal([&] { img.CopyFromVOI(src, Box(qub::Vector3d<int>(0, 0, 0), qub::Vector3d<size_t>(1, 1, 1))); },
                 "Image4d, copy from VOI: Source image is not consistent!");
  src.GetVoxelData().pop_back();
  // The refused call left the destination's frame count, size and voxels as they were.
  EXPECT_EQ(img.GetNumFrames(), 2u);
  EXPECT_EQ(img.GetSize(), qub::Vector3d<size_t>(3, 3, 1));
  EXPECT_EQ(img.GetVoxel(8, 1), Value(8, 1));
}

// Cropping an image from itself crops each frame in place and never reads a freed frame.
TEST(Image4d, CopyFromVOIOfItself) {
  Img img;
  FillSample(img, 6, 5, 3, 3);
  img.SetImageName(2, "third");
  const Box box(qub::Vector3d<int>(2, 1, 1), qub::Vector3d<size_t>(3, 2, 2));
  // before is a deep copy taken to compare against, since img is cropped in place.
  const Img before(img);
  img.CopyFromVOI(img, box);
  EXPECT_EQ(img.GetNumFrames(), 3u);
  EXPECT_EQ(img.TestConsistency(), 0);
  EXPECT_EQ(img.GetSize(), box.size);
  EXPECT_EQ(img.GetOffset(), kOffset + qub::PixelsToMicrons(box.offset, kRes));
  EXPECT_EQ(img.GetImageName(2), "third");
  for (size_t t = 0; t < 3; ++t)
    for (size_t z = 0; z < 2; ++z)
      for (size_t y = 0; y < 2; ++y)
        for (size_t x = 0; x < 3; ++x) EXPECT_EQ(img.GetVoxel(x, y, z, t), before.GetVoxel(x + 2, y + 1, z + 1, t));
  // The maximum is before's (4, 2, 2) in frame 2: 2000 + 4 + 12 + 60 = 2076.
  EXPECT_EQ(img.GetCachedMaxValue(), before.GetVoxel(4, 2, 2, 2));
}

}  // namespace
