/*
 * Defines the two overlay event types, and gives the command event its own clone of its trigger.
 */
#include "overlaying/overlaying_events.h"

namespace pld {

wxDEFINE_EVENT(pld_EVT_OVERLAYING_CHANGED, pld_OverlayingEvent);
wxDEFINE_EVENT(pld_EVT_OVERLAYING_COMMAND, pld_OverlayingCommandEvent);

pld_OverlayingEvent::pld_OverlayingEvent(bool fromReload, bool reloadOverlay)
    : wxEvent(0, pld_EVT_OVERLAYING_CHANGED), m_fromReload(fromReload), m_reloadOverlay(reloadOverlay) {}

pld_OverlayingEvent::~pld_OverlayingEvent() = default;

pld_OverlayingCommandEvent::pld_OverlayingCommandEvent(const wxEvent* trigger, void* module)
    : wxCommandEvent(pld_EVT_OVERLAYING_COMMAND, 0), m_triggerEvent(trigger ? trigger->Clone() : nullptr) {
  SetClientData(module);
}

pld_OverlayingCommandEvent::pld_OverlayingCommandEvent(const pld_OverlayingCommandEvent& other)
    : wxCommandEvent(other), m_triggerEvent(other.m_triggerEvent ? other.m_triggerEvent->Clone() : nullptr) {}

pld_OverlayingCommandEvent::~pld_OverlayingCommandEvent() { delete m_triggerEvent; }

}  // namespace pld
