#pragma once
// The label overlay of one viewer below the GUI: the label sequence, one buffer per kind of
// window, the labeled projections of each axis and time point (computed once, kept), rendering
// of buffers and their blending into RGB pictures.
#include <qub/image3d.h>
#include <qub/labeled_image3d.h>
#include <qub/rgb.h>
#include <qub/vector3d.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "base/buffer2d.h"
#include "base/overlay_buffer.h"
#include "base/overlayer.h"
#include "model/pld_labeledimage4d.h"

namespace pld {

using Rgb8 = qub::RGB_generic<unsigned char>;

// Marks (1) every labeled pixel of a w x h row-major plane that lies in its first or last row or
// column or has a 4-neighbour of another label (background included); all others get 0.
template <class L>
void MarkBoundaries(const L* labels, size_t w, size_t h, unsigned char* marks);

// picture x t + colour x (1 - t) per channel in single precision, truncated.
inline Rgb8 BlendColour(const Rgb8& picture, const Rgb8& colour, float t, float oneMinusT) {
  return Rgb8(static_cast<unsigned char>(float(picture.red) * t + float(colour.red) * oneMinusT),
              static_cast<unsigned char>(float(picture.green) * t + float(colour.green) * oneMinusT),
              static_cast<unsigned char>(float(picture.blue) * t + float(colour.blue) * oneMinusT));
}

// Lays the last render of buffer over picture with the palette (label l takes entry
// l mod paletteSize) at the transparency t, clamped into [0, 1]. Slices: boundary pixels opaque,
// interiors opaque at t = 0, blended below 1, untouched at 1. Projections: the boundary label's
// colour first, then the component's likewise. A picture whose pixel count differs from the
// layers' voxel count is left alone, and so is background (label 0).
template <class L>
void BlendOverlay(const pld_OverlayBuffer<L>& buffer, const Rgb8* palette, size_t paletteSize, float t,
                  Buffer2d<Rgb8>& picture);

template <class L, class O>
class LabelOverlay {
 public:
  using Labels = hyx::LabeledImage4d<L, O>;
  using Frame = qub::LabeledImage3d<L, O>;

  // labels may be null (nothing to overlay); with own the overlay deletes them.
  LabelOverlay(Labels* labels, bool own);
  ~LabelOverlay();
  LabelOverlay(const LabelOverlay&) = delete;
  LabelOverlay& operator=(const LabelOverlay&) = delete;

  // Frame t, or null outside the sequence.
  const Frame* GetFrame(size_t t) const;
  // No frame t, or a frame without voxels.
  bool IsEmpty(size_t t) const;

  // Buffer ids are indices; an id that was not handed out is ignored everywhere.
  size_t CreateBuffer(pld_OverlayWindowType type);
  const pld_OverlayBuffer<L>* GetBuffer(size_t id) const {
    return id < m_buffers.size() ? m_buffers[id].get() : nullptr;
  }
  // The geometry of both layers; the buffer then has no layers in use until the next render.
  void SetDim(size_t id, const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& offset,
              const qub::Vector3d<float>& resolution);
  // Clears the buffer's layers, then fills them from time point t into their own geometry.
  void Render(size_t id, size_t t);
  // BlendOverlay of the buffer.
  void Blend(size_t id, const Rgb8* palette, size_t paletteSize, float transparency, Buffer2d<Rgb8>& picture) const;
  // The label drawn at a position of layer 0; 0 outside it or before the first render.
  L GetValue(size_t id, const qub::Vector3d<size_t>& position) const;

  // How many (axis, time point) projections have been computed.
  size_t GetProjectionCount() const { return m_projectionCount; }

 private:
  struct Projection {
    qub::Image3d<L> components;
    qub::Image3d<L> boundaries;
    bool ready = false;
  };
  // The cached projections of time point t along the window type's depth axis.
  const Projection& ProjectionOf(pld_OverlayWindowType type, size_t t);
  void ComputeBoundary(pld_OverlayBuffer<L>& buffer);

  Labels* m_labels;
  bool m_ownLabels;
  std::vector<Projection> m_projections[3];  // XY, XZ, YZ; one entry per time point
  std::vector<std::unique_ptr<pld_OverlayBuffer<L>>> m_buffers;
  size_t m_projectionCount = 0;
};

extern template class LabelOverlay<unsigned short, unsigned char>;
extern template class LabelOverlay<unsigned short, unsigned short>;
extern template class LabelOverlay<unsigned short, bool>;

}  // namespace pld
