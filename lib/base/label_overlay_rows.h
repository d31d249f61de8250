#pragma once
// The wide forms of the label overlay's inner loops: boundary marks of one row and the blend of
// a slice into RGB pixels, on 512-bit vectors where the processor has them. They give the very
// bytes of the plain loops in label_overlay.cpp, which run everywhere else.
#include <qub/rgb.h>

#include <cstddef>

namespace pld::overlay_rows {

// Whether this processor can run the wide forms.
bool WideSupported();
// Whether they run: by default wherever they can. Tests switch them off to compare both forms;
// switching on where they cannot run has no effect. Returns the previous setting.
bool UseWide(bool on);
bool WideActive();

// out[x] = 1 where row[x] is labelled and lies in the first or last column, or differs from a
// 4-neighbour; 0 elsewhere. Without up or down (an outer row) every labelled pixel is marked.
void MarkRowWide(const unsigned short* up, const unsigned short* row, const unsigned short* down, size_t w,
                 unsigned char* out);

// The slice blend of n pixels (labels, marks, transparency t in [0, 1]) as BlendOverlay does it.
// For 0 < t < 1, mix holds the blend of every colour channel value c (row) over every picture
// channel value p (column) at t, 256 x 256 bytes.
void BlendSliceWide(const unsigned short* labels, const unsigned char* marks, size_t n, float t,
                    const unsigned char* mix, const qub::RGB_generic<unsigned char>* palette, size_t paletteSize,
                    qub::RGB_generic<unsigned char>* pixels);

}  // namespace pld::overlay_rows
