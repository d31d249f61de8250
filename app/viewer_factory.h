#pragma once
// The one place where the program calls the library's viewer factories. Reading, counting,
// menus, titles and the logging of failures stay with the main frame.
#include <memory>

#include "base/canvas_types.h"
#include "model/pld_image4d.h"
#include "model/pld_labeledimage4d.h"
#include "viewer/pld_frame.h"

namespace brontel {

using ViewerFrame = pld::pld_BrontelFrame;

// A new, hidden viewer over the image, with the main frame as parent. The viewer owns the
// image from the call on, also when the call throws.
template <class T>
ViewerFrame* NewViewerFrame(std::unique_ptr<hyx::Image4d<T>> image, wxWindow* parent, const wxPoint& pos,
                            const wxSize& size);

// The same with a label image laid over it; the viewer owns both from the call on.
template <class T, class O>
ViewerFrame* NewLabeledViewerFrame(std::unique_ptr<hyx::Image4d<T>> image,
                                   std::unique_ptr<hyx::LabeledImage4d<unsigned short, O>> labels, wxWindow* parent,
                                   const wxPoint& pos, const wxSize& size);

// Hides the XZ and YZ windows of a viewer, for images of a single slice.
void ShowXYOnly(ViewerFrame* frame);

#define BRONTEL_VIEWER_TYPES(X) PLD_FOR_EACH_IMAGE_VIEWER_TYPE(X)

#define BRONTEL_EXTERN_NEW_VIEWER(T)                                                                          \
  extern template ViewerFrame* NewViewerFrame<T>(std::unique_ptr<hyx::Image4d<T>>, wxWindow*, const wxPoint&, \
                                                 const wxSize&);
BRONTEL_VIEWER_TYPES(BRONTEL_EXTERN_NEW_VIEWER)
#undef BRONTEL_EXTERN_NEW_VIEWER

#define BRONTEL_LABELED_VIEWER_TYPES(X) PLD_FOR_EACH_LABELED_VIEWER_TYPE(X)

#define BRONTEL_EXTERN_NEW_LABELED_VIEWER(T, O)                                                                     \
  extern template ViewerFrame* NewLabeledViewerFrame<T, O>(std::unique_ptr<hyx::Image4d<T>>,                        \
                                                           std::unique_ptr<hyx::LabeledImage4d<unsigned short, O>>, \
                                                           wxWindow*, const wxPoint&, const wxSize&);
BRONTEL_LABELED_VIEWER_TYPES(BRONTEL_EXTERN_NEW_LABELED_VIEWER)
#undef BRONTEL_EXTERN_NEW_LABELED_VIEWER

}  // namespace brontel
