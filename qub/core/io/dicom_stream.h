#pragma once
// The seekable, read-only streams GDCM parses from (it seeks while it parses): a memory buffer,
// or a file through one open descriptor; never installed.
#include "io/io_util.h"

#include <algorithm>
#include <cstdint>
#include <ios>
#include <streambuf>
#include <vector>

namespace qub::detail {

// Where a seek of a stream of size bytes, now at cur, lands; -1 outside [0, size].
inline std::streamoff SeekTarget(std::streamoff off, std::ios_base::seekdir dir, std::streamoff cur,
                                 std::streamoff size) {
  const std::streamoff base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? cur : size;
  if ((off < 0 && -off > base) || (off > 0 && off > size - base)) return -1;
  return base + off;
}

// A memory buffer as a stream.
class MemoryBuf : public std::streambuf {
 public:
  MemoryBuf(const unsigned char* data, size_t size) {
    char* p = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(p, p, p + size);
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type to = SeekTarget(off, dir, gptr() - eback(), egptr() - eback());
    if (to < 0) return pos_type(off_type(-1));
    setg(eback(), eback() + to, egptr());
    return pos_type(to);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// A file as a seekable stream over one open descriptor, read a block at a time.
class DescriptorBuf : public std::streambuf {
 public:
  DescriptorBuf(int fd, std::uint64_t size) : m_fd(fd), m_size(size), m_block(size_t(1) << 16) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::uint64_t at = m_at + std::uint64_t(egptr() - eback());
    if (at >= m_size) return traits_type::eof();
    int err = 0;
    const size_t got =
        PreadUpTo(m_fd, m_block.data(), size_t(std::min<std::uint64_t>(m_block.size(), m_size - at)), at, err);
    if (got == 0) return traits_type::eof();
    m_at = at;
    setg(m_block.data(), m_block.data(), m_block.data() + got);
    return traits_type::to_int_type(*gptr());
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type target = SeekTarget(off, dir, off_type(m_at) + (gptr() - eback()), off_type(m_size));
    if (target < 0) return pos_type(off_type(-1));
    const std::uint64_t to = std::uint64_t(target);
    if (to >= m_at && to <= m_at + std::uint64_t(egptr() - eback())) {
      setg(eback(), eback() + (to - m_at), egptr());
    } else {
      m_at = to;
      setg(m_block.data(), m_block.data(), m_block.data());
    }
    return pos_type(off_type(to));
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  int m_fd;
  std::uint64_t m_size;
  std::uint64_t m_at = 0;  // where the block starts in the file
  std::vector<char> m_block;
};

}  // namespace qub::detail
