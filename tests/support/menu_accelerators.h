#pragma once
// The accelerators the platform's menus really carry. A menu item can get one that its label does
// not show: the toolkit gives items with a stock id (wxID_HELP and its kin) the stock item's key.
// Read from GTK at run time, so that its headers are not needed.
#include <wx/accel.h>
#include <wx/menu.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace pldtest {

// One item whose accelerators differ from the one its label gives (none when the label has none).
struct StrayAccelerator {
  std::string path;      // menu title and item label, e.g. "&View > y+"
  std::string expected;  // from the label, empty for none
  std::string carried;   // what the platform attached, empty for none
};

namespace detail {

struct GList {
  void* data;
  GList* next;
  GList* prev;
};
struct GtkAccelKey {
  unsigned key;
  unsigned mods;
  unsigned flags : 16;
};

// GTK's keys of the accelerators attached to a menu item's widget; false when GTK is not there.
inline bool GtkAccelerators(wxMenuItem* item, std::vector<GtkAccelKey>& keys) {
  using List = GList* (*)(void*);
  using GroupOf = void* (*)(void*);
  using Find = GtkAccelKey* (*)(void*, int (*)(GtkAccelKey*, void*, void*), void*);
  using Free = void (*)(GList*);
  static const auto list = reinterpret_cast<List>(dlsym(RTLD_DEFAULT, "gtk_widget_list_accel_closures"));
  static const auto groupOf = reinterpret_cast<GroupOf>(dlsym(RTLD_DEFAULT, "gtk_accel_group_from_accel_closure"));
  static const auto find = reinterpret_cast<Find>(dlsym(RTLD_DEFAULT, "gtk_accel_group_find"));
  static const auto freeList = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_list_free"));
  void* widget = item->GetMenuItem();
  if (!list || !groupOf || !find || !freeList || !widget) return false;
  GList* closures = list(widget);
  for (GList* c = closures; c; c = c->next) {
    void* group = groupOf(c->data);
    if (!group) continue;
    auto same = [](GtkAccelKey*, void* closure, void* wanted) { return int(closure == wanted); };
    const GtkAccelKey* k = find(group, same, c->data);
    // Items of a submenu may be attached twice with the same key: one accelerator all the same.
    auto known = [&](const GtkAccelKey& o) { return o.key == k->key && o.mods == k->mods; };
    if (k && std::none_of(keys.begin(), keys.end(), known)) keys.push_back(*k);
  }
  freeList(closures);
  return true;
}

// A GTK key and modifiers as text, e.g. "Ctrl+Shift+Z".
inline std::string GtkKeyText(const GtkAccelKey& k) {
  using Label = char* (*)(unsigned, unsigned);
  using Free = void (*)(void*);
  static const auto label = reinterpret_cast<Label>(dlsym(RTLD_DEFAULT, "gtk_accelerator_get_label"));
  static const auto gfree = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_free"));
  if (!label || !gfree) return "key " + std::to_string(k.key);
  char* s = label(k.key, k.mods);
  std::string text = s ? s : "";
  gfree(s);
  return text;
}

// Whether a GTK key is the toolkit's accelerator: letters and other printable keys by their
// lower-case character, F1.. by GTK's function keys; Ctrl, Alt and Shift only.
inline bool SameKey(const GtkAccelKey& k, const wxAcceleratorEntry& a) {
  constexpr unsigned kShift = 1u << 0, kControl = 1u << 2, kAlt = 1u << 3, kF1 = 0xffbe;
  const int code = a.GetKeyCode();
  unsigned key = 0;
  if (code >= WXK_F1 && code <= WXK_F24)
    key = kF1 + unsigned(code - WXK_F1);
  else if (code > 32 && code < 127)
    key = unsigned(code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code);
  const int f = a.GetFlags();
  const unsigned mods =
      ((f & wxACCEL_CTRL) ? kControl : 0) | ((f & wxACCEL_ALT) ? kAlt : 0) | ((f & wxACCEL_SHIFT) ? kShift : 0);
  return key != 0 && k.key == key && (k.mods & (kShift | kControl | kAlt)) == mods;
}

inline void CollectStray(wxMenu* menu, const std::string& path, bool& reachable, std::vector<StrayAccelerator>& out) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    const std::string here = path + " > " + std::string(item->GetItemLabel().BeforeFirst('\t').utf8_str());
    if (item->IsSubMenu()) {
      CollectStray(item->GetSubMenu(), here, reachable, out);
      continue;
    }
    std::vector<GtkAccelKey> keys;
    if (!GtkAccelerators(item, keys)) {
      reachable = false;
      continue;
    }
    const std::unique_ptr<wxAcceleratorEntry> expected(item->GetAccel());
    const bool fine = expected ? keys.size() == 1 && SameKey(keys[0], *expected) : keys.empty();
    if (fine) continue;
    StrayAccelerator s{here, expected ? std::string(expected->ToString().utf8_str()) : "", ""};
    for (const GtkAccelKey& k : keys) s.carried += (s.carried.empty() ? "" : ", ") + GtkKeyText(k);
    out.push_back(s);
  }
}

}  // namespace detail

// Items of a menu bar that carry an accelerator their label does not give, or lack the one it
// gives. reachable turns false when the platform's menus could not be read.
inline std::vector<StrayAccelerator> StrayAccelerators(wxMenuBar* bar, bool& reachable) {
  std::vector<StrayAccelerator> out;
  reachable = true;
  for (size_t m = 0; m < bar->GetMenuCount(); ++m)
    detail::CollectStray(bar->GetMenu(m), std::string(bar->GetMenuLabel(m).utf8_str()), reachable, out);
  return out;
}

}  // namespace pldtest
