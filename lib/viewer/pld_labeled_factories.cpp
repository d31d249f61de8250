#include "viewer/pld_labeled_factories.h"

#include "base/view_layout.h"
#include "mapping/mapper_factory.h"
#include "overlaying/basic_overlaying_module.h"
#include "viewer/pld_labeledcanvas3d.h"

#include <memory>

namespace pld {

template <class T, class L, class O>
pld_BrontelFrame* pld_CreateLabeledImage3dFrame(hyx::Image4d<T>* image, hyx::LabeledImage4d<L, O>* labels,
                                                bool ownImage, bool ownLabels, wxWindow* parent, int id,
                                                const wxString& title, const wxPoint& pos, const wxSize& size,
                                                long style) {
  std::unique_ptr<hyx::Image4d<T>> ownedImage(ownImage ? image : nullptr);
  std::unique_ptr<hyx::LabeledImage4d<L, O>> ownedLabels(ownLabels ? labels : nullptr);
  // Labels share the image's geometry: where the views cannot draw the image's resolution and
  // show it one pixel per voxel (the canvas says so), they show the labels so as well.
  if (image && labels && image->GetResolution().IsValid() && !ViewsCanDraw(image->GetResolution().GetRes()))
    labels->SetResolution(qub::Resolution(qub::Vector3d<float>(1.f, 1.f, 1.f), false));
  auto* frame = new pld_BrontelFrame(parent, id, title, pos, size, style);
  try {
    auto overlaying = std::make_unique<pld_BasicOverlayingModule<L, O>>(frame, labels, ownLabels);
    ownedLabels.release();  // the overlaying module's from here on
    // The histograms are counted on the image itself, over the extremes its voxels have now.
    std::unique_ptr<pld_MappingModule<T>> mapping(
        pld_CreateMapperForType<T>(frame, *image, pld_CurrentExtremes(*image)));
    frame->AddExtensionModule(mapping.get(), "&Mapping", true);
    const pld_Mapper<T>& mapper = *mapping.release();
    frame->AddExtensionModule(overlaying.get(), "&Overlaying", true);
    pld_Overlayer<L, O>& overlayer = *overlaying.release();

    auto* canvas = new pld_LabeledImageBrontelCanvas<T, L, O>(frame, mapper, overlayer, image, ownImage, wxID_ANY,
                                                              wxDefaultPosition, wxDefaultSize);
    ownedImage.release();  // the canvas's from here on
    frame->SetCanvas(canvas);
    frame->ResizeFrameIfRequired();
  } catch (...) {
    // Pops and deletes the modules pushed so far (the overlaying module with its labels); a
    // canvas already made goes with the frame's windows.
    delete frame;
    throw;
  }
  return frame;
}

#define PLD_INSTANTIATE_LABELED_FRAME(T, L, O)                                                                       \
  template pld_BrontelFrame* pld_CreateLabeledImage3dFrame(hyx::Image4d<T>*, hyx::LabeledImage4d<L, O>*, bool, bool, \
                                                           wxWindow*, int, const wxString&, const wxPoint&,          \
                                                           const wxSize&, long);
PLD_FOR_EACH_LABELED_TYPE(PLD_INSTANTIATE_LABELED_FRAME)
#undef PLD_INSTANTIATE_LABELED_FRAME

}  // namespace pld
