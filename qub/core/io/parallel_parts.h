#pragma once
// Runs the parts of one piece of reading work, such as the frames of one file, side by side on a
// few threads that live as long as the library; never installed. The parts themselves must not
// touch the format libraries, which keep global state.
#include <atomic>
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

// Runs parts that may throw. Once one has failed no part numbered above it starts: a damaged
// file costs no more work than the parts already under way. Every part below the lowest failed
// one runs, so the exception rethrown, that of the lowest-numbered part that failed, is the
// same whichever threads ran them.
template <class Part>
void RunPartsRethrow(size_t parts, Part&& part) {
  std::vector<std::exception_ptr> failed(parts);
  std::atomic<size_t> lowest{parts};  // the lowest failed part so far
  RunParts(parts, [&](size_t i) {
    if (i > lowest.load(std::memory_order_relaxed)) return;
    try {
      part(i);
    } catch (...) {
      failed[i] = std::current_exception();
      for (size_t l = lowest.load(); i < l && !lowest.compare_exchange_weak(l, i);) {
      }
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace qub::detail
