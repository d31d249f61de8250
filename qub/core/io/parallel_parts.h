#pragma once
// Runs the parts of one piece of reading work, such as the frames of one file, side by side on a
// few threads that live as long as the library; never installed. The parts themselves must not
// touch the format libraries, which keep global state.
#include <cstddef>
#include <functional>

namespace qub::detail {

// Runs part(0) .. part(parts - 1) and returns when all are done; the calling thread takes parts
// too. Parts must not throw. A run that starts while another is in progress (from another
// thread, or from within a part) runs all its parts on its own calling thread.
void RunParts(size_t parts, const std::function<void(size_t)>& part);

}  // namespace qub::detail
