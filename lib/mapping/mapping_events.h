#pragma once
// How a mapping module tells its frame that the mapping changed.
#include "model/export.h"
#include <wx/event.h>

namespace pld {

// Sent with id 0 to the frame after a mapping change. final: a finished command (the canvas
// also refreshes the volume view); not final: a preview while a dialog is open.
class pld_MappingEvent : public wxEvent {
 public:
  explicit pld_MappingEvent(bool final = true);
  ~pld_MappingEvent() override;
  wxEvent* Clone() const override { return new pld_MappingEvent(*this); }

  bool IsFinal() const { return m_final; }

 private:
  bool m_final;
};

// Sent with id 0 after a menu command changed the mapping; its client data is the module and it
// owns a clone of the command event that caused the change.
class pld_MappingCommandEvent : public wxCommandEvent {
 public:
  pld_MappingCommandEvent(const wxEvent& cause, void* module);
  pld_MappingCommandEvent(const pld_MappingCommandEvent& other);
  pld_MappingCommandEvent& operator=(const pld_MappingCommandEvent&) = delete;
  ~pld_MappingCommandEvent() override;
  wxEvent* Clone() const override { return new pld_MappingCommandEvent(*this); }

  const wxEvent* GetCause() const { return m_cause; }

 private:
  wxEvent* m_cause;  // owned, never null
};

wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_MAPPING_CHANGED, pld_MappingEvent);
wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_MAPPING_COMMAND, pld_MappingCommandEvent);

}  // namespace pld
