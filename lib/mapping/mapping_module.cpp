/*
 * Shared base of the mapping modules. It builds the stretch menu at ids counted from a base taken
 * from nextId, and routes menu commands to the derived Set* methods. It records the accepted
 * stretch, which OnUpdateUI turns into the single check mark. Changes are announced to the frame
 * by a mapping event, followed by a command event when the command may propagate.
 */
#include "mapping/mapping_module.h"
#include "base/canvas_types.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include <type_traits>

#include "mapping/mapping_events.h"
#include "mapping/palette_choice.h"
#include "model/report.h"

namespace pld {

namespace {
template <class T>
struct IsRgb : std::false_type {};
template <class U>
struct IsRgb<qub::RGB_generic<U>> : std::true_type {};
}  // namespace

template <class T>
pld_MappingModule<T>::pld_MappingModule(wxFrame* frame, const HistogramSet<T>& histograms, double percentile)
    : pld_ExtensionModule(frame), m_histograms(histograms), m_percentile(percentile) {}

template <class T>
pld_MappingModule<T>::~pld_MappingModule() = default;

template <class T>
wxMenu* pld_MappingModule<T>::CreateMenu(int& nextId) {
  wxASSERT(this->GetMenuId(0) == 0);
  // Worked example: nextId = 100 gives base 101, and nextId leaves as 101 + kMapLastReserved + 1,
  // so the next module's ids start after all reserved ids.
  const int base = ++nextId;
  m_menuBaseId = base;
  wxMenu* menu = new wxMenu;
  menu->Append(base + kMapRange, "Set image ran&ge...", "Set the range of displayed image intensities");
  menu->AppendSeparator();
  menu->AppendCheckItem(base + kMapNoStretch, "&No stretch\tAlt-1", "Apply no stretching");
  menu->AppendCheckItem(base + kMapLinear, "&Linear stretch\tAlt-2", "Apply linear stretch");
  menu->AppendCheckItem(base + kMapPercentil, "&Percentil stretch\tAlt-3", "Apply percentil stretch");
  if constexpr (IsRgb<T>::value) {
    menu->AppendCheckItem(base + kMapHistEqual, "&Histogram equalization", "Apply histogram equalization");
    // The item exists for RGB so that its id stays in place, but it is disabled.
    Report(Severity::Message, "Disabling Histogram equalization as it is not implemented for color images.");
    menu->Enable(base + kMapHistEqual, false);
  } else {
    menu->AppendCheckItem(base + kMapHistEqual, "&Histogram equalization\tAlt-4", "Apply histogram equalization");
  }
  menu->AppendCheckItem(base + kMapLevels, "Levels\tAlt-5", "Show levels dialog");
  menu->AppendSeparator();
  menu->AppendCheckItem(base + kMapThreshold, "Threshold\tAlt-6", "Apply thresholding");
  nextId = base + kMapLastReserved + 1;
  // The bound range covers all items, but the handler only acts on the stretch ids.
  Bind(wxEVT_UPDATE_UI, &pld_MappingModule::OnUpdateUI, this, base, base + kMapThreshold);
  m_menu = menu;
  return menu;
}

template <class T>
void pld_MappingModule<T>::OnMapping(wxCommandEvent& event) {
  // Commands are matched by their offset from this module's base.
  const int r = event.GetId() - m_menuBaseId;
  switch (r) {
    case kMapBitdepth:
      SetBitdepth();
      break;
    case kMapRange:
      SetRange();
      break;
    case kMapNoStretch:
      SetIdentity();
      // The stretch is recorded after its Set* call; range and bit depth commands leave it
      // unchanged.
      m_stretchMode = r;
      break;
    case kMapLinear:
      SetLinearStretch();
      m_stretchMode = r;
      break;
    case kMapPercentil:
      SetPercentilStretch();
      m_stretchMode = r;
      break;
    case kMapHistEqual:
      SetHistEqualStretch();
      m_stretchMode = r;
      break;
    case kMapLevels:
    case kMapThreshold: {
      // The two dialog stretches may be declined, so the mode changes only on acceptance.
      const bool accepted = r == kMapLevels ? SetLevelsStretch() : SetThreshold();
      if (accepted) {
        m_stretchMode = r;
      } else {
        // The toolkit has already toggled the chosen item; the stored stretch keeps the mark.
        RestoreCheck(m_menu, GetMenuId(r), GetMenuId(m_stretchMode));
      }
      break;
    }
    default:
      break;
  }
}

template <class T>
void pld_MappingModule<T>::OnUpdateUI(wxUpdateUIEvent& event) {
  const int r = event.GetId() - m_menuBaseId;
  // Exactly one stretch item, the stored one, gets the check mark.
  if (r >= kMapNoStretch && r <= kMapThreshold) event.Check(r == m_stretchMode);
}

template <class T>
void pld_MappingModule<T>::SendMappingChanged(bool final) {
  // Without a frame nothing is sent.
  if (!m_frame) return;
  pld_MappingEvent changed(final);
  m_frame->ProcessWindowEvent(changed);
}

template <class T>
void pld_MappingModule<T>::SendCommandDone(const wxCommandEvent& command) {
  // The mapping event is always sent first; the command event follows only for a command that may
  // propagate.
  SendMappingChanged(true);
  if (m_frame && command.ShouldPropagate()) {
    // The module travels as client data, and the event keeps its own clone of the command.
    pld_MappingCommandEvent done(command, this);
    m_frame->ProcessWindowEvent(done);
  }
}

template <class T>
void pld_MappingModule<T>::ShowRefusal(const std::string& text) {
  // An empty text means nothing was refused, so no box is shown.
  if (!text.empty()) wxMessageBox(wxString::FromUTF8(text));
}

#define PLD_INSTANTIATE_MAPPING_MODULE(T) template class pld_MappingModule<T>;
// One module base is instantiated per canvas type.
PLD_FOR_EACH_CANVAS_TYPE(PLD_INSTANTIATE_MAPPING_MODULE)
#undef PLD_INSTANTIATE_MAPPING_MODULE

}  // namespace pld
