// Reading file bytes straight into the voxel array, cut into parts that run side by side.
#include "io_test_util.h"

#include "io/io_util.h"

#include <fcntl.h>

#include <algorithm>

namespace {

using pld::test::TempDir;
using qubtest::Bytes;

// Pieces longer than a part and shorter, in and out of file order, landing at odd places in the
// array: every byte arrives where it belongs, and every number of the swap width is reversed,
// also where a part ends inside a long piece.
TEST(ReadPieces, LandEveryByteWhereItBelongs) {
  TempDir dir;
  const size_t fileBytes = size_t(10) << 20;
  Bytes file(fileBytes);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
  const std::string name = dir.file("pieces.raw");
  qubtest::WriteBytes(name, file);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Span {
    size_t at, length, to;
  };
  // to: offset in the array; lengths are multiples of 8 so that every swap width fits.
  const Span spans[] = {{40, (size_t(6) << 20) + 72, 8},
                        {(size_t(9) << 20) + 16, 4096, size_t(7) << 20},
                        {(size_t(6) << 20) + 200, 1000000, (size_t(7) << 20) + 8192},
                        {24, 8, 0}};
  for (const bool inMemory : {false, true})
    for (const size_t swap : {size_t(1), size_t(2), size_t(4), size_t(8)}) {
      SCOPED_TRACE(std::string(inMemory ? "from memory" : "from the file") + ", swap width " + std::to_string(swap));
      Bytes out(fileBytes, 0xee), expected(fileBytes, 0xee);
      std::vector<qub::detail::FilePiece> pieces;
      for (const Span& s : spans) {
        qub::detail::AddPiece(pieces, {s.at, s.length, out.data() + s.to});
        std::copy_n(file.begin() + std::ptrdiff_t(s.at), s.length, expected.begin() + std::ptrdiff_t(s.to));
        for (size_t i = 0; swap > 1 && i < s.length; i += swap)
          std::reverse(expected.begin() + std::ptrdiff_t(s.to + i), expected.begin() + std::ptrdiff_t(s.to + i + swap));
      }
      qub::detail::ReadPieces(name, inMemory ? -1 : fd, inMemory ? file.data() : nullptr, pieces, swap);
      EXPECT_TRUE(out == expected);
    }
  ::close(fd);
}

}  // namespace
