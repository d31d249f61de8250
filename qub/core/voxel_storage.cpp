#include "voxel_storage.h"

#include <qub/image3d.h>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25  // Linux 6.1; older kernels refuse it, which costs only speed
#endif

#include <array>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>

namespace qub::detail {

size_t HugePageSize() {
  static const size_t size = [] {
    size_t s = 0;
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    if (!(in >> s) || s == 0 || (s & (s - 1)) != 0) s = 0;
    return s;
  }();
  return size;
}

namespace {

#if defined(__GLIBCXX__)
// valarray has no way to take storage it did not fill itself, so its two members are reached
// directly. Naming a private member is allowed in an explicit instantiation; the friend
// function defined there hands the member pointer out.
#pragma GCC diagnostic push
#ifndef __clang__  // clang has no such warning
#pragma GCC diagnostic ignored "-Wnon-template-friend"  // one plain function per instance is meant
#endif
template <class T>
struct DataMember {
  using type = T* __restrict__ std::valarray<T>::*;
  friend type Member(DataMember);
};
template <class T>
struct SizeMember {
  using type = size_t std::valarray<T>::*;
  friend type Member(SizeMember);
};
#pragma GCC diagnostic pop
template <class Tag, typename Tag::type M>
struct Expose {
  friend typename Tag::type Member(Tag) { return M; }
};
#define QUB_EXPOSE_VALARRAY(T)                                              \
  template struct Expose<DataMember<T>, &std::valarray<T>::_M_data>;        \
  template struct Expose<SizeMember<T>, &std::valarray<T>::_M_size>;        \
  static_assert(sizeof(std::valarray<T>) == sizeof(size_t) + sizeof(void*), \
                "valarray holds more than a size and a pointer");
QUB_FOR_EACH_IMAGE_TYPE(QUB_EXPOSE_VALARRAY)
#undef QUB_EXPOSE_VALARRAY
#endif

// The first huge pages of fresh blocks, which hold the allocator's header, until their writing
// starts. A block freed unwritten leaves its entry behind; the oldest entries give way to new ones,
// and an entry that outlives its block costs at most one needless collapse.
class PendingPages {
 public:
  void Add(std::uintptr_t page) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::uintptr_t& p : m_pages)
      if (p == page) p = 0;
    m_pages[m_next++ % m_pages.size()] = page;
  }
  bool Take(std::uintptr_t page) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::uintptr_t& p : m_pages)
      if (p == page) {
        p = 0;
        return true;
      }
    return false;
  }

 private:
  std::mutex m_mutex;
  std::array<std::uintptr_t, 64> m_pages{};
  size_t m_next = 0;
};

PendingPages& Pending() {
  static PendingPages pages;
  return pages;
}

}  // namespace

void AdviseHugePages(void* p, size_t bytes) {
  const size_t huge = HugePageSize();
  if (!huge || bytes < huge) return;
  // From the small page that holds p, so that a block the allocator placed on a huge page
  // boundary (below) has its first huge page advised too; up to the last huge page the block
  // fills, so that no huge page is taken for a few bytes of it. Advice touches nothing: a huge
  // page is taken only where the block is written.
  const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = std::uintptr_t(p) & ~(page - 1);
  const std::uintptr_t end = (std::uintptr_t(p) + bytes) & ~std::uintptr_t(huge - 1);
  if (end <= begin) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only advice
  // The allocator wrote its header before the advice, so the first huge page already has a
  // small page and would take small ones throughout; StartWriting makes it whole.
  if (begin % huge == 0) Pending().Add(begin);
}

void StartWriting(void* p) {
  const size_t huge = HugePageSize();
  if (!huge) return;
  // Once per block, by whichever region starts in its first huge page: the collapse is costly
  // enough (it drains every processor's page lists) that no other region asks for it.
  const std::uintptr_t page = std::uintptr_t(p) & ~std::uintptr_t(huge - 1);
  if (Pending().Take(page)) ::madvise(reinterpret_cast<void*>(page), huge, MADV_COLLAPSE);
}

namespace {

// Blocks this large are asked for in a size that has the allocator map a whole number of huge
// pages, which the kernel then places on a huge page boundary: otherwise the first two MiB of
// every block take small pages, hundreds of extra faults that all fall in the one part of a
// parallel read that holds them. The rounding is address space only; nothing touches it.
constexpr size_t kHeader = 32;  // the allocator's header and its rounding, with room to spare

size_t AllocationBytes(size_t bytes) {
  const size_t huge = HugePageSize();
  if (!huge || bytes < 4 * huge || bytes > std::numeric_limits<size_t>::max() - 2 * huge) return bytes;
  return ((bytes + kHeader + huge - 1) & ~(huge - 1)) - kHeader;
}

}  // namespace

template <class T>
std::valarray<T> UninitializedVoxels(size_t n) {
  if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
#if defined(__GLIBCXX__)
  std::valarray<T> v;
  if (n == 0) return v;
  // valarray releases its storage with the plain operator delete.
  void* p = ::operator new(AllocationBytes(n * sizeof(T)));
  AdviseHugePages(p, n * sizeof(T));
  v.*Member(DataMember<T>()) = static_cast<T*>(p);
  v.*Member(SizeMember<T>()) = n;
  return v;
#else
  return std::valarray<T>(n);
#endif
}

#define QUB_INSTANTIATE_UNINITIALIZED(T) template std::valarray<T> UninitializedVoxels<T>(size_t);
QUB_FOR_EACH_IMAGE_TYPE(QUB_INSTANTIATE_UNINITIALIZED)
#undef QUB_INSTANTIATE_UNINITIALIZED

}  // namespace qub::detail
