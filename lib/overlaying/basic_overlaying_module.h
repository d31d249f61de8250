#pragma once
// The overlay of a label sequence: the Overlaying menu of its module, and the overlayer that
// renders the labels of a slice or their projections into window buffers and blends them into
// the windows' pictures.
#include "model/export.h"
#include "base/label_overlay.h"
#include "model/pld_labeledimage4d.h"
#include "overlaying/overlaying_module.h"

namespace pld {

template <class L, class O>
class PLD_EXPORT pld_BasicOverlayingModule : public pld_OverlayingModule<L, O> {
 public:
  // labels may be null (nothing to overlay); with ownLabels the module deletes them.
  pld_BasicOverlayingModule(wxFrame* frame, hyx::LabeledImage4d<L, O>* labels, bool ownLabels);
  ~pld_BasicOverlayingModule() override;

  void Overlay(size_t buffer, Buffer2d<qub::RGB_generic<unsigned char>>& picture) const override;
  bool SetPosition(bool flag, const wxString& text, const wxRect* rect) override;
  // The labels never change while the module lives, so there is nothing to load and the
  // projections taken so far stay. Reports false.
  bool LoadOverlay(bool flag, const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& offset,
                   const qub::Resolution& resolution) override;
  bool IsEmpty(bool flag, size_t t) const override;
  size_t Buffer_Create(pld_OverlayWindowType type) override;
  void Buffer_SetDim(size_t buffer, const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& offset,
                     const qub::Vector3d<float>& resolution) override;
  void Buffer_Render(size_t buffer, size_t t) override;
  L Buffer_GetValue(size_t buffer, const qub::Vector3d<size_t>& position) const override;

  // The rendering below the GUI (buffers, projection caches).
  const LabelOverlay<L, O>& GetLabelOverlay() const { return m_overlay; }

 protected:
  const qub::LabeledImage3d<L, O>* GetLabeledImage(bool a, bool b, size_t t) const override;

 private:
  LabelOverlay<L, O> m_overlay;
};

extern template class pld_BasicOverlayingModule<unsigned short, unsigned char>;
extern template class pld_BasicOverlayingModule<unsigned short, unsigned short>;
extern template class pld_BasicOverlayingModule<unsigned short, bool>;

}  // namespace pld
