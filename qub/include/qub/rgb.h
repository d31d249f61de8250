#pragma once
#include <qub/export.h>
#include <type_traits>

namespace qub {

// One colour voxel; packed so that arrays of it are interleaved RGB.
template <class T>
struct QUB_EXPORT RGB_generic {
  T red{}, green{}, blue{};

  constexpr RGB_generic() = default;
  constexpr RGB_generic(T r, T g, T b) : red(r), green(g), blue(b) {}

  // 0 red, 1 green, anything else blue.
  constexpr T GetComponent(int i) const { return i == 0 ? red : (i == 1 ? green : blue); }

  constexpr bool operator==(const RGB_generic& o) const { return red == o.red && green == o.green && blue == o.blue; }
  constexpr bool operator!=(const RGB_generic& o) const { return !(*this == o); }
};

static_assert(sizeof(RGB_generic<unsigned char>) == 3);
static_assert(sizeof(RGB_generic<unsigned short>) == 6);
static_assert(std::is_standard_layout_v<RGB_generic<unsigned char>>);
static_assert(std::is_trivially_copyable_v<RGB_generic<unsigned short>>);

}  // namespace qub
