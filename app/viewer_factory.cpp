#include "viewer_factory.h"

#include <qub/exceptions.h>
#include <qub/voxel_type.h>

#include <string>

namespace brontel {

namespace {

template <class T>
[[noreturn]] void NoViewerYet() {
  throw qub::InternalException(std::string("No viewer is available for ") +
                               qub::VoxelTypeName(qub::VoxelTraits<T>::code) + " images yet.");
}

}  // namespace

template <class T>
ViewerFrame* NewViewerFrame(std::unique_ptr<hyx::Image4d<T>> image, wxWindow*, const wxPoint&,
                            const wxSize&) {
  image.reset();
  NoViewerYet<T>();
}

template <class T, class O>
ViewerFrame* NewLabeledViewerFrame(std::unique_ptr<hyx::Image4d<T>> image,
                                   std::unique_ptr<hyx::LabeledImage4d<unsigned short, O>> labels,
                                   wxWindow*, const wxPoint&, const wxSize&) {
  labels.reset();
  image.reset();
  NoViewerYet<T>();
}

void ShowXYOnly(ViewerFrame*) {}

#define BRONTEL_NEW_VIEWER(T)                                                        \
  template ViewerFrame* NewViewerFrame<T>(std::unique_ptr<hyx::Image4d<T>>, wxWindow*, \
                                          const wxPoint&, const wxSize&);
BRONTEL_VIEWER_TYPES(BRONTEL_NEW_VIEWER)
#undef BRONTEL_NEW_VIEWER

#define BRONTEL_NEW_LABELED_VIEWER(T, O)                                                   \
  template ViewerFrame* NewLabeledViewerFrame<T, O>(                                       \
      std::unique_ptr<hyx::Image4d<T>>, std::unique_ptr<hyx::LabeledImage4d<unsigned short, O>>, \
      wxWindow*, const wxPoint&, const wxSize&);
BRONTEL_LABELED_VIEWER_TYPES(BRONTEL_NEW_LABELED_VIEWER)
#undef BRONTEL_NEW_LABELED_VIEWER

}  // namespace brontel
