/*
 * Maps each window to an axis of pld_ComplexAutofocus and logs an error when that call declines.
 * The three MyGet_AF functions differ only in the view number, 0, 1 or 2, that they pass with the
 * mapper's shown part.
 */
#include "viewer/complex_projections.h"

#include "model/complex_autofocus.h"

#include <wx/log.h>

namespace pld {

bool ProjectComplex(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                    int view, int part) {
  // view is cast directly to pld_AfAxis, so 0, 1 and 2 must match its XY, XZ and YZ order.
  if (pld_ComplexAutofocus(source, target, static_cast<pld_AfAxis>(view), part)) return true;
  wxLogError("Don't know how to 'GetAF' in this mode of complex numbers.");
  return false;
}

void MyGet_AF_XY(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                 const pld_Mapper<std::complex<float>>& mapper) {
  // The result is dropped: a failure has already been logged, and target is left as it was.
  ProjectComplex(source, target, 0, mapper.ShownComplexPart());
}

void MyGet_AF_XZ(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                 const pld_Mapper<std::complex<float>>& mapper) {
  ProjectComplex(source, target, 1, mapper.ShownComplexPart());
}

void MyGet_AF_YZ(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                 const pld_Mapper<std::complex<float>>& mapper) {
  ProjectComplex(source, target, 2, mapper.ShownComplexPart());
}

}  // namespace pld
