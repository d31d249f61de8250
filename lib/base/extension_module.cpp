#include "base/extension_module.h"

#include "base/command_guard.h"

namespace pld {

// Out of line so that the class's type information lives in the library.
pld_ExtensionModule::~pld_ExtensionModule() = default;

// The module in front (the last one pushed) receives the frame's commands first and passes them
// down the stack: the whole dispatch runs within its call.
bool pld_ExtensionModule::ProcessEvent(wxEvent& event) {
  return pld_ProcessCommandGuarded(event, [&] { return wxEvtHandler::ProcessEvent(event); });
}

}  // namespace pld
