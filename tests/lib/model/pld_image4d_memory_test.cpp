// Reading a series allocates each frame's voxels once: no staging buffers, no copies.
#include "model/pld_image4d.h"
#include "model/pld_labeledimage4d.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counts allocations of at least kBig bytes while counting is on.
std::atomic<bool> g_counting{false};
std::atomic<int> g_big{0};
size_t g_bigBytes = 0;

void* Allocate(size_t n) {
  if (g_counting && n >= g_bigBytes) ++g_big;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using model_test::Frame;
using model_test::Names;
using model_test::TempDir;

class BigAllocations {
 public:
  explicit BigAllocations(size_t bytes) {
    g_bigBytes = bytes;
    g_big = 0;
    g_counting = true;
  }
  ~BigAllocations() { g_counting = false; }
  int Count() const { return g_big; }
};

TEST(SequenceMemory, EachFrameIsAllocatedOnce) {
  TempDir dir;
  const size_t x = 64, y = 64, z = 16;
  std::vector<std::string> files;
  for (int k = 0; k < 3; ++k) {
    for (const char* ext : {".qub", ".tif"}) {
      files.push_back(dir.file("f" + std::to_string(k) + ext));
      Frame<unsigned short>(x, y, z, [k](size_t i) {
        return static_cast<unsigned short>(i % 200 + k);
      }).SaveImage(files.back().c_str());
    }
  }
  const size_t frameBytes = x * y * z * sizeof(unsigned short);
  for (const char* ext : {".qub", ".tif"}) {
    SCOPED_TRACE(ext);
    wxArrayString names;
    for (int k = 0; k < 3; ++k) names.Add(dir.file("f" + std::to_string(k) + ext));
    hyx::Image4d<unsigned short> img;
    hyx::LabeledImage4d<unsigned short, unsigned short> labels;
    {
      BigAllocations big(frameBytes);
      img.ReadSequence(names);
      EXPECT_EQ(big.Count(), 3);
    }
    {
      // 16-bit label files go straight into the label frames as well.
      BigAllocations big(frameBytes);
      labels.ReadSequence(names, &img);
      EXPECT_EQ(big.Count(), 3);
    }
    EXPECT_EQ(img.GetNumFrames(), 3u);
    EXPECT_EQ(labels.GetNumFrames(), 3u);
  }
}

// A binary file opened as 8-bit gray is read into the frame's own voxels: no binary image beside.
TEST(SequenceMemory, BinaryFilesAreReadStraightIntoEightBitFrames) {
  TempDir dir;
  const size_t x = 256, y = 256, z = 16;  // a frame larger than the reader's own buffers
  const std::string name = dir.file("mask.tif");
  Frame<bool>(x, y, z, [](size_t i) { return i % 3 == 0; }).SaveImage(name.c_str());
  hyx::Image4d<unsigned char> img;
  {
    BigAllocations big(x * y * z);
    img.ReadSequence(Names({name}), true);
    EXPECT_EQ(big.Count(), 1);
  }
  EXPECT_EQ(img.GetVoxel(0, 0), 255);
  EXPECT_EQ(img.GetVoxel(1, 0), 0);
}

}  // namespace
