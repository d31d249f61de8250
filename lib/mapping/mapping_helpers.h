#pragma once
// Pieces shared by the gray, RGB and complex mapping modules: value conversions of the dialogs'
// float records, bit counts, the checked levels curve, histogram equalisation and palettes.
#include <qub/lut.h>
#include <qub/rgb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "base/histogram.h"
#include "base/palette.h"

class WXDLLIMPEXP_FWD_CORE wxMenu;
class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {
namespace mapping {

// A float value as T: integers truncate toward zero, clamped to T's range (NaN gives 0).
template <class T>
T FromFloat(float v) {
  if constexpr (std::is_floating_point_v<T>) {
    return v;
  } else {
    if (std::isnan(v)) return T();
    const double d = std::trunc(double(v));
    if (d <= double(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    if (d >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return T(d);
  }
}

// The records' double gamma for the table (out-of-range values become infinities, which the
// table refuses).
inline float GammaAsFloat(double g) {
  if (g > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  if (g < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
  return float(g);
}

// A centre as an unsigned whole number for the debug records (float centres truncated).
template <class T>
unsigned long AsUnsigned(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!(std::fabs(v) < 9.2e18f)) return 0;
  }
  return static_cast<unsigned long>(static_cast<long long>(v));
}

// Number of significant bits of a non-negative whole value, at least 1 (floats truncated).
template <class T>
int SignificantBits(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!(v >= 1)) return 1;
    int e = 0;
    std::frexp(std::floor(double(v)), &e);
    return e;
  } else {
    if (v <= 0) return 1;
    int n = 0;
    for (std::uint64_t x = std::uint64_t(v); x; x >>= 1) ++n;
    return n;
  }
}

// 2^bits - 1 in T's width.
template <class T>
T AllOnes(long bits) {
  if constexpr (std::is_floating_point_v<T>) {
    return T(std::ldexp(1.0, int(bits)) - 1.0);
  } else {
    const long usable = std::min<long>(bits, std::numeric_limits<T>::digits);
    return T((std::uint64_t(1) << usable) - 1);
  }
}

// The levels curve; a refused curve (bad gamma) is shown in a message box and leaves the table.
// False when refused.
template <class T>
bool CreateGammaShown(qub::LUT<T, unsigned char>& lut, T inMin, T inMax, double gamma, unsigned char outMin,
                      unsigned char outMax);

enum class EqualiseResult { Done, TooLong, NoCounts };

// Histogram equalisation of sub's bins from the bin of lo to that of hi, written into lut: every
// entry 0, then each bin centre its cumulative share of 255. TooLong (error record logged) and
// NoCounts leave lut as it was.
template <class T>
EqualiseResult Equalise(qub::LUT<T, unsigned char>& lut, const Histogram<T>& sub, T lo, T hi);

// Colour table from a palette: entry 0 black, entry i palette[i % size]. An empty palette leaves
// the table; a refused entry stops the fill and is shown in a message box.
void FillColourTable(qub::LUT<unsigned char, qub::RGB_generic<unsigned char>>& table, const Palette& palette);

// The palette of a palette item (relative ids 9 .. 12: saturation, labels, periodic, file).
// The file item asks for a file; false when it was cancelled or could not be used (a message box
// names the file), and palette is then unspecified.
bool PaletteForItem(int item, wxWindow* parent, Palette& palette);

// After a refused check item: the chosen item loses the mark the toolkit gave it and the stored
// item keeps its mark.
void RestoreCheck(wxMenu* menu, int chosenId, int storedId);

}  // namespace mapping
}  // namespace pld
