#pragma once
// The rendered label layers of one kind of window.
#include "model/export.h"
#include <qub/image3d.h>

#include <cstddef>
#include <vector>

#include "base/overlayer.h"

namespace pld {

template <class L>
class PLD_EXPORT pld_OverlayBuffer {
 public:
  explicit pld_OverlayBuffer(pld_OverlayWindowType type) : m_windowType(type) {}

  // Layer 0: the slice's labels or the component projection; layer 1: the boundary projection
  // (projection types) or a second copy (pld_OW_LABELS). i is 0 or 1.
  qub::Image3d<L>& GetLayer(size_t i) { return m_layers[i]; }
  const qub::Image3d<L>& GetLayer(size_t i) const { return m_layers[i]; }
  // Layers filled by the last render: 1 for slices, 2 otherwise, 0 before the first render.
  size_t GetLayersCount() const { return m_layersCount; }
  void SetLayersCount(size_t count) { m_layersCount = count; }
  pld_OverlayWindowType GetWindowType() const { return m_windowType; }

  // Boundary marks of a slice layer, one per voxel of layer 0 (non-zero: boundary). They are
  // kept beside the labels so that every 16-bit value stays a label of its own.
  std::vector<unsigned char>& GetMarks() { return m_marks; }
  const std::vector<unsigned char>& GetMarks() const { return m_marks; }

  // The drawn plane of layer 0: XY is size x by size y, XZ size x by size z, YZ size y by size z.
  size_t GetWidth() const {
    const bool yz = m_windowType == pld_OW_YZ_SLICE || m_windowType == pld_OW_YZ_PROJECTION;
    return yz ? m_layers[0].GetSizeY() : m_layers[0].GetSizeX();
  }
  size_t GetHeight() const {
    const bool xy =
        m_windowType == pld_OW_LABELS || m_windowType == pld_OW_XY_SLICE || m_windowType == pld_OW_XY_PROJECTION;
    return xy ? m_layers[0].GetSizeY() : m_layers[0].GetSizeZ();
  }

 private:
  qub::Image3d<L> m_layers[2];
  size_t m_layersCount = 0;
  pld_OverlayWindowType m_windowType;
  std::vector<unsigned char> m_marks;
};

extern template class pld_OverlayBuffer<unsigned short>;

}  // namespace pld
