// Built against the shared viewer library alone, as another program would be: an instance of
// the gray-mapper factory that the library stops exporting fails the link. Run, it shows that
// each instance makes a module over the histograms it is given.
#include <wx/init.h>

#include <cstdio>
#include <memory>

#include "mapping/mapper_factory.h"

namespace {

template <class T>
bool MakesModule(T lo, T hi, const char* type) {
  pld::HistogramSet<T> histograms;
  histograms.Init(lo, hi, 8);
  const std::unique_ptr<pld::pld_GrayMappingModule<T>> module(pld::pld_CreateGrayMapperForType<T>(nullptr, histograms));
  const bool ok = module && module->HasData() && module->GetRangeMin() == histograms.Get().GetLeftCenter() &&
                  module->GetRangeMax() == histograms.Get().GetRightCenter();
  if (!ok) std::fprintf(stderr, "pld_CreateGrayMapperForType<%s> made no module over its histograms\n", type);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  wxInitializer wx(argc, argv);
  if (!wx.IsOk()) return 2;
  const bool ok = MakesModule<int>(-3, 4, "int") && MakesModule<float>(-1.5f, 2.5f, "float");
  return ok ? 0 : 1;
}
