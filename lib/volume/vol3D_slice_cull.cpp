#include "volume/vol3D_slice_cull.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pld {
namespace {
bool culling = true;
}  // namespace

void vol3D_SetSliceCulling(bool on) { culling = on; }

void vol3D_AlphaBricks::Reset(const qub::Vector3d<size_t>& size) {
  const size_t n[3] = {size.x, size.y, size.z};
  for (int i = 0; i < 3; ++i) {
    texels[i] = int(n[i]);
    count[i] = int((n[i] + kBrick - 1) / kBrick);
  }
  bricks.assign(size_t(count[0]) * size_t(count[1]) * size_t(count[2]), 0);
  columns.assign(n[0], 0);
  std::memset(faces, 0, sizeof faces);
}

void vol3D_AlphaBricks::Clear() {
  bricks.clear();
  bricks.shrink_to_fit();
  columns.clear();
  columns.shrink_to_fit();
  for (int i = 0; i < 3; ++i) texels[i] = count[i] = 0;
  std::memset(faces, 0, sizeof faces);
}

void vol3D_AlphaBricks::AddSlice(size_t z, const unsigned char* slice, int texelBytes) {
  if (texelBytes == 2)
    AddSliceOf<uint16_t>(z, slice);
  else
    AddSliceOf<uint32_t>(z, slice);
}

template <class Word>
void vol3D_AlphaBricks::AddSliceOf(size_t z, const unsigned char* slice) {
  if (bricks.empty() || z >= size_t(texels[2])) return;
  constexpr size_t B = sizeof(Word);  // bytes per texel; alpha is the last
  constexpr int kAlphaShift = 8 * int(B - 1);
  unsigned char* plane = &bricks[(z / kBrick) * size_t(count[0]) * size_t(count[1])];
  const size_t w = size_t(texels[0]), h = size_t(texels[1]);
  unsigned char sliceMax = 0;
  for (int y0 = 0; y0 < texels[1]; y0 += kBrick) {
    const int y1 = std::min(y0 + kBrick, texels[1]);
    unsigned char* out = plane + size_t(y0 / kBrick) * size_t(count[0]);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
      // Alpha is the top byte of a texel read as a word, so the larger word has the larger
      // alpha: a plain maximum down the brick's rows, then across each brick.
      uint32_t* acc = columns.data();
      const auto word = [](const unsigned char* p) {
        Word t;
        std::memcpy(&t, p, B);
        return uint32_t(t);
      };
      const unsigned char* first = slice + B * w * size_t(y0);
      for (size_t x = 0; x < w; ++x) acc[x] = word(first + B * x);
      for (int y = y0 + 1; y < y1; ++y) {
        const unsigned char* row = slice + B * w * size_t(y);
        for (size_t x = 0; x < w; ++x) acc[x] = std::max(acc[x], word(row + B * x));
      }
      for (size_t x = 0; x < w; x += kBrick) {
        uint32_t m = 0;
        for (size_t i = x, end = std::min(x + kBrick, w); i < end; ++i) m = std::max(m, acc[i]);
        const auto a = (unsigned char)(m >> kAlphaShift);
        unsigned char& b = out[x / kBrick];
        b = std::max(b, a);
        sliceMax = std::max(sliceMax, a);
      }
    } else {
      for (int y = y0; y < y1; ++y) {
        const unsigned char* row = slice + B * w * size_t(y);
        for (size_t x = 0; x < w; ++x) {
          out[x / kBrick] = std::max(out[x / kBrick], row[B * x + B - 1]);
          sliceMax = std::max(sliceMax, row[B * x + B - 1]);
        }
      }
    }
  }
  // The faces: first and last column and row of every slice, and the first and last slice.
  const auto alpha = [&](size_t x, size_t y) { return slice[B * (w * y + x) + B - 1]; };
  for (size_t y = 0; y < h; ++y) {
    faces[0][0] = std::max(faces[0][0], alpha(0, y));
    faces[0][1] = std::max(faces[0][1], alpha(w - 1, y));
  }
  for (size_t x = 0; x < w; ++x) {
    faces[1][0] = std::max(faces[1][0], alpha(x, 0));
    faces[1][1] = std::max(faces[1][1], alpha(x, h - 1));
  }
  if (z == 0) faces[2][0] = std::max(faces[2][0], sliceMax);
  if (z + 1 == size_t(texels[2])) faces[2][1] = std::max(faces[2][1], sliceMax);
}

void vol3D_AlphaBricks::AddVolume(const unsigned char* volume, int texelBytes) {
  const size_t slice = size_t(texelBytes) * size_t(texels[0]) * size_t(texels[1]);
  for (int z = 0; z < texels[2]; ++z) AddSlice(size_t(z), volume + size_t(z) * slice, texelBytes);
}

unsigned char vol3D_AlphaBricks::MaxAlpha(const int lo[3], const int hi[3], int limit) const {
  int a[3], b[3];
  unsigned char bound = 255;
  for (int i = 0; i < 3; ++i) {
    if (lo[i] > hi[i] || texels[i] == 0) return 0;
    // The sampler clamps to the edge: a range outside the volume reads its outermost texels.
    const int l = std::clamp(lo[i], 0, texels[i] - 1), h = std::clamp(hi[i], 0, texels[i] - 1);
    if (h == 0) bound = std::min(bound, faces[i][0]);
    if (l == texels[i] - 1) bound = std::min(bound, faces[i][1]);
    a[i] = l / kBrick;
    b[i] = h / kBrick;
  }
  if (bound == 0) return 0;
  unsigned char m = 0;
  for (int z = a[2]; z <= b[2]; ++z)
    for (int y = a[1]; y <= b[1]; ++y) {
      const unsigned char* row = &bricks[(size_t(z) * size_t(count[1]) + size_t(y)) * size_t(count[0])];
      for (int x = a[0]; x <= b[0]; ++x) m = std::max(m, row[x]);
      if (m > limit) return std::min(m, bound);
    }
  return std::min(m, bound);
}

int vol3D_InvisibleAlpha(float intensity, float threshold) {
  // GL clamps both; the fragment's alpha is the texture's times the colour's, and either the
  // product or the reference may be rounded to 8 bits on the way: keep 2/255 clear of it.
  const double reference = std::clamp(double(intensity * threshold), 0.0, 1.0);
  const double colour = std::min(1.0, std::clamp(double(intensity), 0.0, 1.0) + 1.0 / 255);
  if (!(reference == reference)) return -1;  // NaN
  int invisible = -1;
  for (int a = 0; a < 256; ++a)
    if (a / 255.0 * colour + 2.0 / 255 < reference) invisible = a;
  return invisible;
}

vol3D_SliceTexturing vol3D_MakeSliceTexturing(const float inverse[16], const qub::Vector3d<float>& textureScale,
                                              const qub::Vector3d<size_t>& texels) {
  vol3D_SliceTexturing t{};
  const float k[3] = {0.5f * textureScale.x, 0.5f * textureScale.y, textureScale.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.row[i][j] = k[i] * inverse[4 * j + i];
  t.size[0] = float(texels.x);
  t.size[1] = float(texels.y);
  t.size[2] = float(texels.z);
  return t;
}

uint64_t vol3D_VisibleQuads(const vol3D_AlphaBricks& bricks, const vol3D_SliceTexturing& t, const float grid[64][3],
                            float z, int invisibleAlpha) {
  const uint64_t all = (uint64_t(1) << 49) - 1;
  if (!culling || invisibleAlpha < 0 || !bricks.Known()) return all;
  if (invisibleAlpha >= 255) return 0;
  // Texel coordinates of the grid's vertices.
  float u[64][3];
  for (int v = 0; v < 64; ++v) {
    const float p[3] = {grid[v][0], grid[v][1], grid[v][2] + z};
    for (int i = 0; i < 3; ++i)
      u[v][i] = (0.5f + t.row[i][0] * p[0] + t.row[i][1] * p[1] + t.row[i][2] * p[2]) * t.size[i] - 0.5f;
  }
  // Whether texel coordinates within [mn, mx] may read a texel above the limit: linear filtering
  // reads the texel below and the one above, and a texel of margin covers rounding in the
  // rasteriser's interpolation.
  auto mayShow = [&](const float mn[3], const float mx[3]) {
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(mn[a]) || !std::isfinite(mx[a])) return true;
      const float limit = t.size[a] + 4;
      lo[a] = int(std::floor(std::clamp(mn[a], -4.f, limit))) - 1;
      hi[a] = int(std::floor(std::clamp(mx[a], -4.f, limit))) + 2;
    }
    return bricks.MaxAlpha(lo, hi, invisibleAlpha) > invisibleAlpha;
  };
  uint64_t visible = 0;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) {
      // Corners in the order of the bilinear patch: (0, 0), (1, 0), (1, 1), (0, 1).
      const float* c[4] = {u[8 * i + j], u[8 * i + j + 1], u[8 * (i + 1) + j + 1], u[8 * (i + 1) + j]};
      float mn[3], mx[3];
      for (int a = 0; a < 3; ++a) {
        mn[a] = std::min({c[0][a], c[1][a], c[2][a], c[3][a]});
        mx[a] = std::max({c[0][a], c[1][a], c[2][a], c[3][a]});
      }
      // Any point of the quad's two triangles lies within its corners' box.
      if (!mayShow(mn, mx)) continue;
      // Finer: either pair of triangles lies within a quarter of c0 - c1 + c2 - c3 of the
      // bilinear patch through the corners (at the same parameters), and each piece of that
      // patch within the box of its own corners.
      constexpr int kSplit = 4;
      float bend[3], p[kSplit + 1][kSplit + 1][3];
      for (int a = 0; a < 3; ++a) bend[a] = 0.25f * std::abs(c[0][a] - c[1][a] + c[2][a] - c[3][a]);
      for (int y = 0; y <= kSplit; ++y)
        for (int x = 0; x <= kSplit; ++x) {
          const float s = float(x) / kSplit, r = float(y) / kSplit;
          for (int a = 0; a < 3; ++a)
            p[y][x][a] = (1 - r) * ((1 - s) * c[0][a] + s * c[1][a]) + r * ((1 - s) * c[3][a] + s * c[2][a]);
        }
      bool any = false;
      for (int y = 0; y < kSplit && !any; ++y)
        for (int x = 0; x < kSplit && !any; ++x) {
          for (int a = 0; a < 3; ++a) {
            mn[a] = std::min({p[y][x][a], p[y][x + 1][a], p[y + 1][x][a], p[y + 1][x + 1][a]}) - bend[a];
            mx[a] = std::max({p[y][x][a], p[y][x + 1][a], p[y + 1][x][a], p[y + 1][x + 1][a]}) + bend[a];
          }
          any = mayShow(mn, mx);
        }
      if (any) visible |= uint64_t(1) << (7 * i + j);
    }
  return visible;
}

}  // namespace pld
