#pragma once
// Boxes (volumes of interest): an offset and a size.
#include <qub/export.h>
#include <qub/vector3d.h>
#include <type_traits>

namespace qub {

// A type tag only: the offset type and the size type of a box.
template <class A, class B>
struct QUB_EXPORT T_pair {
  using first_type = A;
  using second_type = B;
};

namespace detail {

template <class A, class B>
struct QUB_EXPORT Box {
  Vector3d<A> offset;
  Vector3d<B> size;

  Box() = default;
  Box(const Vector3d<A>& o, const Vector3d<B>& s) : offset(o), size(s) {}

  bool IsEmpty() const { return size.x == B(0) || size.y == B(0) || size.z == B(0); }

  // Half-open: offset <= p < offset + size on every axis.
  bool Contains(const Vector3d<A>& p) const {
    return In(p.x, offset.x, size.x) && In(p.y, offset.y, size.y) && In(p.z, offset.z, size.z);
  }

  // The smallest box holding both; an empty operand changes nothing.
  Box& operator+=(const Box& o) {
    if (o.IsEmpty()) return *this;
    if (IsEmpty()) {
      *this = o;
      return *this;
    }
    Grow(offset.x, size.x, o.offset.x, o.size.x);
    Grow(offset.y, size.y, o.offset.y, o.size.y);
    Grow(offset.z, size.z, o.offset.z, o.size.z);
    return *this;
  }

  bool operator==(const Box& o) const { return offset == o.offset && size == o.size; }
  bool operator!=(const Box& o) const { return !(*this == o); }

 private:
  static bool In(A p, A o, B s) { return !(p < o) && p < A(o + A(s)); }
  static void Grow(A& o, B& s, A oo, B os) {
    const A lo = o < oo ? o : oo;
    const A e1 = A(o + A(s)), e2 = A(oo + A(os));
    const A hi = e1 < e2 ? e2 : e1;
    o = lo;
    s = B(hi - lo);
  }
};

template <class P>
struct PairOf {
  using first = P;
  using second = P;
};
template <class A, class B>
struct PairOf<T_pair<A, B>> {
  using first = A;
  using second = B;
};

}  // namespace detail

// VOI<T_pair<A,B>>: offset of type A, size of type B; a plain T counts as T_pair<T,T>.
template <class P>
using VOI = detail::Box<typename detail::PairOf<P>::first, typename detail::PairOf<P>::second>;

static_assert(std::is_same_v<VOI<float>, VOI<T_pair<float, float>>>);

}  // namespace qub
