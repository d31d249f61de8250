#pragma once
// Small display-free file helpers of the library tests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.h"

namespace pldtest {

// A fresh path in this process's temporary folder, named after the running test.
inline std::string TempPath(const std::string& name) {
  static const pld::test::TempDir dir;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return dir.file((info ? std::string(info->name()) + "_" : "") + name);
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace pldtest
