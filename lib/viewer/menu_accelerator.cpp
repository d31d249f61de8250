/*
 * Finds the first menu-bar item, depth-first through submenus, whose accelerator matches the key
 * and modifiers, then toggles it if checkable and sends its command.
 */
#include "viewer/menu_accelerator.h"

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toplevel.h>

#include <memory>

namespace pld {

namespace {

// Returns the first match; a submenu's own entry is never compared, only its items.
wxMenuItem* FindAccelerated(const wxMenu* menu, int flags, int key) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSubMenu()) {
      if (wxMenuItem* found = FindAccelerated(item->GetSubMenu(), flags, key)) return found;
      continue;
    }
    // GetAccel hands back a new entry that the caller owns, so the pointer frees it.
    const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
    if (accel && accel->GetFlags() == flags && accel->GetKeyCode() == key) return item;
  }
  return nullptr;
}

}  // namespace

bool RunMenuAccelerator(wxWindow* window, const wxKeyEvent& event) {
  auto* frame = dynamic_cast<wxFrame*>(wxGetTopLevelParent(window));
  wxMenuBar* bar = frame ? frame->GetMenuBar() : nullptr;
  if (!bar) return false;
  // Other modifiers, such as Meta, are ignored in the comparison.
  const int flags = event.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL | wxMOD_SHIFT);
  const int key = event.GetKeyCode();
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    wxMenuItem* item = FindAccelerated(bar->GetMenu(i), flags, key);
    if (!item) continue;
    // A disabled match ends the search: later menus are not searched for another item.
    if (!item->IsEnabled()) return false;
    int checked = -1;
    if (item->IsCheckable()) {
      // A radio item is always checked; a check item flips its state.
      item->Check(item->GetKind() == wxITEM_RADIO || !item->IsChecked());
      checked = item->IsChecked();
    }
    // checked stays -1 for an item that cannot be checked.
    item->GetMenu()->SendEvent(item->GetId(), checked);
    return true;
  }
  return false;
}

}  // namespace pld
