#include "viewer/pld_factories.h"

#include "mapping/mapper_factory.h"
#include "viewer/pld_imagecanvas3d.h"

#include <qub/exceptions.h>

#include <memory>

namespace pld {

template <class T>
pld_BrontelFrame* pld_CreateImage3dFrame(hyx::Image4d<T>* image, bool ownImage, wxWindow* parent, int id,
                                         const wxString& title, const wxPoint& pos, const wxSize& size, long style) {
  std::unique_ptr<hyx::Image4d<T>> owned(ownImage ? image : nullptr);
  auto* frame = new pld_BrontelFrame(parent, id, title, pos, size, style);
  try {
    // The histograms are counted on the image's own voxels: a copy would hold every frame
    // twice while they are counted.
    if (image->TestConsistency() != 0)
      throw qub::InternalException("Image4d, copy constructor: Source image is not consistent!");
    std::unique_ptr<pld_MappingModule<T>> module(
        pld_CreateMapperForType<T>(frame, *image, pld_CurrentExtremes(*image)));
    frame->AddExtensionModule(module.get(), "&Mapping", true);
    const pld_Mapper<T>& mapper = *module.release();

    auto* canvas =
        new pld_ImageBrontelCanvas<T>(frame, mapper, image, ownImage, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    owned.release();  // the canvas's from here on
    frame->SetCanvas(canvas);
    frame->ResizeFrameIfRequired();
  } catch (...) {
    // Pops and deletes the module; a canvas already made goes with the frame's windows.
    delete frame;
    throw;
  }
  return frame;
}

#define PLD_INSTANTIATE_IMAGE_FRAME(T)                                                                       \
  template pld_BrontelFrame* pld_CreateImage3dFrame(hyx::Image4d<T>*, bool, wxWindow*, int, const wxString&, \
                                                    const wxPoint&, const wxSize&, long);
PLD_FOR_EACH_IMAGE_VIEWER_TYPE(PLD_INSTANTIATE_IMAGE_FRAME)
#undef PLD_INSTANTIATE_IMAGE_FRAME

}  // namespace pld
