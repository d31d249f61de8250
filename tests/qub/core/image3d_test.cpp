#include <qub/image3d.h>

#include "voxel_storage.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using qub::Image3d;
using qub::Vector3d;
using Box = qub::VOI<qub::T_pair<int, size_t>>;

Image3d<unsigned short> Ramp(size_t x, size_t y, size_t z) {
  const Vector3d<float> off(1.5f, -2.25f, 0.001f);
  const qub::Resolution res(Vector3d<float>(2.5f, 2.5f, 0.3f));
  Image3d<unsigned short> im(&off, &res);
  im.MakeRoom(x, y, z);
  std::iota(im.begin(), im.end(), static_cast<unsigned short>(1));
  im.SetDescription({{"k", "v"}});
  return im;
}

static_assert(std::is_nothrow_move_constructible_v<Image3d<float>>);
static_assert(std::is_nothrow_move_assignable_v<Image3d<float>>);
static_assert(std::has_virtual_destructor_v<Image3d<int>>);

TEST(Image3d, EmptyImageHasNoAddresses) {
  Image3d<float> im;
  EXPECT_EQ(im.GetNumVoxels(), 0u);
  EXPECT_EQ(im.GetFirstVoxelAddr(), nullptr);
  EXPECT_EQ(im.begin(), nullptr);
  EXPECT_EQ(im.end(), nullptr);
  EXPECT_FALSE(im.GetResolution().IsDefined());
}

TEST(Image3d, LayoutIsXFastestThenYThenZ) {
  auto im = Ramp(4, 3, 2);
  EXPECT_EQ(im.GetVoxel(1, 2, 1), 1 + (3 * 1 + 2) * 4 + 1);
  EXPECT_EQ(im.GetVoxelAddr(3, 0, 1), im.GetFirstVoxelAddr() + 15);
  const auto p = im.GetPos(23);
  EXPECT_EQ(p, Vector3d<size_t>(3, 2, 1));
}

TEST(Image3d, MakeRoomKeepsContentsOnlyWhenTheCountIsUnchanged) {
  auto im = Ramp(4, 3, 2);
  const unsigned short* before = im.GetFirstVoxelAddr();
  im.MakeRoom(2, 6, 2);  // same 24 voxels: storage and values kept
  EXPECT_EQ(im.GetFirstVoxelAddr(), before);
  EXPECT_EQ(im.GetVoxel(23), 24);
  EXPECT_EQ(im.GetSize(), Vector3d<size_t>(2, 6, 2));
  im.MakeRoom(5, 5, 1);  // another count: new storage, values left to the caller
  ASSERT_EQ(im.end() - im.begin(), 25);
  std::fill(im.begin(), im.end(), static_cast<unsigned short>(7));
  EXPECT_EQ(im.GetVoxelData().sum(), 7 * 25);
  EXPECT_EQ(im.GetOffset(), Vector3d<float>(1.5f, -2.25f, 0.001f));
  EXPECT_EQ(im.GetDescription().at("k"), "v");
  const size_t big = std::numeric_limits<size_t>::max() / 2;
  EXPECT_THROW(im.MakeRoom(big, big, 3), qub::InternalException);
  EXPECT_EQ(im.GetNumVoxels(), 25u);  // unchanged by the refused call
}

TEST(Image3d, DisposeDataKeepsGeometry) {
  auto im = Ramp(4, 3, 2);
  im.DisposeData();
  EXPECT_EQ(im.GetSize(), Vector3d<size_t>(0, 0, 0));
  EXPECT_EQ(im.GetFirstVoxelAddr(), nullptr);
  EXPECT_EQ(im.GetResolution().GetRes(), Vector3d<float>(2.5f, 2.5f, 0.3f));
  EXPECT_EQ(im.GetDescription().size(), 1u);
}

TEST(Image3d, CopiesAreDeepAndMovesLeaveSourceEmpty) {
  auto a = Ramp(4, 3, 2);
  Image3d<unsigned short> b(a);
  b.SetVoxel(0, 999);
  EXPECT_EQ(a.GetVoxel(0), 1);
  Image3d<unsigned short> c;
  c = a;  // assignment into an image of another size
  EXPECT_EQ(c.GetSize(), a.GetSize());
  EXPECT_EQ(c.GetVoxel(23), 24);
  const Image3d<unsigned short>& same = c;
  c = same;  // self-assignment keeps the image
  EXPECT_EQ(c.GetVoxel(23), 24);
  Image3d<unsigned short> d(std::move(c));
  EXPECT_EQ(d.GetVoxel(23), 24);
  EXPECT_EQ(c.GetNumVoxels(), 0u);
  d = Ramp(1, 1, 1);
  EXPECT_EQ(d.GetNumVoxels(), 1u);
}

// Box offsets may be negative and reach beyond the source; sizes are kept exactly.
TEST(Image3d, CroppingCopyTable) {
  const auto src = Ramp(4, 3, 2);
  struct Case {
    Box box;
    size_t probeIndex;
    unsigned short expected;
  };
  const Case cases[] = {
      {Box({0, 0, 0}, {4, 3, 2}), 23, 24},                                        // whole image
      {Box({1, 1, 1}, {2, 2, 1}), 0, 18},                                         // inside: first voxel is src (1,1,1)
      {Box({-1, 0, 0}, {2, 1, 1}), 0, 0},                                         // left of src: zero
      {Box({-1, 0, 0}, {2, 1, 1}), 1, 1},                                         // ...then src (0,0,0)
      {Box({3, 2, 1}, {3, 3, 3}), 0, 24},                                         // far corner, rest outside
      {Box({3, 2, 1}, {3, 3, 3}), 26, 0},  {Box({10, 10, 10}, {2, 2, 2}), 7, 0},  // entirely outside
      {Box({0, 0, -5}, {4, 3, 1}), 0, 0},
  };
  for (const Case& c : cases) {
    Image3d<unsigned short> crop(src, &c.box);
    ASSERT_EQ(crop.GetSize(), c.box.size);
    EXPECT_EQ(crop.GetVoxel(c.probeIndex), c.expected)
        << c.box.offset.x << "," << c.box.offset.y << "," << c.box.offset.z;
    const Vector3d<float> off = src.GetOffset() + qub::PixelsToMicrons(c.box.offset, src.GetResolution());
    EXPECT_EQ(crop.GetOffset(), off);
    EXPECT_EQ(crop.GetResolution().GetRes(), src.GetResolution().GetRes());
    EXPECT_EQ(crop.GetDescription(), src.GetDescription());
  }
}

TEST(Image3d, CopyFromVoiUsesFillAndWorksOnItself) {
  auto im = Ramp(4, 3, 2);
  im.CopyFromVOI(im, Box({2, 1, 1}, {3, 1, 1}), false, 7);
  ASSERT_EQ(im.GetNumVoxels(), 3u);
  EXPECT_EQ(im.GetVoxel(0), 19);
  EXPECT_EQ(im.GetVoxel(1), 20);
  EXPECT_EQ(im.GetVoxel(2), 7);
  EXPECT_EQ(im.GetDescription().at("k"), "v");

  // Reuses the target's storage when the count matches.
  const auto src = Ramp(4, 3, 2);
  Image3d<unsigned short> dst;
  dst.MakeRoom(2, 2, 1);
  const unsigned short* storage = dst.GetFirstVoxelAddr();
  dst.CopyFromVOI(src, Box({0, 0, 0}, {1, 2, 2}), false, 0);
  EXPECT_EQ(dst.GetFirstVoxelAddr(), storage);
  EXPECT_EQ(dst.GetVoxel(3), 17);
  EXPECT_THROW(dst.CopyFromVOI(src, Box({0, 0, 0}, {1, 1, 1}), true, 0), qub::InternalException);
}

TEST(Image3d, CropOfImageWithoutResolutionKeepsFiniteOffset) {
  Image3d<unsigned char> im;
  im.MakeRoom(3, 3, 3);
  const Box box({0, 0, 0}, {2, 2, 2});
  Image3d<unsigned char> crop(im, &box);
  EXPECT_EQ(crop.GetOffset(), Vector3d<float>(0, 0, 0));
}

TEST(Image3d, OnBorderSkipsAxesOfExtentOne) {
  Image3d<bool> plane;
  plane.MakeRoom(3, 3, 1);
  EXPECT_FALSE(plane.OnBorder(4));  // centre of a 2D plane
  EXPECT_TRUE(plane.OnBorder(3));
  Image3d<bool> vol;
  vol.MakeRoom(3, 3, 3);
  EXPECT_FALSE(vol.OnBorder(13));
  EXPECT_TRUE(vol.OnBorder(4));  // z == 0
}

TEST(Image3d, MisuseOfReadArgumentsIsAnInternalException) {
  Image3d<float> im;
  EXPECT_THROW(im.ReadImage("x.tif", nullptr, true), qub::InternalException);
  EXPECT_THROW(im.ReadImage("x.tif", nullptr, false, 2), qub::InternalException);
}

}  // namespace

namespace {

// The line of /proc/self/smaps that starts with field ("VmFlags:", "Rss:") for the mapping
// that holds p; empty when not found.
std::string SmapsLineAt(const void* p, const char* field) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> lo >> dash >> hi && dash == '-' && line.find(' ') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      inside = lo <= at && at < hi;
      continue;
    }
    if (inside && line.rfind(field, 0) == 0) return line;
  }
  return {};
}
std::string VmFlagsAt(const void* p) { return SmapsLineAt(p, "VmFlags:"); }
// Bytes of [from, to) in memory; both ends on page boundaries.
size_t ResidentBytes(const unsigned char* from, const unsigned char* to) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in(size_t(to - from) / page);
  if (mincore(const_cast<unsigned char*>(from), size_t(to - from), in.data()) != 0) return size_t(-1);
  return size_t(std::count_if(in.begin(), in.end(), [](unsigned char b) { return b & 1; })) * page;
}
// A size field of the mapping that holds p, in bytes.
long long SmapsBytesAt(const void* p, const char* field) {
  const std::string line = SmapsLineAt(p, field);
  return line.empty() ? -1 : std::atoll(line.c_str() + std::strlen(field)) * 1024;
}

}  // namespace

TEST(Image3d, FreshStorageBehavesAsAnyVoxelArray) {
  // Storage comes from the allocator unfilled; everything else about the array is as usual.
  Image3d<qub::RGB_generic<unsigned short>> rgb;
  rgb.MakeRoom(3, 2, 1);
  std::fill(rgb.begin(), rgb.end(), qub::RGB_generic<unsigned short>(1, 2, 3));
  Image3d<qub::RGB_generic<unsigned short>> copy(rgb);
  EXPECT_NE(copy.GetFirstVoxelAddr(), rgb.GetFirstVoxelAddr());
  EXPECT_EQ(copy.GetVoxel(5), qub::RGB_generic<unsigned short>(1, 2, 3));
  copy.GetVoxelData().resize(2);  // the array's own reallocation frees what it was given
  EXPECT_EQ(copy.GetVoxelData().size(), 2u);

  Image3d<float> f;
  f.MakeRoom(4, 1, 1);
  f.GetVoxelData() = 1.5f;
  EXPECT_EQ(f.GetVoxelData().sum(), 6.f);
  f.MakeRoom(0, 0, 0);
  EXPECT_EQ(f.GetFirstVoxelAddr(), nullptr);
}

TEST(Image3d, LargeStorageIsAdvisedForHugePages) {
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
  size_t huge = 0;
  if (!(thp >> huge) || huge == 0) GTEST_SKIP() << "no transparent huge pages on this kernel";
  Image3d<unsigned char> im;
  im.MakeRoom(huge, 4, 1);  // four huge pages: at least three whole ones inside
  const unsigned char* middle = im.GetFirstVoxelAddr() + 2 * huge;
  EXPECT_NE(VmFlagsAt(middle).find(" hg"), std::string::npos) << VmFlagsAt(middle);

  Image3d<unsigned char> small;
  small.MakeRoom(64, 64, 1);  // a small block is left alone
  EXPECT_EQ(VmFlagsAt(small.GetFirstVoxelAddr()).find(" hg"), std::string::npos);
}

TEST(Image3d, HugePagesAreTakenOnlyWhereWritingStarts) {
  const size_t huge = qub::detail::HugePageSize();
  if (!huge) GTEST_SKIP() << "no transparent huge pages on this kernel";
  // A block of four huge pages on a huge page boundary, laid out as the allocator hands it over:
  // its header written before any advice, so that the first huge page holds one small page.
  const size_t bytes = 4 * huge;
  void* map = mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(map) + huge - 1) & ~(huge - 1));
  base[0] = 1;
  // Whether this kernel makes a touched huge page whole on request at all.
  unsigned char* probe = base + bytes - huge;
  probe[0] = 1;
  const bool collapses = madvise(probe, huge, 25 /* MADV_COLLAPSE */) == 0;
  if (!collapses) std::cout << "[ SKIPPED  ] collapsing: this kernel does not make huge pages on request\n";
  ASSERT_EQ(munmap(probe, huge), 0);  // the block is three huge pages from here on
  const size_t block = bytes - huge - 32;
  unsigned char* voxels = base + 32;

  qub::detail::AdviseHugePages(voxels, block);
  EXPECT_NE(VmFlagsAt(voxels).find(" hg"), std::string::npos);
  // Past the header's huge page, which the kernel's background scan may make whole at any time
  // now that the advice is there: nothing in memory.
  const unsigned char* rest = base + huge;
  const unsigned char* end = base + bytes - huge;
  EXPECT_EQ(ResidentBytes(rest, end), 0u) << "advice alone touched the block";
  qub::detail::StartWriting(voxels + huge);  // a region nothing has written yet: untouched
  EXPECT_EQ(ResidentBytes(rest, end), 0u);
  qub::detail::StartWriting(voxels);  // the header's huge page becomes one
  if (collapses) {
    EXPECT_EQ(SmapsBytesAt(voxels, "AnonHugePages:"), (long long)huge);
    voxels[huge + 5] = 1;  // every later first write takes a huge page
    EXPECT_EQ(SmapsBytesAt(voxels, "AnonHugePages:"), 2 * (long long)huge);
  }
  munmap(map, bytes + huge);
}
