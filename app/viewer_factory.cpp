/*
 * Wraps the library's frame factories for plain and labelled images and instantiates both
 * templates once for each type in the header's type lists. Each wrapper gives up its unique_ptr
 * with release() and passes a fixed id, title and default frame style, then returns whatever frame
 * the factory gives. ShowXYOnly works on a viewer that already exists and hides its two side
 * projections.
 */
#include "viewer_factory.h"

#include <qub/exceptions.h>
#include <qub/voxel_type.h>

#include <string>

#include "viewer/pld_canvas.h"
#include "viewer/pld_factories.h"
#include "viewer/pld_labeled_factories.h"

namespace brontel {

// release() runs before the factory is entered, so the unique_ptr can never free the image a
// second time, whatever the factory does.
template <class T>
ViewerFrame* NewViewerFrame(std::unique_ptr<hyx::Image4d<T>> image, wxWindow* parent, const wxPoint& pos,
                            const wxSize& size) {
  // The factory owns the image from the call on: it frees it also when it fails.
  return pld::pld_CreateImage3dFrame<T>(image.release(), true, parent, wxID_ANY, "Pallidor", pos, size,
                                        wxDEFAULT_FRAME_STYLE);
}

// Only the voxel type T and the O parameter vary; the label image's first parameter is always
// unsigned short.
template <class T, class O>
ViewerFrame* NewLabeledViewerFrame(std::unique_ptr<hyx::Image4d<T>> image,
                                   std::unique_ptr<hyx::LabeledImage4d<unsigned short, O>> labels, wxWindow* parent,
                                   const wxPoint& pos, const wxSize& size) {
  // The factory owns both from the call on: it frees them also when it fails.
  return pld::pld_CreateLabeledImage3dFrame<T, unsigned short, O>(
      image.release(), labels.release(), true, true, parent, wxID_ANY, "Pallidor", pos, size, wxDEFAULT_FRAME_STYLE);
}

// The XZ and YZ flags are joined into one projection value and shown as false. The canvas is used
// without a check, so the frame must already have one.
void ShowXYOnly(ViewerFrame* frame) {
  frame->GetCanvas()->ShowDrWin(static_cast<pld::pld_ProjectionType>(pld::pld_PROJECTION_XZ | pld::pld_PROJECTION_YZ),
                                false);
}

// These definitions match the header's extern declarations, one for each type the list names. A
// type added to the list gets its instantiation here without other changes.
#define BRONTEL_NEW_VIEWER(T) \
  template ViewerFrame* NewViewerFrame<T>(std::unique_ptr<hyx::Image4d<T>>, wxWindow*, const wxPoint&, const wxSize&);
BRONTEL_VIEWER_TYPES(BRONTEL_NEW_VIEWER)
#undef BRONTEL_NEW_VIEWER

#define BRONTEL_NEW_LABELED_VIEWER(T, O)                                                                     \
  template ViewerFrame* NewLabeledViewerFrame<T, O>(std::unique_ptr<hyx::Image4d<T>>,                        \
                                                    std::unique_ptr<hyx::LabeledImage4d<unsigned short, O>>, \
                                                    wxWindow*, const wxPoint&, const wxSize&);
BRONTEL_LABELED_VIEWER_TYPES(BRONTEL_NEW_LABELED_VIEWER)
#undef BRONTEL_NEW_LABELED_VIEWER

}  // namespace brontel
