// Reading a file holds its voxels once: no staging buffer the size of the file beside the image,
// no second frame. Measured as the growth of the process's peak resident memory over one read.
#include "io_test_util.h"
#include "peak_memory.h"

namespace {

using pld::test::ResetPeak;
using pld::test::StatusBytes;
using pld::test::TempDir;

constexpr size_t kMiB = size_t(1) << 20;

TEST(ReadMemory, VoxelsAreHeldOnce) {
  if (!ResetPeak() || StatusBytes("VmHWM") < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
  TempDir dir;
  const size_t x = 1024, y = 768, z = 24;  // 36 MiB of 16-bit voxels
  const size_t bytes = x * y * z * 2;
  std::vector<std::string> names;
  {
    qub::Image3d<unsigned short> im;
    im.MakeRoom(x, y, z);
    unsigned short* p = im.GetFirstVoxelAddr();
    for (size_t i = 0; i < im.GetNumVoxels(); ++i) p[i] = static_cast<unsigned short>(i * 2654435761u >> 9);
    for (const char* ext : {"tif", "qub", "ics", "h5"}) {
      names.push_back(dir.file(std::string("stack.") + ext));
      im.SaveImage(names.back().c_str());
    }
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Once before measuring: reading threads, libraries and the page cache are then in place.
    { const qub::Image3d<unsigned short> warm(name.c_str(), nullptr, false, -1, nullptr, nullptr); }
    ASSERT_TRUE(ResetPeak());
    const long long before = StatusBytes("VmRSS");
    long long grown = 0;
    {
      const qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
      grown = StatusBytes("VmHWM") - before;
      ASSERT_EQ(im.GetNumVoxels() * 2, bytes);
      EXPECT_EQ(im.GetVoxel(x - 1, y - 1, z - 1), static_cast<unsigned short>((bytes / 2 - 1) * 2654435761u >> 9));
    }
    // One copy, its sanitizer shadow (an eighth) and small buffers; a second copy would double it.
    EXPECT_LE(grown, (long long)(bytes + bytes / 4 + 8 * kMiB))
        << "grew by " << grown / kMiB << " MiB for " << bytes / kMiB << " MiB of voxels";
  }
}

}  // namespace
