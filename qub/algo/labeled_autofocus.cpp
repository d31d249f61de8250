/*
 * Projects a 3D label image onto one plane (XY, XZ or YZ) through detail::Project, optionally
 * keeping only the labels a mask selects, and optionally thinning the result to the outlines of
 * the projected regions. The three public entry points differ only in the axis they pass to
 * LabeledAutofocus. LabeledAutofocus builds a lookup table from the mask, runs the projection,
 * then gives the plane's two extents to KeepOutline. An output that is the source itself is built
 * in a temporary and moved in.
 */
#include <qub/autofocus.h>

#include "af_kernels.h"

#include <limits>
#include <utility>
#include <vector>

namespace qub {

namespace {

// Labels that do not take part read as background.
template <class L>
struct MaskedLabel {
  const L* table;
  // The table has one entry per value of L, so any v is a valid index; a label the mask leaves out
  // maps to 0.
  L operator()(L v) const { return table[v]; }
};

// Keeps the labels on the outline of the projected label map: the plane's first and last row and
// column, and every pixel with a 4-neighbour of another label (background included).
template <class L>
void KeepOutline(L* plane, size_t w, size_t h) {
  // Neighbour tests read this copy, not the plane being cleared: otherwise clearing a pixel would
  // make its right and lower neighbours look like edges.
  const std::vector<L> c(plane, plane + w * h);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      const size_t p = y * w + x;
      const L v = c[p];
      // This test also keeps the four neighbour indices below inside the plane.
      if (v == 0 || x == 0 || y == 0 || x + 1 == w || y + 1 == h) continue;
      // Example: a 3 x 3 block of label 5 in background keeps its eight outer pixels; only the
      // centre, whose four neighbours are all 5, is cleared.
      const bool edge = c[p - 1] != v || c[p + 1] != v || c[p - w] != v || c[p + w] != v;
      if (!edge) plane[p] = 0;
    }
  }
}

template <class L, class O>
void LabeledAutofocus(const LabeledImage3d<L, O>& src, Image3d<L>& out, const std::vector<bool>* labelMask,
                      bool boundaries, detail::AfAxis axis) {
  // For 16-bit labels the table has 65536 entries.
  static_assert(std::is_unsigned_v<L> && sizeof(L) <= 2, "the mask table has one entry per label value");
  const Image3d<L>& labels = src;
  // A LabeledImage3d is an Image3d<L>, so out may be the source itself.
  if (&labels == &out) {  // sizing the result would destroy the source
    Image3d<L> tmp;
    LabeledAutofocus(src, tmp, labelMask, boundaries, axis);
    out = std::move(tmp);
    return;
  }
  if (!labelMask) {
    detail::Project(labels, out, axis, detail::KeepValue());
  } else {
    std::vector<L> table(size_t(std::numeric_limits<L>::max()) + 1);
    // Entry 0 stays 0, and labels past the mask's end read as background. Example: mask {false,
    // true, false} keeps label 1 and maps 2 and 7 to 0.
    for (size_t l = 1; l < table.size(); ++l) table[l] = l < labelMask->size() && (*labelMask)[l] ? L(l) : L(0);
    detail::Project(labels, out, axis, MaskedLabel<L>{table.data()});
  }
  if (!boundaries || out.GetNumVoxels() == 0) return;
  const Vector3d<size_t> n = out.GetSize();
  switch (axis) {
    case detail::AfAxis::XY:
      // The plane's width and height come from the two axes that survive the projection, e.g. x
      // and z for XZ.
      KeepOutline(out.GetFirstVoxelAddr(), n.x, n.y);
      break;
    case detail::AfAxis::XZ:
      KeepOutline(out.GetFirstVoxelAddr(), n.x, n.z);
      break;
    case detail::AfAxis::YZ:
      KeepOutline(out.GetFirstVoxelAddr(), n.y, n.z);
      break;
  }
}

}  // namespace

template <class L, class O>
void Get_Labeled_AF_XY(const LabeledImage3d<L, O>& src, Image3d<L>& out, const std::vector<bool>* labelMask,
                       bool boundaries) {
  LabeledAutofocus(src, out, labelMask, boundaries, detail::AfAxis::XY);
}
template <class L, class O>
void Get_Labeled_AF_XZ(const LabeledImage3d<L, O>& src, Image3d<L>& out, const std::vector<bool>* labelMask,
                       bool boundaries) {
  LabeledAutofocus(src, out, labelMask, boundaries, detail::AfAxis::XZ);
}
template <class L, class O>
void Get_Labeled_AF_YZ(const LabeledImage3d<L, O>& src, Image3d<L>& out, const std::vector<bool>* labelMask,
                       bool boundaries) {
  LabeledAutofocus(src, out, labelMask, boundaries, detail::AfAxis::YZ);
}

#define QUB_INSTANTIATE_LABELED_AF(O, L)                                                                           \
  template void Get_Labeled_AF_XY<L, O>(const LabeledImage3d<L, O>&, Image3d<L>&, const std::vector<bool>*, bool); \
  template void Get_Labeled_AF_XZ<L, O>(const LabeledImage3d<L, O>&, Image3d<L>&, const std::vector<bool>*, bool); \
  template void Get_Labeled_AF_YZ<L, O>(const LabeledImage3d<L, O>&, Image3d<L>&, const std::vector<bool>*, bool);
// Instantiates the three entry points with unsigned short labels for each source type the list
// macro names.
QUB_FOR_EACH_LABEL_SOURCE_TYPE(QUB_INSTANTIATE_LABELED_AF, unsigned short)
#undef QUB_INSTANTIATE_LABELED_AF

}  // namespace qub
