#pragma once
// How the volume view holds a texel of its volume. The slices sample colour and opacity, both
// filtered as stored, so each texel carries the opacity beside its colour; a volume whose colours
// are all gray needs only one luminance byte for the colour.
namespace pld {

enum class vol3D_TexelLayout {
  RGBA,            // red, green, blue, opacity: 4 bytes
  LuminanceAlpha,  // gray level, opacity: 2 bytes
};

inline int vol3D_TexelBytes(vol3D_TexelLayout layout) { return layout == vol3D_TexelLayout::RGBA ? 4 : 2; }

}  // namespace pld
