#pragma once
// Helpers of the PNG, JPEG, TGA, HDF5 and DICOM tests: scratch files, expected failures, a low
// memory budget and a watch on stderr (the format libraries print there unless told not to).
#include "io/backend.h"
#include "io/io_util.h"
#include "io_test_util.h"

#include <qub/image3d.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace formattest {

using Bytes = std::vector<unsigned char>;

// The memory budget of one image, lowered for a test so that "too large" is what a lying file
// gets, not an allocation failure.
class Budget {
 public:
  explicit Budget(std::uint64_t bytes) { qub::detail::SetMemoryBudgetForTest(bytes); }
  ~Budget() { qub::detail::SetMemoryBudgetForTest(0); }
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;
};

// Collects what is written to file descriptor 2 while it lives.
class StderrWatch {
 public:
  StderrWatch() {
    std::fflush(stderr);
    std::snprintf(m_path, sizeof m_path, "/tmp/qubformat-stderr-XXXXXX");
    m_fd = mkstemp(m_path);
    m_saved = dup(2);
    if (m_fd >= 0) dup2(m_fd, 2);
  }
  ~StderrWatch() {
    Restore();
    std::remove(m_path);
  }
  StderrWatch(const StderrWatch&) = delete;
  StderrWatch& operator=(const StderrWatch&) = delete;

  std::string Text() {
    Restore();
    std::ifstream f(m_path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

  char m_path[64];
  int m_fd = -1;
  int m_saved = -1;
};

using qubtest::IOError;

// Reading path as T fails with an IOException that names the file and says `says`.
template <class T>
void ExpectReadFails(const std::string& path, const std::string& says) {
  qub::Image3d<T> img;
  const std::string msg = IOError([&] { img.ReadImage(path.c_str()); });
  EXPECT_THAT(msg, ::testing::StartsWith(path + ": "));
  EXPECT_THAT(msg, ::testing::HasSubstr(says));
  EXPECT_EQ(img.GetNumVoxels(), 0u);
}

// Distinctive voxel values for an integer type: 0, the maximum, then a scramble.
template <class C>
C Scrambled(size_t i) {
  if (i == 0) return C(0);
  if (i == 1) return C(~C(0));
  return C((i * 0x9E3779B97F4A7C15ull) >> 23);
}

}  // namespace formattest

namespace formattest {

// Reads path's bytes through a backend's memory path (what the fuzz targets use) as T.
template <class T>
qub::Image3d<T> ReadFromMemory(std::unique_ptr<qub::detail::FormatReader> (*open)(const qub::detail::Source&),
                               const std::string& path) {
  const Bytes bytes = qubtest::ReadBytes(path);
  qub::detail::Source src;
  src.name = "memory";
  src.data = bytes.data();
  src.size = bytes.size();
  std::unique_ptr<qub::detail::FormatReader> reader = open(src);
  const qub::detail::ImageHeader& h = reader->Header();
  EXPECT_EQ(h.type, qub::VoxelTraits<T>::code);
  qub::Image3d<T> img(&h.offset, &h.res);
  if (h.type != qub::VoxelTraits<T>::code) return img;
  img.MakeRoom(h.size.x, h.size.y, h.size.z);
  reader->ReadVoxels(img.GetFirstVoxelAddr(), img.GetNumVoxels() * sizeof(T));
  img.SetDescription(h.desc);
  return img;
}

template <class T>
bool SameVoxels(const qub::Image3d<T>& a, const qub::Image3d<T>& b) {
  if (a.GetSize() != b.GetSize()) return false;
  for (size_t i = 0; i < a.GetNumVoxels(); ++i)
    if (!(a.GetVoxel(i) == b.GetVoxel(i))) return false;
  return true;
}

inline bool SameBits(const qub::Vector3d<float>& a, const qub::Vector3d<float>& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace formattest
