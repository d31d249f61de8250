/*
 * Builds the Overlaying menu and applies its commands to the overlayer state it inherits: the
 * on/off flag, the transparency and the palette. CreateMenu places the items at ids from a base
 * taken from nextId and binds one command handler and one update handler over that range. After a
 * change, OnOverlaying sends pld_OverlayingEvent to the frame and, if the menu event may
 * propagate, a pld_OverlayingCommandEvent carrying that event. SetPal owns the palette array and
 * replaces it whole.
 */
#include "overlaying/overlaying_module.h"

#include <wx/colordlg.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "base/palette.h"
#include "overlaying/overlaying_events.h"

namespace pld {

namespace {
// Single precision on purpose: twenty steps from 0 pass 1 and are clamped to exactly 1.
constexpr float kTransparencyStep = 0.05f;

// One menu item; offset is relative to the base id that CreateMenu chooses.
struct MenuEntry {
  int offset;  // -1: a separator
  const char* label;
  wxItemKind kind;
  const char* help;
};
// Listed in menu order, not id order: Reload has relative id 1 but comes last.
const MenuEntry kMenu[] = {
    {kOvlEnable, "&Enable\tCtrl-1", wxITEM_CHECK, "Enable/disable overlaying"},
    {-1, nullptr, wxITEM_SEPARATOR, nullptr},
    {kOvlComponents, "&Components\tCtrl-2", wxITEM_RADIO, "Overlay components (zero transparency)"},
    {kOvlBoundary, "&Boundary\tCtrl-3", wxITEM_RADIO, "Overlay boundary (full transparency)"},
    {-1, nullptr, wxITEM_SEPARATOR, nullptr},
    {kOvlIncreaseTransparency, "&Increase transparency\tCtrl-4", wxITEM_NORMAL, "Increase overlay transparency"},
    {kOvlDecreaseTransparency, "D&ecrease transparency\tCtrl-5", wxITEM_NORMAL, "Decrease overlay transparency"},
    {-1, nullptr, wxITEM_SEPARATOR, nullptr},
    {kOvlDefaultPalette, "&Default palette\tCtrl-6", wxITEM_CHECK, "Use default palette"},
    {kOvlUserColour, "&User-defined colour\tCtrl-7", wxITEM_CHECK, "Use selected colour"},
    {-1, nullptr, wxITEM_SEPARATOR, nullptr},
    {kOvlChooseColour, "&Choose colour...\tCtrl-8", wxITEM_NORMAL, "Select user-defined colour"},
    {-1, nullptr, wxITEM_SEPARATOR, nullptr},
    {kOvlReload, "&Reload\tCtrl-R", wxITEM_NORMAL, "Reload"},
};
}  // namespace

template <class L, class O>
pld_OverlayingModule<L, O>::pld_OverlayingModule(wxFrame* frame) : pld_ExtensionModule(frame), m_userColour(*wxRED) {
  SetPal();
}

template <class L, class O>
pld_OverlayingModule<L, O>::~pld_OverlayingModule() = default;

template <class L, class O>
wxMenu* pld_OverlayingModule<L, O>::CreateMenu(int& nextId) {
  wxASSERT(GetMenuId(0) == 0);
  // Example: nextId 100 gives base 101. The items get ids 101 to 109 by offset, and nextId is left
  // at 110, so the reserved offset 9 uses up id 110 with no item.
  const int base = ++nextId;
  m_menuBaseId = base;
  auto* menu = new wxMenu;
  for (const MenuEntry& e : kMenu) {
    if (e.offset < 0)
      menu->AppendSeparator();
    else
      menu->Append(base + e.offset, e.label, e.help, e.kind);
  }
  nextId = base + kOvlLastReserved;
  // Both handlers cover base to base + 9 and turn ids back into offsets by subtracting
  // m_menuBaseId, so the order of kMenu does not matter.
  Bind(wxEVT_MENU, &pld_OverlayingModule::OnOverlaying, this, base, base + kOvlLastReserved);
  Bind(wxEVT_UPDATE_UI, &pld_OverlayingModule::OnUpdateUI, this, base, base + kOvlLastReserved);
  m_menu = menu;
  return menu;
}

template <class L, class O>
void pld_OverlayingModule<L, O>::OnOverlaying(wxCommandEvent& event) {
  // A reference, so each case below writes the inherited transparency directly.
  float& t = this->m_transparency;
  switch (event.GetId() - m_menuBaseId) {
    case kOvlEnable:
      this->m_overlaying = !this->m_overlaying;
      break;
    // Asks the canvas to reload, then returns before the events below, so Reload never produces a
    // pld_OverlayingCommandEvent.
    case kOvlReload: {
      if (m_frame) {
        pld_OverlayingEvent reload(true, true);
        m_frame->ProcessWindowEvent(reload);
      }
      return;
    }
    // Components and Boundary both switch overlaying on; they differ only in transparency, 0
    // against 1.
    case kOvlComponents:
      this->m_overlaying = true;
      t = 0.f;
      break;
    case kOvlBoundary:
      this->m_overlaying = true;
      t = 1.f;
      break;
    case kOvlDefaultPalette:
      m_useDefaultPalette = true;
      SetPal();
      break;
    case kOvlUserColour:
      m_useDefaultPalette = false;
      SetPal();
      break;
    case kOvlChooseColour:
      ChangeColour();
      break;
    case kOvlIncreaseTransparency:
      // Clamped at each end, so repeated steps stay at exactly 1 or 0 rather than move past them.
      t += kTransparencyStep;
      if (t >= 1.f) t = 1.f;
      break;
    case kOvlDecreaseTransparency:
      t -= kTransparencyStep;
      if (t <= 0.f) t = 0.f;
      break;
    // A bound id with no case, such as the reserved offset 9, changes nothing but still sends the
    // change event below.
    default:
      break;
  }
  // Without a frame the state still changes, but no event is sent.
  if (!m_frame) return;
  pld_OverlayingEvent changed;
  m_frame->ProcessWindowEvent(changed);
  // The command event is sent only while the menu event may propagate, and its trigger is a clone
  // of that event.
  if (event.ShouldPropagate()) {
    pld_OverlayingCommandEvent done(&event, this);
    m_frame->ProcessWindowEvent(done);
  }
}

template <class L, class O>
void pld_OverlayingModule<L, O>::OnUpdateUI(wxUpdateUIEvent& event) {
  // Only the three check items are set from the state here; the radio and plain items are left to
  // wx.
  switch (event.GetId() - m_menuBaseId) {
    case kOvlEnable:
      event.Check(this->m_overlaying);
      break;
    case kOvlDefaultPalette:
      event.Check(m_useDefaultPalette);
      break;
    case kOvlUserColour:
      event.Check(!m_useDefaultPalette);
      break;
    default:
      break;
  }
}

template <class L, class O>
void pld_OverlayingModule<L, O>::ChangeColour() {
  wxColourData data;
  data.SetColour(m_userColour);
  data.SetChooseFull(false);
  // The dialog opens at the current user colour with the full chooser closed. Cancel leaves both
  // the colour and the palette as they were.
  wxColourDialog dialog(m_frame, &data);
  if (dialog.ShowModal() != wxID_OK) return;
  m_userColour = dialog.GetColourData().GetColour();
  m_useDefaultPalette = false;
  // The check mark is set at once, when the menu exists, so it does not wait for the next update
  // event.
  if (m_menu) m_menu->Check(GetMenuId(kOvlUserColour), true);
  SetPal();
}

template <class L, class O>
void pld_OverlayingModule<L, O>::SetColour(const wxColour& colour) {
  m_userColour = colour;
}

template <class L, class O>
void pld_OverlayingModule<L, O>::SetPal() {
  Palette colours;
  if (m_useDefaultPalette)
    pld_CreatePalette(3, colours);
  else
    colours.emplace_back(m_userColour.Red(), m_userColour.Green(), m_userColour.Blue());
  // The new array is filled before the old one is freed. The user colour alone gives a palette of
  // one entry.
  auto* palette = new qub::RGB_generic<unsigned char>[colours.size()];
  std::copy(colours.begin(), colours.end(), palette);
  delete[] this->m_palette;
  this->m_palette = palette;
  this->m_paletteSize = colours.size();
}

template <class L, class O>
qub::RGB_generic<unsigned char> pld_OverlayingModule<L, O>::GetLabelColour(L label, size_t) const {
  // Labels wrap around the palette. With 14 colours, label 15 gets entry 1; with the user colour
  // alone, every label gets that colour.
  return this->m_palette[label % this->m_paletteSize];
}

// Explicit instances matching the extern declarations, one for each overlay type O.
template class pld_OverlayingModule<unsigned short, unsigned char>;
template class pld_OverlayingModule<unsigned short, unsigned short>;
template class pld_OverlayingModule<unsigned short, bool>;

}  // namespace pld
