/*
 * A fixed-size value of three components of one type, with per-axis sums, differences and products
 * and with scaling of all three by one scalar. Each result is cast back to T, so narrow types wrap
 * instead of widening.
 */
#pragma once
// Three components of one type: positions, sizes, scales.
#include <qub/export.h>

namespace qub {

template <class T>
struct QUB_EXPORT Vector3d {
  T x{}, y{}, z{};

  constexpr Vector3d() = default;
  constexpr Vector3d(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
  // Explicit, so a change of component type is always visible at the call site; each component
  // goes through static_cast, e.g. float 1.7 becomes int 1.
  template <class U>
  constexpr explicit Vector3d(const Vector3d<U>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)) {}

  // With unsigned char, x + o.x is computed as int and then cast back, so 200 + 100 gives 44, not
  // 300.
  constexpr Vector3d operator+(const Vector3d& o) const { return {T(x + o.x), T(y + o.y), T(z + o.z)}; }
  constexpr Vector3d operator-(const Vector3d& o) const { return {T(x - o.x), T(y - o.y), T(z - o.z)}; }
  constexpr Vector3d operator*(const Vector3d& o) const { return {T(x * o.x), T(y * o.y), T(z * o.z)}; }
  constexpr Vector3d operator*(T s) const { return {T(x * s), T(y * s), T(z * s)}; }
  // For an integral T, s must not be zero, and each component is truncated, e.g. 7 / 2 gives 3.
  constexpr Vector3d operator/(T s) const { return {T(x / s), T(y / s), T(z / s)}; }
  Vector3d& operator+=(const Vector3d& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  Vector3d& operator-=(const Vector3d& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  // Componentwise, so a NaN component never compares equal.
  constexpr bool operator==(const Vector3d& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Vector3d& o) const { return !(*this == o); }
};

}  // namespace qub
