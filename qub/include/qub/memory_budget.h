#pragma once
// The most memory one image may take, as the readers refuse larger files before they allocate,
// for callers that make large images of their own; and byte counts as the library's messages
// write them.
#include <qub/export.h>

#include <cstdint>
#include <string>

namespace qub {

// 75% of physical memory.
QUB_EXPORT std::uint64_t MemoryBudget();
// "912 bytes", "12.3 GiB".
QUB_EXPORT std::string FormatBytes(std::uint64_t bytes);

}  // namespace qub
