#pragma once
// The slice canvas of a 4D image with a label image laid over it: the typed canvas plus the
// overlayer's six window buffers (slice and projection of each view), blended into each view's
// colours before the picture is oriented, the label under the mouse in the info frame, and the
// label surfaces of the current time point for the volume view.
#include "model/export.h"
#include "base/canvas_types.h"
#include "base/overlayer.h"
#include "viewer/pld_imagecanvas3d.h"

#include <cstddef>

namespace pld {

// How often the labeled stages of Draw ran, per view (XY, XZ, YZ).
struct pld_OverlayCounters {
  unsigned long blends[3] = {0, 0, 0};        // overlays laid over a freshly mapped picture
  unsigned long sliceRenders[3] = {0, 0, 0};  // slice buffers rendered
  unsigned long projRenders[3] = {0, 0, 0};   // projection buffers rendered
  unsigned long paintErrors = 0;              // draws that failed and kept the last picture
};

template <class T, class L, class O>
class PLD_EXPORT pld_LabeledImageBrontelCanvas : public pld_ImageBrontelCanvas<T> {
 public:
  // mapper and overlayer are not owned and must outlive the canvas. The overlayer's buffers are
  // created here; a failure to create them propagates.
  pld_LabeledImageBrontelCanvas(wxWindow* parent, const pld_Mapper<T>& mapper, pld_Overlayer<L, O>& overlayer,
                                hyx::Image4d<T>* image, bool ownImage, int id, const wxPoint& pos, const wxSize& size);
  ~pld_LabeledImageBrontelCanvas() override;

  // Never throws: a failure is logged once and the window keeps its last picture.
  void Draw(wxDC& dc, pld_ProjectionType view) override;
  void OverlayingChanged(pld_OverlayingEvent& event) override;
  void OnDataChange() override;
  void OnTimeChange() override;
  // Label meshes of the current time point to the volume view, if there is one (also hidden).
  void UpdateIsosurface() override;

  const pld_OverlayCounters& GetOverlayCounters() const { return m_overlayCounters; }
  // The overlayer's buffer of a view (0 XY, 1 XZ, 2 YZ): its slice buffer, or with projection its
  // projection buffer.
  std::size_t GetBufferId(int view, bool projection) const { return m_bufferIds[view + (projection ? 3 : 0)]; }

 protected:
  void InfoFrame_BuildContents(wxFrame* frame) override;
  void InfoFrame_UpdatePixelInfo() override;

  bool OverlayDirty(int view) const { return m_overlayDirty[view]; }

 private:
  void DrawLabeled(wxDC& dc, int view);
  void RebuildLabeledPicture(int view);
  // The label under client point (x, y) of a view's window, as the last draw left it; false
  // (text untouched) where the last draw prepared no labels.
  bool GetLabelInfo(pld_ProjectionType type, int x, int y, wxString& text) const;
  void MarkOverlayDirty();

  std::size_t m_bufferIds[6] = {0, 0, 0, 0, 0, 0};
  bool m_overlayDirty[3] = {true, true, true};
  pld_Overlayer<L, O>* m_overlayer;
  // What each buffer was last given: its size and the time point rendered into it, so that the
  // readout never asks for a label the buffer does not hold.
  qub::Vector3d<std::size_t> m_bufferSize[6];
  std::size_t m_renderedTime[6];
  bool m_paintFailing = false;  // the last draw failed: the next failure is not logged again
  pld_OverlayCounters m_overlayCounters;
};

#define PLD_EXTERN_LABELED_CANVAS(T, L, O) extern template class pld_LabeledImageBrontelCanvas<T, L, O>;
PLD_FOR_EACH_LABELED_TYPE(PLD_EXTERN_LABELED_CANVAS)
#undef PLD_EXTERN_LABELED_CANVAS

}  // namespace pld
