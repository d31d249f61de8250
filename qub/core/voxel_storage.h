#pragma once
// Voxel arrays that are not value-initialised. valarray(n) writes every voxel before anyone
// else does, so the zero fill takes every page fault of fresh memory and the reader or copy
// that follows writes each byte a second time.
#include <cstddef>
#include <valarray>

namespace qub::detail {

// n voxels with whatever values the allocator leaves; the caller writes every one of them
// before they are read. Throws std::bad_alloc.
template <class T>
std::valarray<T> UninitializedVoxels(size_t n);

// Size of a transparent huge page; 0 when the kernel has none.
size_t HugePageSize();

// Asks for transparent huge pages over the huge pages that [p, p + bytes) fills, before the
// block is first touched: one fault per huge page instead of one per small page, taken only
// where the block is written. Blocks too small to fill one, and kernels without them, are left
// as they are.
void AdviseHugePages(void* p, size_t bytes);

// Called by a reader or copy just before it writes a region of a voxel block that starts at p:
// when p lies in the first huge page of a block advised above (the page that holds the
// allocator's header), that page is made one huge page now rather than hundreds of small ones.
// Nothing else is touched, a block never written costs nothing, and a region elsewhere costs a
// look-up.
void StartWriting(void* p);

}  // namespace qub::detail
