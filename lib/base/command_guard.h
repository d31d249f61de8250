#pragma once
// The one place where a viewer's commands (menu items, accelerators) are dispatched: the frame, or
// the module pushed in front of it, hands every event through here. A command event whose handling
// runs out of memory or fails in the image layer is reported as one error record and counts as
// handled; the handler must have left the viewer as it was.
#include <qub/exceptions.h>

#include <new>

namespace pld {

// The error record of a failed command; what is null for a lack of memory.
void pld_ReportFailedCommand(const char* what);

// process: the handler stack's own processing of event (a wxEvent; a template so that this header
// needs no event header, which is slow to compile).
template <class Event, class Process>
bool pld_ProcessCommandGuarded(Event& event, Process&& process) {
  if (!event.IsCommandEvent()) return process();
  try {
    return process();
  } catch (const std::bad_alloc&) {
    pld_ReportFailedCommand(nullptr);
  } catch (const qub::LibException& e) {
    pld_ReportFailedCommand(e.what());
  }
  return true;
}

}  // namespace pld
