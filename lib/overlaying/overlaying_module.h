#pragma once
// The half of the overlay that talks to the user: the "&Overlaying" menu of a viewer frame, which
// switches the overlay, sets its transparency and chooses the label colours of the overlayer.
#include "model/export.h"
#include <qub/rgb.h>
#include <wx/colour.h>

#include <cstddef>

#include "base/extension_module.h"
#include "base/overlayer.h"

class WXDLLIMPEXP_FWD_CORE wxMenu;
class WXDLLIMPEXP_FWD_CORE wxUpdateUIEvent;

namespace pld {

// Relative menu ids; the module owns relative ids 0 .. 9.
enum OverlayingMenuId {
  kOvlEnable = 0,
  kOvlReload = 1,
  kOvlComponents = 2,
  kOvlBoundary = 3,
  kOvlDefaultPalette = 4,
  kOvlUserColour = 5,
  kOvlChooseColour = 6,
  kOvlIncreaseTransparency = 7,
  kOvlDecreaseTransparency = 8,
  kOvlLastReserved = 9,
};

template <class L, class O>
class PLD_EXPORT pld_OverlayingModule : public pld_ExtensionModule, public pld_Overlayer<L, O> {
 public:
  // Starts with the fourteen overlay colours, overlaying off and transparency 0 (components).
  explicit pld_OverlayingModule(wxFrame* frame);
  ~pld_OverlayingModule() override;

  // Takes nextId + 1 as base, leaves nextId at base + 9 and binds the commands and check marks
  // of base .. base + 9.
  wxMenu* CreateMenu(int& nextId) override;

  bool UsesDefaultPalette() const { return m_useDefaultPalette; }
  const wxColour& GetUserColour() const { return m_userColour; }

 protected:
  // Palette entry label mod palette size; buffer is not used.
  virtual qub::RGB_generic<unsigned char> GetLabelColour(L label, size_t buffer) const;

 private:
  void OnOverlaying(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);
  // Asks for the user colour; OK switches to it.
  void ChangeColour();
  // Stores the user colour only: no new palette, no event.
  void SetColour(const wxColour& colour);
  // Rebuilds the palette: the default colours or the user colour alone.
  void SetPal();

  bool m_useDefaultPalette = true;
  wxColour m_userColour;
  wxMenu* m_menu = nullptr;  // owned by the frame's menu bar once appended
};

extern template class pld_OverlayingModule<unsigned short, unsigned char>;
extern template class pld_OverlayingModule<unsigned short, unsigned short>;
extern template class pld_OverlayingModule<unsigned short, bool>;

}  // namespace pld
