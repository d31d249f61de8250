/*
 * Maps the scalar voxels of one channel to RGB pixels through a single ChannelMapping table and
 * the shared palette. Menu commands go to OnMapping after the base module has handled them. Dialog
 * previews rebuild only the table, and every stretch or range change rebuilds it through
 * ResetMapping or a Set call. For 8- and 16-bit images whose table covers the whole type, Map
 * takes a direct-indexing path.
 */
#include "mapping/gray_mapping_module.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "controls/control_events.h"
#include "controls/dlg_set_range.h"
#include "mapping/channel_dialogs.h"
#include "model/report.h"

namespace pld {

namespace {

// Gray pixels of the levels gray[voxels[i]]: eight pixels (24 bytes) in three 64-bit stores
// rather than two stores per pixel.
template <class T>
void GrayPixels(const T* voxels, const unsigned char* gray, qub::RGB_generic<unsigned char>* px, size_t n) {
  // The packing below writes three bytes per pixel as little-endian 64-bit words. That works only
  // for a 3-byte RGB struct on a little-endian machine, so the build stops otherwise.
  static_assert(sizeof(qub::RGB_generic<unsigned char>) == 3 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  unsigned char* out = reinterpret_cast<unsigned char*>(px);
  size_t i = 0;
  for (; i + 8 <= n; i += 8, out += 24) {
    uint64_t t[8];
    // Multiplying by 0x010101 copies the level into the three low bytes, so level 7 becomes
    // 0x070707.
    for (int k = 0; k < 8; ++k) t[k] = uint64_t(gray[voxels[i + k]]) * 0x010101u;
    // How the 24 bytes are laid out: w0 holds pixels 0 and 1 and the first two bytes of pixel 2;
    // w1 holds the last byte of pixel 2, pixels 3 and 4 and the first byte of pixel 5; w2 holds
    // the rest of pixel 5 and pixels 6 and 7. Each shift by 24 bits moves a value one pixel on.
    const uint64_t w0 = t[0] | t[1] << 24 | t[2] << 48;
    const uint64_t w1 = t[2] >> 16 | t[3] << 8 | t[4] << 32 | t[5] << 56;
    const uint64_t w2 = t[5] >> 8 | t[6] << 16 | t[7] << 40;
    // memcpy stores the words without assuming that out is 8-byte aligned.
    std::memcpy(out, &w0, 8);
    std::memcpy(out + 8, &w1, 8);
    std::memcpy(out + 16, &w2, 8);
  }
  // The last n mod 8 pixels are written one at a time; n = 13 gives one block of eight and then
  // five single pixels.
  for (; i < n; ++i, out += 3) out[0] = out[1] = out[2] = gray[voxels[i]];
}

// These class names are used by ReportNotImplemented, with one specialisation per channel type
// defined here.
template <class T>
const char* ModuleName();
template <>
const char* ModuleName<unsigned char>() {
  return "pld::pld_GrayMappingModule<unsigned char>";
}
template <>
const char* ModuleName<unsigned short>() {
  return "pld::pld_GrayMappingModule<unsigned short>";
}
template <>
const char* ModuleName<int>() {
  return "pld::pld_GrayMappingModule<int>";
}
template <>
const char* ModuleName<float>() {
  return "pld::pld_GrayMappingModule<float>";
}

}  // namespace

template <class T>
pld_GrayMappingModule<T>::pld_GrayMappingModule(wxFrame* frame, const HistogramSet<T>& histogram)
    : pld_MappingModule<T>(frame, histogram, 0.001) {
  // The channel is attached to the module's own copy of the histogram, not to the argument.
  m_channel.Attach(this->m_histograms.Get());
  ResetMapping();
}

template <class T>
pld_GrayMappingModule<T>::~pld_GrayMappingModule() = default;

template <class T>
wxMenu* pld_GrayMappingModule<T>::CreateMenu(int& nextId) {
  wxMenu* menu = pld_MappingModule<T>::CreateMenu(nextId);
  const int base = this->GetMenuId(0);
  // The bit-depth item exists only for the 8- and 16-bit integer types and is inserted as the
  // menu's second item.
  if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>)
    menu->Insert(1, base + kMapBitdepth, "Set bitdepth...", "Set \"real\" image bitdepth");
  PaletteChoice::AppendItems(menu, base);
  this->Bind(wxEVT_MENU, &pld_GrayMappingModule::OnMapping, this, base, nextId);
  this->Bind(wxEVT_UPDATE_UI, &pld_GrayMappingModule::OnUpdateUI, this, base + kPaletteGray, base + kPaletteCustom);
  this->Bind(pld_EVT_LEVELS_PREVIEW, &pld_GrayMappingModule::OnPreviewLevels, this);
  this->Bind(pld_EVT_THRESHOLDING_PREVIEW, &pld_GrayMappingModule::OnPreviewThresholding, this);
  return menu;
}

template <class T>
void pld_GrayMappingModule<T>::OnMapping(wxCommandEvent& event) {
  pld_MappingModule<T>::OnMapping(event);
  const int k = event.GetId() - this->GetMenuId(0);
  // Only palette ids are handled here; everything else is left to the base handler called above.
  if (PaletteChoice::IsItem(k)) m_palette.Choose(k, this->m_frame, this->m_menu, this->GetMenuId(0));
  this->SendCommandDone(event);
}

template <class T>
void pld_GrayMappingModule<T>::OnUpdateUI(wxUpdateUIEvent& event) {
  const int k = event.GetId() - this->GetMenuId(0);
  if (PaletteChoice::IsItem(k)) event.Check(k == m_palette.GetMode());
}

template <class T>
void pld_GrayMappingModule<T>::Map(const T* voxels, Buffer2d<RGB8>& out) const {
  if (out.width <= 0 || out.height <= 0 || !out.pixels) return;
  const size_t n = size_t(out.width) * size_t(out.height);
  RGB8* px = out.pixels;
  const qub::LUT<T, unsigned char>& lut = m_channel.table;
  // The palette table is fetched even for the gray view, but it is read only when gray8 is false.
  const RGB8* colour = m_palette.GetTable().GetEntries().data();  // 256 entries over 0 .. 255
  const bool gray8 = m_palette.IsGray();
  if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
    // The table of an 8- or 16-bit image spans the whole type with one entry per value (the
    // factories' histograms): index it directly.
    const bool direct = lut.GetFirst() == 0 && lut.GetLast() == std::numeric_limits<T>::max() &&
                        size_t(lut.GetCount()) == size_t(std::numeric_limits<T>::max()) + 1;
    const unsigned char* gray = lut.GetEntries().data();
    if (direct) {
      if (gray8) {
        GrayPixels(voxels, gray, px, n);
      } else {
        for (size_t i = 0; i < n; ++i) px[i] = colour[gray[voxels[i]]];
      }
      return;
    }
  }
  // This general path, where lut.Get maps each value to a level, serves float and int images and
  // any table that does not cover the whole type.
  if (gray8) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char g = lut.Get(voxels[i]);
      px[i] = RGB8(g, g, g);
    }
  } else {
    for (size_t i = 0; i < n; ++i) px[i] = colour[lut.Get(voxels[i])];
  }
}

template <class T>
void pld_GrayMappingModule<T>::ResetMapping() {
  // Rebuilds the table from the current range and records under the module's stretch mode and
  // percentile.
  m_channel.Reapply(this->m_stretchMode, this->m_percentile);
  ShowRefused();
}

template <class T>
void pld_GrayMappingModule<T>::OnHistogramChange(const HistogramSet<T>& histogram) {
  // The histogram is copied before reattaching, because the channel refers to the module's copy.
  this->m_histograms = histogram;
  m_channel.Reattach(this->m_histograms.Get());
  ResetMapping();
}

template <class T>
void pld_GrayMappingModule<T>::SetIdentity() {
  m_channel.SetIdentity();
  ShowRefused();
}

template <class T>
void pld_GrayMappingModule<T>::SetLinearStretch() {
  m_channel.SetLinearStretch();
  ShowRefused();
}

template <class T>
void pld_GrayMappingModule<T>::SetPercentilStretch() {
  m_channel.SetPercentileStretch(this->m_percentile);
  ShowRefused();
}

template <class T>
void pld_GrayMappingModule<T>::SetHistEqualStretch() {
  m_channel.SetEqualisation();
  ShowRefused();
}

template <class T>
void pld_GrayMappingModule<T>::SetRange() {
  const Histogram<T>& h = this->m_histograms.Get();
  if (h.empty()) return;
  // Floating-point images edit the range as float and integer images as long, which is then
  // converted back to T.
  if constexpr (std::is_floating_point_v<T>) {
    float lo = m_channel.rangeMin, hi = m_channel.rangeMax;
    if (!GetFloatRangeFromUser(this->m_frame, h.GetLeftCenter(), h.GetRightCenter(), lo, hi)) return;
    m_channel.rangeMin = lo;
    m_channel.rangeMax = hi;
  } else {
    long lo = m_channel.rangeMin, hi = m_channel.rangeMax;
    if (!GetLongRangeFromUser(this->m_frame, h.GetLeftCenter(), h.GetRightCenter(), lo, hi)) return;
    m_channel.rangeMin = T(lo);
    m_channel.rangeMax = T(hi);
  }
  ResetMapping();
}

template <class T>
void pld_GrayMappingModule<T>::SetBitdepth() {
  if (AskBitDepth<T>(this->m_frame, {&m_channel})) ResetMapping();
}

template <class T>
bool pld_GrayMappingModule<T>::SetLevelsStretch() {
  if (!EditLevels<T>(this->m_frame, {&m_channel}, wxArrayString(1, "Gray"))) {
    ResetMapping();  // the previewed table goes
    return false;
  }
  // EditLevels has already stored the accepted record; this call rebuilds the table from it.
  m_channel.ApplyLevels();
  ShowRefused();
  return true;
}

template <class T>
bool pld_GrayMappingModule<T>::SetThreshold() {
  if (!EditThresholds<T>(this->m_frame, {&m_channel}, wxArrayString(1, "Gray"))) {
    // Back to the table of the checked stretch, whatever the preview left.
    ResetMapping();
    return false;
  }
  m_channel.ApplyThreshold();
  return true;
}

template <class T>
void pld_GrayMappingModule<T>::OnPreviewLevels(pld_LevelsEvent& event) {
  PreviewLevels(event.inputMin, event.inputMax, event.gamma, event.outputMin, event.outputMax);
}

template <class T>
void pld_GrayMappingModule<T>::OnPreviewThresholding(pld_ThresholdingEvent& event) {
  PreviewThresholding(event.low, event.high);
}

template <class T>
void pld_GrayMappingModule<T>::ApplyLevels(const Levels& record) {
  m_channel.levels = record;
  m_channel.ApplyLevels();
  ShowRefused();
  // Later ResetMapping calls rebuild the levels table from this record.
  this->m_stretchMode = kMapLevels;
}

template <class T>
void pld_GrayMappingModule<T>::ApplyThresholds(const ThresParams<T>& record) {
  m_channel.thresholds = record;
  m_channel.ApplyThreshold();
  this->m_stretchMode = kMapThreshold;
}

template <class T>
void pld_GrayMappingModule<T>::PreviewLevels(float inputMin, float inputMax, double gamma, float outputMin,
                                             float outputMax) {
  // Only the table changes; the stored levels stay so that a cancel can return to them.
  m_channel.BuildLevels(PreviewLevelsRecord<T>(inputMin, inputMax, gamma, outputMin, outputMax));
  ShowRefused();
  this->SendMappingChanged(false);
}

template <class T>
void pld_GrayMappingModule<T>::PreviewThresholding(float low, float high) {
  m_channel.BuildThreshold(PreviewThresholdRecord<T>(low, high));
  this->SendMappingChanged(false);
}

template <class T>
void pld_GrayMappingModule<T>::ReportNotImplemented(const char* operation) const {
  // The class name comes from ModuleName, so each instance reports under its own type.
  Report(Severity::Error, std::string(ModuleName<T>()) + "::" + operation + ": Not implemented");
}

template <class T>
void pld_GrayMappingModule<T>::ReadFromConfig(wxFileConfig&) {
  ReportNotImplemented("ReadFromConfig");
}
template <class T>
void pld_GrayMappingModule<T>::WriteToConfig(wxFileConfig&) {
  ReportNotImplemented("WriteToConfig");
}
template <class T>
void pld_GrayMappingModule<T>::ReadLevelsFromConfig(wxFileConfig&) {
  ReportNotImplemented("ReadLevelsFromConfig");
}
template <class T>
void pld_GrayMappingModule<T>::WriteLevelsToConfig(wxFileConfig&) {
  ReportNotImplemented("WriteLevelsToConfig");
}

// Instantiates the class for each type that PLD_FOR_EACH_CHANNEL_TYPE passes.
#define PLD_INSTANTIATE_GRAY_MAPPING_MODULE(T) template class pld_GrayMappingModule<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_INSTANTIATE_GRAY_MAPPING_MODULE)
#undef PLD_INSTANTIATE_GRAY_MAPPING_MODULE

}  // namespace pld
