/*
 * Maps one projection window's horizontal, vertical and depth axes onto the shared
 * pld_ViewGeometry, which it holds by reference and changes in place. Scrolling, cut moves and
 * centring made through one window therefore show at once in the others. m_axes holds the 3D axis
 * index of each window axis and is used to pick that axis's reversal flag.
 */
#include "base/window_geometry.h"

#include "base/view_layout.h"

#include <algorithm>
#include <utility>

namespace pld {

// The geometry is held by reference, so it must outlive this object.
pld_WindowGeometry::pld_WindowGeometry(pld_ViewGeometry& geometry, int horizontal, int vertical, int depth)
    : m_g(geometry), m_axes{horizontal, vertical, depth} {}

int pld_WindowGeometry::ZoomedLength(pld_WindowAxis w) const {
  return TruncToInt(Of(m_g.imageBox.size, w) * Of(m_g.scale, w));
}

float pld_WindowGeometry::WindowToImage(pld_WindowAxis w, int pos, int clientLen) const {
  return pld::WindowToImage(pos, clientLen, m_g.reversed[m_axes[w]], Of(m_g.scale, w), Of(m_g.visibleBox.offset, w));
}

int pld_WindowGeometry::CutToWindow(pld_WindowAxis w, int clientLen) const {
  return ImageToWindow(Of(m_g.cut, w), Of(m_g.visibleBox.offset, w), Of(m_g.scale, w), clientLen,
                       m_g.reversed[m_axes[w]]);
}

bool pld_WindowGeometry::Scroll(pld_WindowAxis w, int direction) {
  float& offset = Of(m_g.visibleBox.offset, w);
  const float step = Of(m_g.scrollStep, w), start = Of(m_g.imageBox.offset, w);
  if (direction < 0) return StepDown(offset, step, start);
  // The upper bound is the offset at which the visible box's far end meets the image box's far
  // end.
  return StepUp(offset, step, start + Of(m_g.imageBox.size, w) - Of(m_g.visibleBox.size, w));
}

bool pld_WindowGeometry::StepDepth(int direction) {
  float& cut = Of(m_g.cut, pld_DEPTH);
  const float step = Of(m_g.depthStep, pld_DEPTH), start = Of(m_g.imageBox.offset, pld_DEPTH);
  // Keeps the cut at least half a step inside each end. An image from 0 to 7 with step 0.2 keeps
  // it between 0.1 and 6.9.
  if (direction < 0) return StepDown(cut, step, start + 0.5f * step);
  return StepUp(cut, step, start + Of(m_g.imageBox.size, pld_DEPTH) - 0.5f * step);
}

void pld_WindowGeometry::SetCut(float h, float v) {
  for (const auto& [w, p] : {std::pair{pld_HORIZONTAL, h}, std::pair{pld_VERTICAL, v}}) {
    const float start = Of(m_g.imageBox.offset, w);
    // Clamps to the closed image box, so edge values are kept, unlike in InsideImage's strict
    // test.
    Of(m_g.cut, w) = std::min(std::max(p, start), start + Of(m_g.imageBox.size, w));
  }
}

void pld_WindowGeometry::CenterOn(float h, float v) {
  for (const auto& [w, p] : {std::pair{pld_HORIZONTAL, h}, std::pair{pld_VERTICAL, v}})
    Of(m_g.visibleBox.offset, w) =
        CenterVisible(p, Of(m_g.visibleBox.size, w), Of(m_g.imageBox.offset, w), Of(m_g.imageBox.size, w));
}

}  // namespace pld
