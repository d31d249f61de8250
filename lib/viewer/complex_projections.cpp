#include "viewer/complex_projections.h"

#include "mapping/complex_mapping_module.h"
#include "model/complex_autofocus.h"

#include <wx/log.h>

namespace pld {

namespace {

int ModuleShowMode(const pld_Mapper<std::complex<float>>& mapper) {
  return dynamic_cast<const pld_ComplexMappingModule<float>&>(mapper).GetShowMode();
}

}  // namespace

bool ProjectComplex(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                    int view, int part) {
  if (pld_ComplexAutofocus(source, target, static_cast<pld_AfAxis>(view), part)) return true;
  wxLogError("Don't know how to 'GetAF' in this mode of complex numbers.");
  return false;
}

int ShownComplexPart(const pld_Mapper<std::complex<float>>& mapper) {
  const auto* module = dynamic_cast<const pld_ComplexMappingModule<float>*>(&mapper);
  return module ? module->GetShowMode() : 0;
}

void MyGet_AF_XY(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                 const pld_Mapper<std::complex<float>>& mapper) {
  ProjectComplex(source, target, 0, ModuleShowMode(mapper));
}

void MyGet_AF_XZ(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                 const pld_Mapper<std::complex<float>>& mapper) {
  ProjectComplex(source, target, 1, ModuleShowMode(mapper));
}

void MyGet_AF_YZ(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                 const pld_Mapper<std::complex<float>>& mapper) {
  ProjectComplex(source, target, 2, ModuleShowMode(mapper));
}

}  // namespace pld
