// libics opens paths only: the input goes to a file in a RAM-backed directory first.
#include "fuzz_common.h"

#include <string>
#include <unistd.h>

QUB_FUZZ_TARGET(Ics) {
  if (size == 0) return 0;
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string path = std::string(dir) + "/qub_fuzz_" + std::to_string(getpid()) + ".ics";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (written) {
    qub::detail::Source src;
    src.name = path;
    try {
      qub::fuzz::RunOne(qub::detail::OpenIcs, src);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ics: unexpected exception: %s\n", e.what());
      std::abort();
    }
  }
  std::remove(path.c_str());
  return 0;
}
