#pragma once
// How the library's own code shares work out on the program's runner; never installed.
#include <qub/parallel.h>

#include <exception>
#include <vector>

namespace qub::detail {

// Parts that run side by side with the installed runner (1 without one).
size_t ParallelWidth();
// Runs the parts on the installed runner, or one after another without one.
void RunParts(size_t parts, const std::function<void(size_t)>& part);

// Runs parts that may throw; rethrows the exception of the lowest-numbered part that failed, so
// that a file with several faults always reports the same one.
template <class Part>
void RunPartsRethrow(size_t parts, Part&& part) {
  std::vector<std::exception_ptr> failed(parts);
  RunParts(parts, [&](size_t i) {
    try {
      part(i);
    } catch (...) {
      failed[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace qub::detail
