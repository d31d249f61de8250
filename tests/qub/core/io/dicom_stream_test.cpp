// The streams GDCM parses DICOM from: a file read a block at a time through one descriptor, and a
// memory buffer, seek and read alike wherever the seek comes from and however far it goes.
#include "io_test_util.h"

#include "io/dicom_stream.h"

#include <fcntl.h>

#include <memory>

namespace {

using pld::test::TempDir;
using qubtest::Bytes;

// Each step seeks from wherever the previous step's read left the position. The whole table is run
// against a DescriptorBuf over the file and against a MemoryBuf over the same bytes. kSize is 3 *
// 65536 + 1000, so reads cross block edges and the last block is partial.
TEST(DicomStream, FileAndMemorySeekAndReadAlike) {
  constexpr std::streamoff kBlock = 1 << 16, kSize = 3 * kBlock + 1000, kFailed = -1;
  Bytes file(static_cast<size_t>(kSize));
  // Each byte is derived from its index, so a read from a wrong offset fails the comparison.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
  TempDir dir;
  const std::string path = dir.file("stream.dcm");
  qubtest::WriteBytes(path, file);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  using std::ios_base;
  struct Step {
    const char* what;
    std::streamoff off;
    ios_base::seekdir dir;
    std::streamoff lands;  // or kFailed, the position staying where it was
    size_t read;           // bytes then read from there (fewer at the end)
  };
  // Trace: after step 3 the position is kBlock - 5 + 20 = kBlock + 15, so seeking kBlock from cur
  // lands at 2 * kBlock + 15. After reading 100 bytes, seeking -(2 * kBlock) lands at 115.
  const Step steps[] = {
      {"a read from the start", 0, ios_base::cur, 0, 10},
      {"back within the block", -6, ios_base::cur, 4, 3},
      {"across the first block's end", kBlock - 5, ios_base::beg, kBlock - 5, 20},
      {"on into the third block", kBlock, ios_base::cur, 2 * kBlock + 15, 100},
      {"back into the first block", -(2 * kBlock), ios_base::cur, 115, 8},
      {"to the last bytes from the end", -5, ios_base::end, kSize - 5, 10},
      {"to the end itself", 0, ios_base::end, kSize, 4},
      {"to the start from the end", -kSize, ios_base::end, 0, 2},
      {"before the start from the end", -kSize - 1, ios_base::end, kFailed, 0},
      {"past the end from the end", 1, ios_base::end, kFailed, 0},
      {"past the end from here", kSize, ios_base::cur, kFailed, 0},
      {"before the start from here", -3, ios_base::cur, kFailed, 0},
      {"into the middle from the end", -(kBlock + 500), ios_base::end, 2 * kBlock + 500, kBlock},
      {"before the start", -1, ios_base::beg, kFailed, 0},
  };
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "from memory" : "from the file");
    std::unique_ptr<std::streambuf> buf;
    if (inMemory)
      buf = std::make_unique<qub::detail::MemoryBuf>(file.data(), file.size());
    else
      buf = std::make_unique<qub::detail::DescriptorBuf>(fd, std::uint64_t(kSize));
    // Mirrors the expected position; a failed seek leaves it unchanged.
    std::streamoff at = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      EXPECT_EQ(std::streamoff(buf->pubseekoff(s.off, s.dir, ios_base::in)), s.lands);
      if (s.lands != kFailed) at = s.lands;
      // A position query after every seek also proves that a refused seek did not move the stream.
      EXPECT_EQ(std::streamoff(buf->pubseekoff(0, ios_base::cur, ios_base::in)), at);
      Bytes got(s.read);
      const size_t n = size_t(buf->sgetn(reinterpret_cast<char*>(got.data()), std::streamsize(s.read)));
      // Reads stop at the end: at kSize - 5 a read of 10 returns 5, and at kSize it returns 0.
      ASSERT_EQ(n, std::min<size_t>(s.read, size_t(kSize - at)));
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(n), file.begin() + at));
      at += std::streamoff(n);
    }
  }
  ::close(fd);
}

}  // namespace
