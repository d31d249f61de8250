#pragma once
// Viewers that lay a label image over a 4D image: the frame with the mapping module of the voxel
// type and the overlaying module of the labels, and a labeled canvas over both, assembled but not
// shown.
#include "model/export.h"
#include "viewer/pld_frame.h"

#include "base/canvas_types.h"
#include "model/pld_image4d.h"
#include "model/pld_labeledimage4d.h"

namespace pld {

// ownImage hands the image to the canvas, ownLabels the labels to the overlaying module; what
// is not handed over stays the caller's and must outlive the frame. labels must have been read
// against image. A failure destroys everything built so far, and the images it was told to own,
// before the exception leaves. Never returns null.
template <class T, class L, class O>
PLD_EXPORT pld_BrontelFrame* pld_CreateLabeledImage3dFrame(hyx::Image4d<T>* image, hyx::LabeledImage4d<L, O>* labels,
                                                           bool ownImage, bool ownLabels, wxWindow* parent, int id,
                                                           const wxString& title,
                                                           const wxPoint& pos = wxDefaultPosition,
                                                           const wxSize& size = wxDefaultSize,
                                                           long style = wxDEFAULT_FRAME_STYLE);

#define PLD_EXTERN_LABELED_FRAME(T, L, O)                                                                             \
  extern template pld_BrontelFrame* pld_CreateLabeledImage3dFrame(hyx::Image4d<T>*, hyx::LabeledImage4d<L, O>*, bool, \
                                                                  bool, wxWindow*, int, const wxString&,              \
                                                                  const wxPoint&, const wxSize&, long);
PLD_FOR_EACH_LABELED_TYPE(PLD_EXTERN_LABELED_FRAME)
#undef PLD_EXTERN_LABELED_FRAME

}  // namespace pld
