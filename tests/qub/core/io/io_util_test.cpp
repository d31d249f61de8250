// Reading file bytes straight into the voxel array, cut into parts that run side by side.
#include "io_test_util.h"

#include "io/io_util.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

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

// A read that delivers fewer bytes than asked, or is interrupted, is asked again for the rest at
// the right place: the exact bytes come back. The end of the file stops the read with what
// arrived and no error; an error stops it with the error.
TEST(PreadLoop, ShortCountsAndInterruptionsStillBringTheExactBytes) {
  Bytes file(5000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 2654435761u >> 11);
  constexpr size_t kNever = size_t(-1);
  struct Case {
    const char* what;
    size_t most;         // a call delivers 1, 2, .. up to this many bytes, then 1 again
    size_t interrupted;  // every this many calls fail with EINTR (0: none)
    size_t failFrom;     // calls reaching this offset fail with EIO
    size_t at, n;
    size_t got;
    int err;
  };
  const Case cases[] = {
      {"a byte a call", 1, 0, kNever, 3, 1200, 1200, 0},
      {"1 to 7 bytes a call, every third interrupted", 7, 3, kNever, 17, 4000, 4000, 0},
      {"1 to 1000 bytes a call, every second one interrupted", 1000, 2, kNever, 0, 5000, 5000, 0},
      {"short counts up to the end of the file", 5, 4, kNever, 4900, 300, 100, 0},
      {"from the end of the file", 5, 0, kNever, 5000, 10, 0, 0},
      {"short counts up to an error", 9, 2, 2500, 2000, 1000, 500, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t calls = 0, next = c.at;
    bool asked = true;  // every call asks for the rest, at the offset where it starts
    auto read = [&](void* dst, size_t n, std::uint64_t at) -> long long {
      ++calls;
      asked = asked && at == next && n == c.at + c.n - at;
      if (c.interrupted && calls % c.interrupted == 0) {
        errno = EINTR;
        return -1;
      }
      if (at >= c.failFrom) {
        errno = EIO;
        return -1;
      }
      const size_t k = std::min({n, 1 + calls % c.most, std::min(file.size(), c.failFrom) - at});
      std::copy_n(file.begin() + std::ptrdiff_t(at), k, static_cast<unsigned char*>(dst));
      next += k;
      return static_cast<long long>(k);
    };
    Bytes out(c.n, 0xee);
    int err = -1;
    EXPECT_EQ(qub::detail::PreadLoop(read, out.data(), c.n, c.at, err), c.got);
    EXPECT_EQ(err, c.err);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(c.got), file.begin() + std::ptrdiff_t(c.at)));
    EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(c.got), out.end(), [](unsigned char b) { return b == 0xee; }));
  }
}

// Two sizes a message compares never read alike unless they are equal.
TEST(FormatBytesApart, SizesThatDifferReadApart) {
  struct Case {
    std::uint64_t a, b;
    const char *first, *second;
  };
  const Case cases[] = {
      {61440, 61439, "61440 bytes", "61439 bytes"},
      {61440, 30720, "60.0 KiB", "30.0 KiB"},
      {61440, 61440, "60.0 KiB", "60.0 KiB"},
      {(std::uint64_t(5) << 30) + 1, std::uint64_t(5) << 30, "5368709121 bytes", "5368709120 bytes"},
      {1000, 999, "1000 bytes", "999 bytes"},
  };
  for (const Case& c : cases) {
    const auto [first, second] = qub::detail::FormatBytesApart(c.a, c.b);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

}  // namespace
