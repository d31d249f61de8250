/*
 * Maps complex voxels to RGB pixels through one chosen part: real, imaginary, phase or amplitude.
 * Each part has its own ChannelMapping attached to the histogram of the same index, but only the
 * shown part's table is rebuilt. For that reason every change of part, histogram, range or stretch
 * ends in ResetMapping or in a Set call on Shown(). Menu commands reach OnMapping, which lets the
 * base module act first and then handles palette and part items. Dialog previews arrive as events
 * and change only the shown table until the dialog is accepted or cancelled.
 */
#include "mapping/complex_mapping_module.h"

#include <qub/exceptions.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "controls/control_events.h"
#include "controls/dlg_set_range.h"
#include "mapping/channel_dialogs.h"
#include "model/report.h"

namespace pld {

namespace {

// Every part's ChannelMapping is built with these rules, which differ from a default-constructed
// ChannelRules only in linearFallback.
ChannelRules Rules() {
  ChannelRules rules;
  rules.linearFallback = true;
  return rules;
}

struct PartItem {
  const char* label;
  const char* accelerator;
  const char* help;
};
// The entries are indexed by part, so their order must match ComplexMode and the menu ids
// kMapFirstPart + p.
const PartItem kPartItems[4] = {{"&Real", "\tF5", "Show real part"},
                                {"&Imaginary", "\tF6", "Show imaginary part"},
                                {"&Phase", "\tF7", "Show phase"},
                                {"&Amplitude", "\tF8", "Show amplitude"}};

}  // namespace

template <class T>
pld_ComplexMappingModule<T>::pld_ComplexMappingModule(wxFrame* frame, const HistogramSet<Voxel>& histograms, bool real,
                                                      bool imaginary, bool phase, bool amplitude)
    : pld_MappingModule<Voxel>(frame, histograms, 0.001),
      partAvailable{real, imaginary, phase, amplitude},
      m_parts{ChannelMapping<T>(Rules()), ChannelMapping<T>(Rules()), ChannelMapping<T>(Rules()),
              ChannelMapping<T>(Rules())} {
  // The first available part, in the order real, imaginary, phase, amplitude, becomes the shown
  // one; with only phase and amplitude available, PHASE is shown.
  int first = 0;
  while (first < 4 && !partAvailable[first]) ++first;
  if (first == 4) throw qub::InternalException("Complex: Shouldn't get here");
  showMode = ComplexMode(first);
  // Part p is attached to histogram p of the module's own copy of the set, so the set must hold
  // the four histograms in part order.
  for (int p = 0; p < 4; ++p) m_parts[p].Attach(this->m_histograms[p]);
  ResetMapping();
}

template <class T>
pld_ComplexMappingModule<T>::~pld_ComplexMappingModule() = default;

template <class T>
wxMenu* pld_ComplexMappingModule<T>::CreateMenu(int& nextId) {
  // The base menu is built first; base is the id to which relative ids such as kPaletteGray and
  // kMapFirstPart are added.
  wxMenu* menu = pld_MappingModule<Voxel>::CreateMenu(nextId);
  const int base = this->GetMenuId(0);
  PaletteChoice::AppendItems(menu, base);
  // One handler serves every id from base to nextId, so the palette and part items need no binding
  // of their own.
  this->Bind(wxEVT_MENU, &pld_ComplexMappingModule::OnMapping, this, base, nextId);
  this->Bind(wxEVT_UPDATE_UI, &pld_ComplexMappingModule::OnUpdateUI, this, base + kPaletteGray, base + kPaletteCustom);
  this->Bind(pld_EVT_LEVELS_PREVIEW, &pld_ComplexMappingModule::OnPreviewLevels, this);
  this->Bind(pld_EVT_THRESHOLDING_PREVIEW, &pld_ComplexMappingModule::OnPreviewThresholding, this);
  menu->AppendSeparator();
  for (int p = 0; p < 4; ++p) {
    const PartItem& item = kPartItems[p];
    const int id = base + kMapFirstPart + p;
    // An unavailable part gets neither an accelerator nor an enabled item, so no key or click can
    // select it.
    menu->AppendRadioItem(id, wxString(item.label) + (partAvailable[p] ? item.accelerator : ""), item.help);
    if (!partAvailable[p]) menu->Enable(id, false);
  }
  this->Bind(wxEVT_UPDATE_UI, &pld_ComplexMappingModule::OnShowPartChange, this, base + kMapFirstPart,
             base + kMapLastPart);
  return menu;
}

template <class T>
void pld_ComplexMappingModule<T>::OnMapping(wxCommandEvent& event) {
  pld_MappingModule<Voxel>::OnMapping(event);
  const int k = event.GetId() - this->GetMenuId(0);
  if (PaletteChoice::IsItem(k)) m_palette.Choose(k, this->m_frame, this->m_menu, this->GetMenuId(0));
  if (k >= kMapFirstPart && k <= kMapLastPart) {
    const int part = k - kMapFirstPart;
    // An unchecked or unavailable item leaves showMode unchanged, but the mapping is rebuilt
    // either way.
    if (event.IsChecked() && partAvailable[part]) showMode = ComplexMode(part);
    // The part's own range and records under the checked stretch.
    ResetMapping();
  }
  this->SendCommandDone(event);
}

template <class T>
void pld_ComplexMappingModule<T>::OnUpdateUI(wxUpdateUIEvent& event) {
  const int k = event.GetId() - this->GetMenuId(0);
  if (PaletteChoice::IsItem(k)) event.Check(k == m_palette.GetMode());
}

template <class T>
void pld_ComplexMappingModule<T>::OnShowPartChange(wxUpdateUIEvent& event) {
  const int k = event.GetId() - this->GetMenuId(0);
  if (k < kMapFirstPart || k > kMapLastPart) {
    // Ids outside the part items are passed on to other handlers.
    event.Skip();
    return;
  }
  // Each part item is checked exactly when it is the shown part.
  event.Check(k - kMapFirstPart == int(showMode));
}

template <class T>
template <class Part>
void pld_ComplexMappingModule<T>::MapPart(const Voxel* voxels, RGB8* px, size_t n, Part part) const {
  // Every pixel goes through the shown part's table to a gray level from 0 to 255; in colour mode
  // that level then indexes the palette table.
  const qub::LUT<T, unsigned char>& lut = m_parts[showMode].table;
  if (m_palette.IsGray()) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char g = lut.Get(part(voxels[i]));
      px[i] = RGB8(g, g, g);
    }
  } else {
    const RGB8* colour = m_palette.GetTable().GetEntries().data();  // 256 entries over 0 .. 255
    for (size_t i = 0; i < n; ++i) px[i] = colour[lut.Get(part(voxels[i]))];
  }
}

template <class T>
void pld_ComplexMappingModule<T>::Map(const Voxel* voxels, Buffer2d<RGB8>& out) const {
  // An empty or unallocated buffer is left untouched. Otherwise voxels must hold at least width *
  // height values, and that count is computed in size_t to avoid int overflow.
  if (out.width <= 0 || out.height <= 0 || !out.pixels) return;
  const size_t n = size_t(out.width) * size_t(out.height);
  switch (showMode) {
    case REAL:
      MapPart(voxels, out.pixels, n, [](const Voxel& v) { return v.real(); });
      break;
    case IMAGINARY:
      MapPart(voxels, out.pixels, n, [](const Voxel& v) { return v.imag(); });
      break;
    case PHASE:
      MapPart(voxels, out.pixels, n, [](const Voxel& v) { return ComplexPhase(v); });
      break;
    default:
      MapPart(voxels, out.pixels, n, [](const Voxel& v) { return ComplexAmplitude(v); });
      break;
  }
}

template <class T>
void pld_ComplexMappingModule<T>::ResetMapping() {
  // Only the shown part is rebuilt, from its range and records under the module's stretch mode and
  // percentile; the other parts' tables stay as they were.
  Shown().Reapply(this->m_stretchMode, this->m_percentile);
  ShowRefused();
}

template <class T>
void pld_ComplexMappingModule<T>::OnHistogramChange(const HistogramSet<Voxel>& histograms) {
  // The set is copied before reattaching, because the parts are attached to the module's copy and
  // not to the argument.
  this->m_histograms = histograms;
  for (int p = 0; p < 4; ++p) m_parts[p].Reattach(this->m_histograms[p]);
  ResetMapping();
}

template <class T>
void pld_ComplexMappingModule<T>::SetIdentity() {
  Shown().SetIdentity();
  ShowRefused();
}

template <class T>
void pld_ComplexMappingModule<T>::SetLinearStretch() {
  Shown().SetLinearStretch();
  ShowRefused();
}

template <class T>
void pld_ComplexMappingModule<T>::SetPercentilStretch() {
  Shown().SetPercentileStretch(this->m_percentile);
  ShowRefused();
}

template <class T>
void pld_ComplexMappingModule<T>::SetHistEqualStretch() {
  Shown().SetEqualisation();
  ShowRefused();
}

template <class T>
void pld_ComplexMappingModule<T>::SetRange() {
  ChannelMapping<T>& part = Shown();
  const Histogram<T>& h = part.GetHistogram();
  // An empty histogram has no value range to offer, so nothing is asked.
  if (h.empty()) return;
  float lo = part.rangeMin, hi = part.rangeMax;
  // The dialog starts at the current range and offers the span from the histogram's first centre
  // to its last; a false return keeps the range.
  if (!GetFloatRangeFromUser(this->m_frame, h.GetLeftCenter(), h.GetRightCenter(), lo, hi)) return;
  part.rangeMin = lo;
  part.rangeMax = hi;
  ResetMapping();
}

template <class T>
void pld_ComplexMappingModule<T>::SetBitdepth() {
  if (AskBitDepth<T>(this->m_frame, {&Shown()})) ResetMapping();
}

template <class T>
bool pld_ComplexMappingModule<T>::SetLevelsStretch() {
  if (!EditLevels<T>(this->m_frame, {&Shown()}, wxArrayString(1, "Gray"))) {
    ResetMapping();  // the previewed table goes
    return false;
  }
  // EditLevels has already stored the accepted record in the shown part; this call builds the
  // part's table from it.
  Shown().ApplyLevels();
  ShowRefused();
  return true;
}

template <class T>
bool pld_ComplexMappingModule<T>::SetThreshold() {
  if (!EditThresholds<T>(this->m_frame, {&Shown()}, wxArrayString(1, "Gray"))) {
    // Back to the table of the checked stretch, whatever the preview left.
    ResetMapping();
    return false;
  }
  Shown().ApplyThreshold();
  return true;
}

template <class T>
void pld_ComplexMappingModule<T>::ApplyLevels(const Levels& record) {
  Shown().levels = record;
  Shown().ApplyLevels();
  ShowRefused();
  // Recording the stretch mode makes later ResetMapping calls, for example on a histogram change,
  // rebuild the levels table from this record.
  this->m_stretchMode = kMapLevels;
}

template <class T>
void pld_ComplexMappingModule<T>::ApplyThresholds(const Thres& record) {
  Shown().thresholds = record;
  Shown().ApplyThreshold();
  this->m_stretchMode = kMapThreshold;
}

template <class T>
void pld_ComplexMappingModule<T>::PreviewLevels(float inputMin, float inputMax, double gamma, float outputMin,
                                                float outputMax) {
  // The preview record goes only into the table and the stored levels stay, so a cancelled dialog
  // can return to them through ResetMapping.
  Shown().BuildLevels(PreviewLevelsRecord<T>(inputMin, inputMax, gamma, outputMin, outputMax));
  ShowRefused();
  this->SendMappingChanged(false);
}

template <class T>
void pld_ComplexMappingModule<T>::PreviewThresholding(float low, float high) {
  Shown().BuildThreshold(PreviewThresholdRecord<T>(low, high));
  this->SendMappingChanged(false);
}

template <class T>
void pld_ComplexMappingModule<T>::OnPreviewLevels(pld_LevelsEvent& event) {
  PreviewLevels(event.inputMin, event.inputMax, event.gamma, event.outputMin, event.outputMax);
}

template <class T>
void pld_ComplexMappingModule<T>::OnPreviewThresholding(pld_ThresholdingEvent& event) {
  PreviewThresholding(event.low, event.high);
}

namespace {
void ReportNotImplemented(const char* operation) {
  // The class name is written with float because that is the only instance.
  Report(Severity::Error, std::string("pld::pld_ComplexMappingModule<float>::") + operation + ": Not implemented");
}
}  // namespace

template <class T>
void pld_ComplexMappingModule<T>::ReadFromConfig(wxFileConfig&) {
  ReportNotImplemented("ReadFromConfig");
}
template <class T>
void pld_ComplexMappingModule<T>::WriteToConfig(wxFileConfig&) {
  ReportNotImplemented("WriteToConfig");
}
template <class T>
void pld_ComplexMappingModule<T>::ReadLevelsFromConfig(wxFileConfig&) {
  ReportNotImplemented("ReadLevelsFromConfig");
}
template <class T>
void pld_ComplexMappingModule<T>::WriteLevelsToConfig(wxFileConfig&) {
  ReportNotImplemented("WriteLevelsToConfig");
}

template class pld_ComplexMappingModule<float>;

}  // namespace pld
