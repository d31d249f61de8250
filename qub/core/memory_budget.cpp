/*
 * Public wrappers that hand the memory budget and byte formatting on to the library's internal
 * functions.
 */
#include <qub/memory_budget.h>

#include "io/io_util.h"

namespace qub {

std::uint64_t MemoryBudget() { return detail::MemoryBudget(); }

std::string FormatBytes(std::uint64_t bytes) { return detail::FormatBytes(bytes); }

}  // namespace qub
