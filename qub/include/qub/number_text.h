#pragma once
// Numbers as text that reads back as the same value: for files, records and fields alike.
#include <charconv>
#include <string>
#include <type_traits>

namespace qub {

// The fewest digits that read back as v in its own type (float or double), in plain or exponent
// form, whichever is shorter, whatever the locale: 0.1f gives "0.1", the largest float
// "3.4028235e+38", the least denormal float "1e-45"; "nan", "inf" and "-inf" as they are.
template <class T, class = std::enable_if_t<std::is_same_v<T, float> || std::is_same_v<T, double>>>
std::string ShortestText(T v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

}  // namespace qub
