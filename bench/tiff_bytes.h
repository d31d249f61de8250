#pragma once
// Classic little-endian TIFF files written byte by byte, for benchmarks whose files no writer of
// ours would make.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchtiff {

// Little-endian bytes of v at `at`.
inline void Put(std::vector<unsigned char>& b, size_t at, std::uint32_t v, size_t bytes = 4) {
  for (size_t i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Appends a page header of entries {tag, type, count, value} to a classic little-endian TIFF,
// linked from `link`, which then says where its own link goes.
using Entries = std::vector<std::array<std::uint32_t, 4>>;
inline void AppendHeader(std::vector<unsigned char>& b, size_t& link, const Entries& e) {
  Put(b, link, std::uint32_t(b.size()));
  const size_t ifd = b.size();
  b.resize(ifd + 2 + 12 * e.size() + 4);
  Put(b, ifd, std::uint32_t(e.size()), 2);
  for (size_t i = 0; i < e.size(); ++i) {
    Put(b, ifd + 2 + 12 * i, e[i][0], 2);
    Put(b, ifd + 4 + 12 * i, e[i][1], 2);
    Put(b, ifd + 6 + 12 * i, e[i][2]);
    Put(b, ifd + 10 + 12 * i, e[i][3]);
  }
  link = b.size() - 4;
}

}  // namespace benchtiff
