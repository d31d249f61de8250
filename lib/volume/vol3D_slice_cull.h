#pragma once
// Which quads of the slice stack can show anything. A fragment whose texture alpha, times the
// slice alpha, stays below the alpha test's reference is discarded; a quad that can only sample
// such texels may be left out without changing a pixel, and the rasteriser is spared its texture
// reads. Plain numbers, no GL.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <qub/vector3d.h>

namespace pld {

// Largest alpha per brick of 8 x 8 x 8 texels of a volume, and of each of its six faces. A texel
// is RGBA (4 bytes) or luminance-alpha (2 bytes); either way its alpha is its last byte.
class vol3D_AlphaBricks {
 public:
  static constexpr int kBrick = 8;

  // An empty volume of the given texel size; every brick 0 until slices are added.
  void Reset(const qub::Vector3d<size_t>& texels);
  // Forget the volume: nothing is known, so nothing may be left out.
  void Clear();
  bool Known() const { return !bricks.empty(); }
  // Takes in the alpha of z-slice z (texels.x * texels.y texels of texelBytes (4 or 2) bytes, x
  // fastest).
  void AddSlice(size_t z, const unsigned char* slice, int texelBytes = 4);
  // The whole volume at once.
  void AddVolume(const unsigned char* volume, int texelBytes = 4);
  // Largest alpha of the texels from lo to hi (inclusive; each bound clamped into the volume, as
  // the sampler clamps), up to brick granularity; 0 when lo > hi. A range beyond a face reads
  // only that face's texels, so it is bounded by the face's largest alpha as well: a transparent
  // border hides everything outside the volume. Stops early once above limit.
  unsigned char MaxAlpha(const int lo[3], const int hi[3], int limit = 255) const;

 private:
  int texels[3] = {0, 0, 0};
  int count[3] = {0, 0, 0};        // bricks per axis
  unsigned char faces[3][2] = {};  // per axis: largest alpha of the texels at index 0 and at the last
  std::vector<unsigned char> bricks;
  std::vector<uint32_t> columns;  // scratch of AddSlice: one word per texel of a row

  template <class Word>
  void AddSliceOf(size_t z, const unsigned char* slice);
};

// The largest texture alpha (0..255) that cannot pass the alpha test of slices drawn with colour
// alpha intensity and reference intensity * threshold, allowing for 8-bit rounding of both; -1
// when even alpha 0 might pass.
int vol3D_InvisibleAlpha(float intensity, float threshold);

// The slice stack's texture mapping: texture coordinate c_i = 0.5 + k_i (row i of inverse) .
// (p - (0, 0, eyeZ)) for eye position p, k = 0.5 (sx, sy, 2 sz); texel coordinate c_i n_i - 0.5.
struct vol3D_SliceTexturing {
  float row[3][3];  // k_i times row i of the inverse rotation
  float size[3];    // texels per axis
};
vol3D_SliceTexturing vol3D_MakeSliceTexturing(const float inverse[16], const qub::Vector3d<float>& textureScale,
                                              const qub::Vector3d<size_t>& texels);

// Tests compare pictures with and without leaving quads out; on by default.
void vol3D_SetSliceCulling(bool on);

// Bit 7 i + j set: the quad of row i, column j (0..6) of the slice grid, moved by z along the
// view axis, may sample a texel above invisibleAlpha.
uint64_t vol3D_VisibleQuads(const vol3D_AlphaBricks& bricks, const vol3D_SliceTexturing& t, const float grid[64][3],
                            float z, int invisibleAlpha);

}  // namespace pld
