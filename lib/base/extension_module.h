#pragma once
// Base of the modules that a viewer frame pushes on its event-handler stack: each handles the
// commands of one menu that it builds from the frame's id counter.
#include "model/export.h"
#include <wx/event.h>

class WXDLLIMPEXP_FWD_CORE wxFrame;
class WXDLLIMPEXP_FWD_CORE wxMenu;

namespace pld {

class PLD_EXPORT pld_ExtensionModule : public wxEvtHandler {
 public:
  explicit pld_ExtensionModule(wxFrame* frame) : m_menuBaseId(0), m_frame(frame) {}
  ~pld_ExtensionModule() override;

  // Menu base id + k; GetMenuId(0) == 0 while no menu has been built.
  int GetMenuId(int k) const { return m_menuBaseId + k; }

  // nextId holds the last id handed out: the module takes nextId + 1 as its menu base id,
  // leaves nextId at the last id of the block it reserves and returns the menu, which the
  // caller owns (null: no menu).
  virtual wxMenu* CreateMenu(int& nextId) = 0;

  // Menu commands that fail are reported (base/command_guard.h).
  bool ProcessEvent(wxEvent& event) override;

  wxFrame* GetOwnerFrame() const { return m_frame; }
  void SetOwnerFrame(wxFrame* frame) { m_frame = frame; }

 protected:
  int m_menuBaseId;
  wxFrame* m_frame;
};

}  // namespace pld
