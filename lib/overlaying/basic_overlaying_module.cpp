/*
 * Serves the overlay of one fixed label sequence by forwarding to a LabelOverlay member. The base
 * class keeps the menu state (the on/off flag, palette and transparency), and this class hands
 * that state to the overlay on each blend. The overlay keeps one buffer per window. The index that
 * Buffer_Create returns is what the other Buffer_ calls and Overlay take.
 */
#include "overlaying/basic_overlaying_module.h"

namespace pld {

template <class L, class O>
pld_BasicOverlayingModule<L, O>::pld_BasicOverlayingModule(wxFrame* frame, hyx::LabeledImage4d<L, O>* labels,
                                                           bool ownLabels)
    : pld_OverlayingModule<L, O>(frame), m_overlay(labels, ownLabels) {}

template <class L, class O>
pld_BasicOverlayingModule<L, O>::~pld_BasicOverlayingModule() = default;

template <class L, class O>
void pld_BasicOverlayingModule<L, O>::Overlay(size_t buffer, Buffer2d<qub::RGB_generic<unsigned char>>& picture) const {
  // With overlaying off, the picture is left as rendered. Otherwise the palette and transparency
  // are read at each call, so a menu change shows on the next blend.
  if (!this->m_overlaying) return;
  m_overlay.Blend(buffer, this->m_palette, this->m_paletteSize, this->m_transparency, picture);
}

template <class L, class O>
bool pld_BasicOverlayingModule<L, O>::SetPosition(bool, const wxString&, const wxRect*) {
  // Ignores its arguments and returns false on every call.
  return false;
}

template <class L, class O>
bool pld_BasicOverlayingModule<L, O>::LoadOverlay(bool, const qub::Vector3d<size_t>&, const qub::Vector3d<float>&,
                                                  const qub::Resolution&) {
  return false;
}

template <class L, class O>
bool pld_BasicOverlayingModule<L, O>::IsEmpty(bool, size_t t) const {
  // The flag is ignored: only the overlay is asked whether frame t is empty.
  return m_overlay.IsEmpty(t);
}

template <class L, class O>
size_t pld_BasicOverlayingModule<L, O>::Buffer_Create(pld_OverlayWindowType type) {
  return m_overlay.CreateBuffer(type);
}

template <class L, class O>
void pld_BasicOverlayingModule<L, O>::Buffer_SetDim(size_t buffer, const qub::Vector3d<size_t>& size,
                                                    const qub::Vector3d<float>& offset,
                                                    const qub::Vector3d<float>& resolution) {
  m_overlay.SetDim(buffer, size, offset, resolution);
}

template <class L, class O>
void pld_BasicOverlayingModule<L, O>::Buffer_Render(size_t buffer, size_t t) {
  m_overlay.Render(buffer, t);
}

template <class L, class O>
L pld_BasicOverlayingModule<L, O>::Buffer_GetValue(size_t buffer, const qub::Vector3d<size_t>& position) const {
  return m_overlay.GetValue(buffer, position);
}

template <class L, class O>
const qub::LabeledImage3d<L, O>* pld_BasicOverlayingModule<L, O>::GetLabeledImage(bool, bool, size_t t) const {
  // Both flags are ignored: frame t of the overlay is returned, whatever they ask.
  return m_overlay.GetFrame(t);
}

// Explicit instances that match the extern declarations in the header, one for each overlay type
// O; the label type is always unsigned short.
template class pld_BasicOverlayingModule<unsigned short, unsigned char>;
template class pld_BasicOverlayingModule<unsigned short, unsigned short>;
template class pld_BasicOverlayingModule<unsigned short, bool>;

}  // namespace pld
