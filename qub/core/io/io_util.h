#pragma once
// Size checks, limits and shared helpers of the format backends; never installed.
#include "backend.h"
#include <cstdint>
#include <string>

namespace qub::detail {

// Throws IOException("<name>: <what>").
[[noreturn]] void Fail(const std::string& name, const std::string& what);

// Passes "<name>: <what>" to the read warning handler (qub/read_warning.h).
void Warn(const std::string& name, const std::string& what);

// "<name>: the image has no voxels (<axis> size is 0)".
[[noreturn]] void FailNoVoxels(const std::string& name, const std::string& axis);

// The most bytes one image may take: 75% of physical memory unless a test set another value.
std::uint64_t MemoryBudget();
// Test hook: 0 restores the default.
void SetMemoryBudgetForTest(std::uint64_t bytes);

// size.x * size.y * size.z * bytesPerVoxel, overflow-checked (IOException on overflow).
std::uint64_t VoxelBytes(const std::string& name, const Vector3d<size_t>& size, size_t bytesPerVoxel);
// Refuses an image larger than the budget or than maxDecodable (the most the stored bytes can
// decode to): "claims 60000 x 60000 x 400 voxels (2.6 TiB) but holds 912 bytes".
void CheckSize(const std::string& name, const Vector3d<size_t>& size, size_t bytesPerVoxel, std::uint64_t maxDecodable);
// "912 bytes", "12.3 GiB".
std::string FormatBytes(std::uint64_t bytes);

// Size of the file or of the memory buffer behind a source (IOException when it cannot be read).
std::uint64_t SourceSize(const Source& src);

// The layer's own exact geometry keys (qub_offset, qub_resolution, qub_resolution_defined),
// floats in shortest round-trip form; written by every format that stores free text.
void GeometryToKeys(const Vector3d<float>& offset, const Resolution& res, Description& keys);
// Applies and removes the qub_* keys of keys; true when the geometry keys were present and valid.
bool KeysToGeometry(Description& keys, ImageHeader& h);
// Resolution from per-axis calibrations: an axis without one takes x's when x has one, else 1;
// defined only when all three came from the file; never 0, negative or non-finite.
Resolution CompleteResolution(const float res[3], const bool known[3]);

}  // namespace qub::detail
