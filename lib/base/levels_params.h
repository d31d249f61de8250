#pragma once
// Per-channel records of the levels curve and of the threshold interval.
#include <limits>
#include <type_traits>

namespace pld {

namespace detail {
// Unsigned voxel types default to their whole range; int and float records are always set by
// their owners and start at zero.
template <class T>
constexpr T FullRangeMax() {
  if constexpr (std::is_unsigned_v<T>)
    return std::numeric_limits<T>::max();
  else
    return T();
}
}  // namespace detail

template <class T, class U>
struct TLevelsParams {
  TLevelsParams() = default;
  TLevelsParams(T inMin, T inMax, double g, U outMin, U outMax)
      : inputMin(inMin), inputMax(inMax), gamma(g), outputMin(outMin), outputMax(outMax) {}

  T inputMin = T();
  T inputMax = detail::FullRangeMax<T>();
  double gamma = 1.0;
  U outputMin = U(0);
  U outputMax = U(255);
};

template <class T>
struct ThresParams {
  ThresParams() = default;
  ThresParams(T lo, T hi) : low(lo), high(hi) {}

  T low = T();
  T high = detail::FullRangeMax<T>();
};

}  // namespace pld
