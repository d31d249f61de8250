#pragma once
// Runs the parts of one piece of reading work, such as the frames of one file, side by side on a
// few threads that live as long as the library; never installed. The parts themselves must not
// touch the format libraries, which keep global state.
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace qub::detail {

// Runs part(0) .. part(parts - 1) and returns when all are done; the calling thread takes parts
// too. Parts must not throw. A run that starts while another is in progress (from another
// thread, or from within a part) runs all its parts on its own calling thread.
void RunParts(size_t parts, const std::function<void(size_t)>& part);
// How many parts run side by side: the helpers and the calling thread.
size_t PartsAtOnce();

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
