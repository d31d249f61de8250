#pragma once
// The first handler on a viewer frame's event-handler stack: every menu command (and accelerator)
// of the frame, its modules and its canvas passes through it. A command that runs out of memory
// or fails in the image layer is reported as one error record; the command's handler must have
// left the viewer as it was.
#include <wx/event.h>

namespace pld {

class pld_CommandGuard : public wxEvtHandler {
 public:
  bool ProcessEvent(wxEvent& event) override;
};

}  // namespace pld
