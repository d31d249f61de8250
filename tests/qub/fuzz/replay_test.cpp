// Every committed fuzz input (seeds and the reproducers of past findings) through the same
// target bodies the fuzzers run, so a fixed crash stays fixed without running a fuzzer.
// Built when tests/qub/fuzz/CMakeLists.txt has given the test program the format libraries.
#ifdef QUB_FORMAT_FIXTURES
#include "fuzz_common.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* dir;
  int (*run)(const std::uint8_t*, size_t);
};
const Target kTargets[] = {
    {"qub", qub::fuzz::Qub},   {"tga", qub::fuzz::Tga},   {"tiff", qub::fuzz::Tiff},
    {"png", qub::fuzz::Png},   {"jpeg", qub::fuzz::Jpeg}, {"dicom", qub::fuzz::Dicom},
    {"hdf5", qub::fuzz::Hdf5}, {"ics", qub::fuzz::Ics},   {"sniff", qub::fuzz::Sniff},
};

class FuzzBudget {
 public:
  FuzzBudget() { qub::fuzz::LimitMemory(); }
  ~FuzzBudget() { qub::detail::SetMemoryBudgetForTest(0); }
};

TEST(FuzzReplay, EveryCommittedInputIsReadOrRefusedCleanly) {
  FuzzBudget budget;
  for (const Target& t : kTargets) {
    const fs::path dir = fs::path(QUB_FUZZ_CORPUS_DIR) / t.dir;
    size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      SCOPED_TRACE(e.path().string());
      std::ifstream in(e.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      t.run(bytes.data(), bytes.size());  // a crash or an unexpected exception type aborts
      ++files;
    }
    EXPECT_GT(files, 0u) << "no inputs for " << t.dir;
  }
}

}  // namespace

#endif  // QUB_FORMAT_FIXTURES
