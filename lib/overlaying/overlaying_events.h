#pragma once
// How an overlaying module tells its frame that the overlay changed.
#include "model/export.h"
#include <wx/event.h>

namespace pld {

// Sent with id 0 to the frame after an overlay command. It is no command event: it stops at the
// frame, which hands it to the canvas. reloadOverlay asks the canvas to reload the overlay.
class pld_OverlayingEvent : public wxEvent {
 public:
  explicit pld_OverlayingEvent(bool fromReload = false, bool reloadOverlay = false);
  ~pld_OverlayingEvent() override;
  wxEvent* Clone() const override { return new pld_OverlayingEvent(*this); }

  bool IsFromReload() const { return m_fromReload; }
  bool GetReloadOverlay() const { return m_reloadOverlay; }

 private:
  bool m_fromReload;
  bool m_reloadOverlay;
};

// Sent with id 0 after every overlay command but Reload; its client data is the module and it
// owns a clone of the command event that caused it, if any. Nothing handles it: it rises to the
// program's main frame and ends there.
class pld_OverlayingCommandEvent : public wxCommandEvent {
 public:
  explicit pld_OverlayingCommandEvent(const wxEvent* trigger = nullptr, void* module = nullptr);
  pld_OverlayingCommandEvent(const pld_OverlayingCommandEvent& other);
  pld_OverlayingCommandEvent& operator=(const pld_OverlayingCommandEvent&) = delete;
  ~pld_OverlayingCommandEvent() override;
  wxEvent* Clone() const override { return new pld_OverlayingCommandEvent(*this); }

  const wxEvent* GetTriggerEvent() const { return m_triggerEvent; }

 private:
  wxEvent* m_triggerEvent;  // owned, may be null
};

// Registered when the library is loaded, pld_EVT_OVERLAYING_CHANGED first.
wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_OVERLAYING_CHANGED, pld_OverlayingEvent);
wxDECLARE_EXPORTED_EVENT(PLD_EXPORT, pld_EVT_OVERLAYING_COMMAND, pld_OverlayingCommandEvent);

}  // namespace pld
