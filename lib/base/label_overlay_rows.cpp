#include "base/label_overlay_rows.h"

// GCC 12 reports its own undefined-vector idiom inside the 512-bit intrinsics as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace pld::overlay_rows {

namespace {

using Rgb8 = qub::RGB_generic<unsigned char>;

#define PLD_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

std::atomic<bool> g_wide{true};

// The first `left` lanes of 32 (all of them from 32 on).
inline __mmask32 Lanes32(size_t left) { return left >= 32 ? ~__mmask32(0) : (__mmask32(1) << left) - 1; }

PLD_WIDE void MarkLabelled(const unsigned short* row, size_t w, unsigned char* out) {
  const __m256i one = _mm256_set1_epi8(1);
  for (size_t x = 0; x < w; x += 32) {
    const __mmask32 lanes = Lanes32(w - x);
    const __m512i v = _mm512_maskz_loadu_epi16(lanes, row + x);
    _mm256_mask_storeu_epi8(out + x, lanes, _mm256_maskz_mov_epi8(_mm512_test_epi16_mask(v, v), one));
  }
}

// Byte indices that lay groups of 64 pixels out as 192 bytes of RGB in three vectors: colours
// from the packed (r, g, b, 0) words of pixels 16k .. 16k + 31 (two vectors side by side), and
// per-pixel flags from one byte per pixel.
struct Layout {
  alignas(64) unsigned char colour[3][64];
  alignas(64) unsigned char pixel[3][64];
  Layout() {
    for (int q = 0; q < 3; ++q)
      for (int j = 0; j < 64; ++j) {
        const int byte = 64 * q + j, px = byte / 3, channel = byte % 3;
        colour[q][j] = static_cast<unsigned char>(4 * (px - 16 * q) + channel);
        pixel[q][j] = static_cast<unsigned char>(px);
      }
  }
};
const Layout kLayout;

inline std::uint32_t Packed(const Rgb8& c) {
  return std::uint32_t(c.red) | std::uint32_t(c.green) << 8 | std::uint32_t(c.blue) << 16;
}

// The packed colour of every 16-bit label under one palette, kept while the palette stays the
// same (per thread, as blends of several views may run side by side).
class ColourTable {
 public:
  static const std::uint32_t* For(const Rgb8* palette, size_t size) {
    thread_local ColourTable last;
    if (last.m_palette.size() != size || !std::equal(palette, palette + size, last.m_palette.begin()))
      last.Take(palette, size);
    return last.m_table.data();
  }

 private:
  void Take(const Rgb8* palette, size_t size) {
    m_palette.assign(palette, palette + size);
    m_table.resize(65536);
    for (size_t label = 0, i = 0; label < m_table.size(); ++label) {
      m_table[label] = Packed(palette[i]);
      if (++i == size) i = 0;  // label mod size
    }
  }

  std::vector<Rgb8> m_palette;
  std::vector<std::uint32_t> m_table;
};

// p x t + c x (1 - t) per byte, in single precision and truncated: the sums of BlendColour. Byte
// k of every 32-bit lane is taken out, mixed and put back in place, with shifts and masks only
// (no byte shuffles, which would all queue for one execution port). The explicit rounding
// forms keep the compiler from fusing a product and the sum.
PLD_WIDE inline __m512i MixByte(__m512i p, __m512i c, __m512 t, __m512 oneMinusT, int k) {
  const __m512i low = _mm512_set1_epi32(0xFF);
  const __m512i pk = k == 3 ? _mm512_srli_epi32(p, 24) : _mm512_and_si512(_mm512_srli_epi32(p, 8 * k), low);
  const __m512i ck = k == 3 ? _mm512_srli_epi32(c, 24) : _mm512_and_si512(_mm512_srli_epi32(c, 8 * k), low);
  const __m512 pt = _mm512_mul_round_ps(_mm512_cvtepi32_ps(pk), t, _MM_FROUND_CUR_DIRECTION);
  const __m512 cu = _mm512_mul_round_ps(_mm512_cvtepi32_ps(ck), oneMinusT, _MM_FROUND_CUR_DIRECTION);
  return _mm512_slli_epi32(_mm512_cvttps_epi32(_mm512_add_round_ps(pt, cu, _MM_FROUND_CUR_DIRECTION)), 8 * k);
}

PLD_WIDE inline __m512i Mix64(__m512i p, __m512i c, __m512 t, __m512 oneMinusT) {
  return _mm512_or_si512(_mm512_or_si512(MixByte(p, c, t, oneMinusT, 0), MixByte(p, c, t, oneMinusT, 1)),
                         _mm512_or_si512(MixByte(p, c, t, oneMinusT, 2), MixByte(p, c, t, oneMinusT, 3)));
}

}  // namespace

bool WideSupported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  }();
  return supported;
}

bool UseWide(bool on) { return g_wide.exchange(on, std::memory_order_relaxed); }

bool WideActive() { return g_wide.load(std::memory_order_relaxed) && WideSupported(); }

PLD_WIDE void MarkRowWide(const unsigned short* up, const unsigned short* row, const unsigned short* down, size_t w,
                          unsigned char* out) {
  if (!up || !down || w < 3) {
    MarkLabelled(row, w, out);
    return;
  }
  const __m256i one = _mm256_set1_epi8(1);
  out[0] = row[0] != 0;
  for (size_t x = 1; x + 1 < w; x += 32) {
    const __mmask32 lanes = Lanes32(w - 1 - x);
    // Lanes past the row read as 0 everywhere: no change, no mark, and they are not stored.
    const __m512i v = _mm512_maskz_loadu_epi16(lanes, row + x);
    const __mmask32 change = _mm512_cmpneq_epi16_mask(_mm512_maskz_loadu_epi16(lanes, row + x - 1), v) |
                             _mm512_cmpneq_epi16_mask(_mm512_maskz_loadu_epi16(lanes, row + x + 1), v) |
                             _mm512_cmpneq_epi16_mask(_mm512_maskz_loadu_epi16(lanes, up + x), v) |
                             _mm512_cmpneq_epi16_mask(_mm512_maskz_loadu_epi16(lanes, down + x), v);
    const __mmask32 marked = _mm512_mask_test_epi16_mask(change, v, v);
    _mm256_mask_storeu_epi8(out + x, lanes, _mm256_maskz_mov_epi8(marked, one));
  }
  out[w - 1] = row[w - 1] != 0;
}

namespace {

// The packed colours of sixteen labels: with at most 32 palette entries, the entry is chosen in
// registers (label mod size through single precision, exact for such sizes: the quotient of
// label + 1/2 lies at least 1/64 from a whole number, far beyond the rounding); otherwise it is
// gathered from the table of all labels.
class Inks {
 public:
  PLD_WIDE Inks(const Rgb8* palette, size_t size)
      : m_table(size <= 32 ? nullptr : ColourTable::For(palette, size)), m_small(size <= 32) {
    alignas(64) std::uint32_t entries[32] = {};
    for (size_t i = 0; i < size && i < 32; ++i) entries[i] = Packed(palette[i]);
    m_lo = _mm512_load_si512(entries);
    m_hi = _mm512_load_si512(entries + 16);
    m_size = _mm512_set1_epi32(static_cast<int>(size));
    m_reciprocal = _mm512_set1_ps(1.f / static_cast<float>(size));
  }
  PLD_WIDE __m512i Of(__m256i labels, __mmask16 wanted) const {
    const __m512i l = _mm512_cvtepu16_epi32(labels);
    if (!m_small) return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), wanted, l, m_table, 4);
    const __m512 x = _mm512_add_ps(_mm512_cvtepi32_ps(l), _mm512_set1_ps(0.5f));
    const __m512i quotient = _mm512_cvttps_epi32(_mm512_mul_ps(x, m_reciprocal));
    const __m512i entry = _mm512_sub_epi32(l, _mm512_mullo_epi32(quotient, m_size));
    return _mm512_permutex2var_epi32(m_lo, entry, m_hi);
  }

 private:
  const std::uint32_t* m_table;
  bool m_small;
  __m512i m_lo, m_hi, m_size;
  __m512 m_reciprocal;
};

// The blend of one colour over 64 picture bytes from the rows of its channels: each row of 256
// bytes is looked up in two halves of 128, chosen by the top bit of the picture byte.
PLD_WIDE inline __m512i Lookup(const unsigned char* row, __m512i p, __mmask64 top) {
  const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(row), p, _mm512_loadu_si512(row + 64));
  const __m512i high = _mm512_permutex2var_epi8(_mm512_loadu_si512(row + 128), p, _mm512_loadu_si512(row + 192));
  return _mm512_mask_blend_epi8(top, low, high);
}

// Draws one vector (64 bytes) of a group: colour where drawn, at edges, or blended inside.
PLD_WIDE inline void DrawBytes(unsigned char* px, int mode, __m512i flags, __m512i pixelIndex, __m512i colour, __m512 t,
                               __m512 oneMinusT, const unsigned char* const* rows, const __mmask64* channels) {
  const __m512i f = _mm512_permutexvar_epi8(pixelIndex, flags);
  const __mmask64 draw = _mm512_test_epi8_mask(f, _mm512_set1_epi8(1));
  if (!draw) return;
  const __mmask64 edge = _mm512_test_epi8_mask(f, _mm512_set1_epi8(2));
  if (mode == 0) {
    _mm512_mask_storeu_epi8(px, draw, colour);
  } else if (mode == 1 || draw == edge) {
    _mm512_mask_storeu_epi8(px, edge, colour);
  } else {
    const __m512i p = _mm512_maskz_loadu_epi8(draw, px);
    __m512i mixed;
    if (rows) {  // one colour: its channels' rows of the mix table
      const __mmask64 top = _mm512_movepi8_mask(p);
      mixed = _mm512_mask_blend_epi8(channels[1], Lookup(rows[0], p, top), Lookup(rows[1], p, top));
      mixed = _mm512_mask_blend_epi8(channels[2], mixed, Lookup(rows[2], p, top));
    } else {
      mixed = Mix64(p, colour, t, oneMinusT);
    }
    _mm512_mask_storeu_epi8(px, draw, _mm512_mask_blend_epi8(edge, mixed, colour));
  }
}

}  // namespace

PLD_WIDE void BlendSliceWide(const unsigned short* labels, const unsigned char* marks, size_t n, float t,
                             const unsigned char* mix, const Rgb8* palette, size_t paletteSize, Rgb8* pixels) {
  auto* const out = reinterpret_cast<unsigned char*>(pixels);
  const int mode = t == 0.f ? 0 : t == 1.f ? 1 : 2;  // opaque, boundaries only, blended
  const __m512 tv = _mm512_set1_ps(t), uv = _mm512_set1_ps(1.f - t);
  const Inks inks(palette, paletteSize);
  const __m512i colour0 = _mm512_load_si512(kLayout.colour[0]), colour1 = _mm512_load_si512(kLayout.colour[1]),
                colour2 = _mm512_load_si512(kLayout.colour[2]);
  const __m512i pixel0 = _mm512_load_si512(kLayout.pixel[0]), pixel1 = _mm512_load_si512(kLayout.pixel[1]),
                pixel2 = _mm512_load_si512(kLayout.pixel[2]);

  // Blends over one label whose pixels fill a whole vector come from the mix table rows of its
  // colour, a few byte lookups instead of the single precision sums. The vectors of a group
  // cover pixels 0 to 21, 21 to 42 and 42 to 63; a vector has one label when none of its pixels
  // after the first starts a new run.
  const __mmask64 single[3] = {((__mmask64(1) << 21) - 1) << 1, ((__mmask64(1) << 21) - 1) << 22,
                               ((__mmask64(1) << 21) - 1) << 43};
  const size_t firstPixel[3] = {0, 21, 42};
  __mmask64 channels[3][3];
  for (int q = 0; q < 3; ++q)
    for (int c = 0; c < 3; ++c) {
      channels[q][c] = 0;
      for (int j = 0; j < 64; ++j)
        if ((64 * q + j) % 3 == c) channels[q][c] |= __mmask64(1) << j;
    }
  alignas(64) short previous[2][32];  // lane i takes lane i - 1, of lo alone and of hi after lo
  for (int i = 0; i < 32; ++i) {
    previous[0][i] = static_cast<short>(i == 0 ? 0 : i - 1);
    previous[1][i] = static_cast<short>(i == 0 ? 32 + 31 : i - 1);
  }
  const __m512i previousLo = _mm512_load_si512(previous[0]), previousHi = _mm512_load_si512(previous[1]);
  // label mod size without a division (exact for 16-bit labels and sizes); larger palettes hold
  // every label as itself.
  const bool fewEntries = paletteSize <= 0xFFFF;
  const std::uint64_t magic = fewEntries ? ~std::uint64_t(0) / paletteSize + 1 : 0;
  unsigned short rowsLabel = 0;
  const unsigned char* rows[3] = {nullptr, nullptr, nullptr};

  // Groups of 64 pixels: every vector of the picture is read at most once and before it is
  // written, and no masked store overlaps a later read.
  constexpr size_t kAhead = 4;  // groups
  for (size_t g = 0; g < n; g += 64) {
    const size_t count = n - g < 64 ? n - g : 64;
    if (g + (kAhead + 1) * 64 <= n) {
      const size_t a = g + kAhead * 64;
      _mm_prefetch(reinterpret_cast<const char*>(labels + a), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(labels + a + 32), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(marks + a), _MM_HINT_T0);
      for (int k = 0; k < 3; ++k) _mm_prefetch(reinterpret_cast<const char*>(out + 3 * a + 64 * k), _MM_HINT_T0);
    }
    const __m512i lo = _mm512_maskz_loadu_epi16(Lanes32(count), labels + g);
    const __m512i hi = _mm512_maskz_loadu_epi16(Lanes32(count < 32 ? 0 : count - 32), labels + g + 32);
    const __mmask64 labelled = _mm512_kunpackd(_mm512_test_epi16_mask(hi, hi), _mm512_test_epi16_mask(lo, lo));
    if (!labelled) continue;  // background
    __mmask64 boundary = 0;   // opaque labels need no marks
    if (mode != 0) {
      const __mmask64 lanes = count == 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1;
      const __m512i m = _mm512_maskz_loadu_epi8(lanes, marks + g);
      boundary = _mm512_mask_test_epi8_mask(labelled, m, m);
    }
    // One byte per pixel: bit 0 labelled, bit 1 boundary.
    const __m512i flags =
        _mm512_mask_mov_epi8(_mm512_maskz_mov_epi8(labelled, _mm512_set1_epi8(1)), boundary, _mm512_set1_epi8(3));
    const __mmask64 drawn = mode == 1 ? boundary : labelled;  // colours only where they will be drawn
    const __m512i w0 = inks.Of(_mm512_castsi512_si256(lo), static_cast<__mmask16>(drawn));
    const __m512i w1 = inks.Of(_mm512_extracti64x4_epi64(lo, 1), static_cast<__mmask16>(drawn >> 16));
    const __m512i w2 = inks.Of(_mm512_castsi512_si256(hi), static_cast<__mmask16>(drawn >> 32));
    const __m512i w3 = inks.Of(_mm512_extracti64x4_epi64(hi, 1), static_cast<__mmask16>(drawn >> 48));
    __mmask64 runStarts = ~__mmask64(0);
    if (mix)
      runStarts = _mm512_kunpackd(_mm512_cmpneq_epi16_mask(hi, _mm512_permutex2var_epi16(hi, previousHi, lo)),
                                  _mm512_cmpneq_epi16_mask(lo, _mm512_permutexvar_epi16(previousLo, lo)));
    // The rows of the one label of vector q, or null.
    const auto rowsOf = [&](int q) -> const unsigned char* const* {
      if (runStarts & single[q] || firstPixel[q] >= count) return nullptr;
      const unsigned short v = labels[g + firstPixel[q]];
      if (v == 0) return nullptr;
      if (v != rowsLabel) {
        rowsLabel = v;
        const size_t entry =
            fewEntries ? static_cast<size_t>((static_cast<unsigned __int128>(magic * v) * paletteSize) >> 64) : v;
        const Rgb8 c = palette[entry];
        rows[0] = mix + 256 * c.red;
        rows[1] = mix + 256 * c.green;
        rows[2] = mix + 256 * c.blue;
      }
      return rows;
    };
    unsigned char* const px = out + 3 * g;
    DrawBytes(px, mode, flags, pixel0, _mm512_permutex2var_epi8(w0, colour0, w1), tv, uv, rowsOf(0), channels[0]);
    DrawBytes(px + 64, mode, flags, pixel1, _mm512_permutex2var_epi8(w1, colour1, w2), tv, uv, rowsOf(1), channels[1]);
    DrawBytes(px + 128, mode, flags, pixel2, _mm512_permutex2var_epi8(w2, colour2, w3), tv, uv, rowsOf(2), channels[2]);
  }
}

}  // namespace pld::overlay_rows
