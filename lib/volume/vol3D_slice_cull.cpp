#include "volume/vol3D_slice_cull.h"

#include <algorithm>
#include <cmath>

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
}

void vol3D_AlphaBricks::Clear() {
  bricks.clear();
  bricks.shrink_to_fit();
  for (int i = 0; i < 3; ++i) texels[i] = count[i] = 0;
}

void vol3D_AlphaBricks::AddSlice(size_t z, const unsigned char* rgba) {
  if (bricks.empty() || z >= size_t(texels[2])) return;
  unsigned char* plane = &bricks[(z / kBrick) * size_t(count[0]) * size_t(count[1])];
  const size_t w = size_t(texels[0]);
  for (int y = 0; y < texels[1]; ++y) {
    const unsigned char* row = rgba + 4 * w * size_t(y);
    unsigned char* out = plane + size_t(y / kBrick) * size_t(count[0]);
    size_t x = 0;
    for (int b = 0; x + kBrick <= w; ++b, x += kBrick) {
      unsigned char m = out[b];
      for (int i = 0; i < kBrick; ++i) m = std::max(m, row[4 * (x + size_t(i)) + 3]);
      out[b] = m;
    }
    if (x < w) {
      unsigned char& m = out[x / kBrick];
      for (; x < w; ++x) m = std::max(m, row[4 * x + 3]);
    }
  }
}

void vol3D_AlphaBricks::AddVolume(const unsigned char* rgba) {
  const size_t slice = 4 * size_t(texels[0]) * size_t(texels[1]);
  for (int z = 0; z < texels[2]; ++z) AddSlice(size_t(z), rgba + size_t(z) * slice);
}

unsigned char vol3D_AlphaBricks::MaxAlpha(const int lo[3], const int hi[3], int limit) const {
  int a[3], b[3];
  for (int i = 0; i < 3; ++i) {
    if (lo[i] > hi[i] || texels[i] == 0) return 0;
    // The sampler clamps to the edge: a range outside the volume reads its outermost texels.
    const int l = std::clamp(lo[i], 0, texels[i] - 1), h = std::clamp(hi[i], 0, texels[i] - 1);
    a[i] = l / kBrick;
    b[i] = h / kBrick;
  }
  unsigned char m = 0;
  for (int z = a[2]; z <= b[2]; ++z)
    for (int y = a[1]; y <= b[1]; ++y) {
      const unsigned char* row = &bricks[(size_t(z) * size_t(count[1]) + size_t(y)) * size_t(count[0])];
      for (int x = a[0]; x <= b[0]; ++x) m = std::max(m, row[x]);
      if (m > limit) return m;
    }
  return m;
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
  uint64_t visible = 0;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) {
      const int corner[4] = {8 * i + j, 8 * i + j + 1, 8 * (i + 1) + j, 8 * (i + 1) + j + 1};
      int lo[3], hi[3];
      bool finite = true;
      for (int a = 0; a < 3 && finite; ++a) {
        float mn = u[corner[0]][a], mx = mn;
        for (int c = 1; c < 4; ++c) {
          mn = std::min(mn, u[corner[c]][a]);
          mx = std::max(mx, u[corner[c]][a]);
        }
        finite = std::isfinite(mn) && std::isfinite(mx);
        // Any point of the quad's triangles lies within the corners' box; linear filtering reads
        // the texel below and the one above, and a texel of margin covers rounding in the
        // rasteriser's interpolation.
        const float limit = t.size[a] + 4;
        if (finite) {
          lo[a] = int(std::floor(std::clamp(mn, -4.f, limit))) - 1;
          hi[a] = int(std::floor(std::clamp(mx, -4.f, limit))) + 2;
        }
      }
      if (!finite || bricks.MaxAlpha(lo, hi, invisibleAlpha) > invisibleAlpha) visible |= uint64_t(1) << (7 * i + j);
    }
  return visible;
}

}  // namespace pld
