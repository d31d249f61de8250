#pragma once
// Mapping modules for a whole 4D image: the histograms of all time points are counted into one
// set (so that a stretch suits every time point) and the module of the voxel type is created
// with it. The caller owns the module.
#include <qub/rgb.h>

#include "mapping/complex_mapping_module.h"
#include "mapping/gray_mapping_module.h"
#include "base/histogram_set.h"
#include "mapping/mapping_module.h"
#include "mapping/rgb_mapping_module.h"
#include "model/export.h"
#include "model/pld_image4d.h"

#include <complex>
#include <type_traits>

class WXDLLIMPEXP_FWD_CORE wxFrame;

namespace pld {

// Bins per type: unsigned char 256 over 0..255, unsigned short 65536 over 0..65535, int one
// per value between the cached extremes, float 256 between the cached extremes, RGB per channel
// the whole component type (256 or 65536 bins). A constant int
// or float image, an int range of more than 2^24 values and a float image without finite
// extremes throw qub::InternalException before anything is counted. A busy message is shown
// while counting. image must hold at least one time point.
template <class T>
pld_MappingModule<T>* pld_CreateMapperForType(wxFrame* frame, const hyx::Image4d<T>& image);

// Whether the factory reads the extremes at all: int, float and complex bins lie between them,
// the other types' bins span the whole type.
template <class T>
constexpr bool kMapperUsesExtremes =
    std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, std::complex<float>>;

// The extremes of the voxels as they are now: the image's record may be stale after voxel
// writes. Computed only for the types whose mapper reads them.
template <class T>
hyx::ExtremaValues<T> pld_CurrentExtremes(const hyx::Image4d<T>& image) {
  hyx::ExtremaValues<T> extremes;
  if constexpr (kMapperUsesExtremes<T>) {
    for (size_t t = 0; t < image.GetNumFrames(); ++t) {
      if (t == 0)
        hyx::SetExtremesFromFrame(extremes, *image.GetImage(0));
      else
        hyx::UpdateExtremesWithFrame(extremes, *image.GetImage(t));
    }
  }
  return extremes;
}

// As above, with extremes in place of the image's cached record.
template <class T>
pld_MappingModule<T>* pld_CreateMapperForType(wxFrame* frame, const hyx::Image4d<T>& image,
                                              const hyx::ExtremaValues<T>& extremes);

// Complex images (the complex instance above forwards here): per part (real, imaginary, phase,
// amplitude) 256 bins over the part's cached range. A constant part is logged and not offered;
// an image whose four parts are all constant, or that offers no part, throws
// qub::InternalException.
template <class T>
pld_MappingModule<std::complex<T>>* pld_CreateMapperForType(wxFrame* frame, const hyx::Image4d<std::complex<T>>& image);
template <class T>
pld_MappingModule<std::complex<T>>* pld_CreateMapperForType(wxFrame* frame, const hyx::Image4d<std::complex<T>>& image,
                                                            const hyx::ExtremaValues<std::complex<T>>& extremes);

// Only creates the gray module from the given histograms.
template <class T>
pld_GrayMappingModule<T>* pld_CreateGrayMapperForType(wxFrame* frame, const HistogramSet<T>& histograms);

#define PLD_EXTERN_MAPPER_FACTORY(T)                                                                 \
  extern template pld_MappingModule<T>* pld_CreateMapperForType<T>(wxFrame*, const hyx::Image4d<T>&, \
                                                                   const hyx::ExtremaValues<T>&);
PLD_FOR_EACH_CANVAS_TYPE(PLD_EXTERN_MAPPER_FACTORY)
#undef PLD_EXTERN_MAPPER_FACTORY
// The plain factory is exported for the types other programs build viewers of; the int and float
// instances serve the library's own viewers alone.
#define PLD_EXTERN_MAPPER_FACTORY(T, EXPORT) \
  extern template EXPORT pld_MappingModule<T>* pld_CreateMapperForType<T>(wxFrame*, const hyx::Image4d<T>&);
PLD_EXTERN_MAPPER_FACTORY(unsigned char, PLD_EXPORT)
PLD_EXTERN_MAPPER_FACTORY(unsigned short, PLD_EXPORT)
PLD_EXTERN_MAPPER_FACTORY(qub::RGB_generic<unsigned char>, PLD_EXPORT)
PLD_EXTERN_MAPPER_FACTORY(qub::RGB_generic<unsigned short>, PLD_EXPORT)
PLD_EXTERN_MAPPER_FACTORY(std::complex<float>, PLD_EXPORT)
PLD_EXTERN_MAPPER_FACTORY(int, )
PLD_EXTERN_MAPPER_FACTORY(float, )
#undef PLD_EXTERN_MAPPER_FACTORY
extern template PLD_EXPORT pld_MappingModule<std::complex<float>>* pld_CreateMapperForType<float>(
    wxFrame*, const hyx::Image4d<std::complex<float>>&);
extern template pld_MappingModule<std::complex<float>>* pld_CreateMapperForType<float>(
    wxFrame*, const hyx::Image4d<std::complex<float>>&, const hyx::ExtremaValues<std::complex<float>>&);
// Exported for programs that build a gray module from histograms of their own.
extern template PLD_EXPORT pld_GrayMappingModule<int>* pld_CreateGrayMapperForType(wxFrame*, const HistogramSet<int>&);
extern template PLD_EXPORT pld_GrayMappingModule<float>* pld_CreateGrayMapperForType(wxFrame*,
                                                                                     const HistogramSet<float>&);

}  // namespace pld
