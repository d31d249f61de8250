/*
 * Defines the event type that carries projection windows' mouse events to the canvas.
 */
#include "viewer/pld_events.h"

namespace pld {

// The single definition behind the header's exported declaration.
wxDEFINE_EVENT(pld_EVT_MOUSE3D, pld_Mouse3dEvent);

}  // namespace pld
