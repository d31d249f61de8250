#pragma once
// The library runs no threads of its own. A program that keeps a pool of worker threads hands it
// over here, and reading and projecting large images then share their work out on it.
#include <cstddef>
#include <functional>

namespace qub {

// Runs part(0) .. part(parts - 1), perhaps side by side, and returns when all are done. Parts
// never throw.
using ParallelRunner = void (*)(size_t parts, const std::function<void(size_t)>& part);

// Installs the runner and how many parts it runs at once; null (the default) runs every part on
// the calling thread.
void SetParallelRunner(ParallelRunner runner, size_t width);

}  // namespace qub
