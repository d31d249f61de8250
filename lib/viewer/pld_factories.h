#pragma once
// The viewers the program asks for: a frame with the mapping module of the voxel type and a
// typed canvas over the image, assembled but not shown.
#include "model/export.h"
#include "viewer/pld_frame.h"

#include "base/canvas_types.h"
#include "model/pld_image4d.h"

namespace pld {

// ownImage hands the image to the canvas, which deletes it with the frame; otherwise it stays
// the caller's and must outlive the frame. The image needs at least one time point. A failure
// (a constant image, for one) destroys everything built so far, and the image too when
// ownImage is set, before the exception leaves. Never returns null.
template <class T>
PLD_EXPORT pld_BrontelFrame* pld_CreateImage3dFrame(hyx::Image4d<T>* image, bool ownImage, wxWindow* parent, int id,
                                                    const wxString& title, const wxPoint& pos = wxDefaultPosition,
                                                    const wxSize& size = wxDefaultSize,
                                                    long style = wxDEFAULT_FRAME_STYLE);

#define PLD_EXTERN_IMAGE_FRAME(T)                                                                                   \
  extern template pld_BrontelFrame* pld_CreateImage3dFrame(hyx::Image4d<T>*, bool, wxWindow*, int, const wxString&, \
                                                           const wxPoint&, const wxSize&, long);
PLD_FOR_EACH_IMAGE_VIEWER_TYPE(PLD_EXTERN_IMAGE_FRAME)
#undef PLD_EXTERN_IMAGE_FRAME

}  // namespace pld
