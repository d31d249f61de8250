#include "base/extension_module.h"

namespace pld {

// Out of line so that the class's type information lives in the library.
pld_ExtensionModule::~pld_ExtensionModule() = default;

}  // namespace pld
