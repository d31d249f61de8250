#include "voxel_storage.h"

#include <qub/image3d.h>

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <limits>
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
#pragma GCC diagnostic ignored "-Wnon-template-friend"  // one plain function per instance is meant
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

}  // namespace

void AdviseHugePages(void* p, size_t bytes) {
  const size_t huge = HugePageSize();
  if (!huge || bytes < huge) return;
  const std::uintptr_t begin = (std::uintptr_t(p) + huge - 1) & ~std::uintptr_t(huge - 1);
  const std::uintptr_t end = (std::uintptr_t(p) + bytes) & ~std::uintptr_t(huge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only advice
}

template <class T>
std::valarray<T> UninitializedVoxels(size_t n) {
  if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
#if defined(__GLIBCXX__)
  std::valarray<T> v;
  if (n == 0) return v;
  // valarray releases its storage with the plain operator delete.
  void* p = ::operator new(n * sizeof(T));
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
