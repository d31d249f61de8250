/*
 * Defines the two mapping event types. The command event clones its cause on construction and on
 * copy, and deletes that clone on destruction, so each event owns its own cause.
 */
#include "mapping/mapping_events.h"

namespace pld {

wxDEFINE_EVENT(pld_EVT_MAPPING_CHANGED, pld_MappingEvent);
wxDEFINE_EVENT(pld_EVT_MAPPING_COMMAND, pld_MappingCommandEvent);

pld_MappingEvent::pld_MappingEvent(bool final) : wxEvent(0, pld_EVT_MAPPING_CHANGED), m_final(final) {}

pld_MappingEvent::~pld_MappingEvent() = default;

pld_MappingCommandEvent::pld_MappingCommandEvent(const wxEvent& cause, void* module)
    : wxCommandEvent(pld_EVT_MAPPING_COMMAND, 0), m_cause(cause.Clone()) {
  SetClientData(module);
}

pld_MappingCommandEvent::pld_MappingCommandEvent(const pld_MappingCommandEvent& other)
    : wxCommandEvent(other), m_cause(other.m_cause->Clone()) {}

pld_MappingCommandEvent::~pld_MappingCommandEvent() { delete m_cause; }

}  // namespace pld
