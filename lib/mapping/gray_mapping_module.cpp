#include "mapping/gray_mapping_module.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/numdlg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "controls/control_events.h"
#include "controls/dlg_levels.h"
#include "controls/dlg_set_range.h"
#include "controls/dlg_thres.h"
#include "mapping/mapping_helpers.h"
#include "model/report.h"

namespace pld {

using mapping::AllOnes;
using mapping::AsUnsigned;
using mapping::FromFloat;
using mapping::SignificantBits;

namespace {

template <class T>
const char* ModuleName();
template <>
const char* ModuleName<unsigned char>() { return "pld::pld_GrayMappingModule<unsigned char>"; }
template <>
const char* ModuleName<unsigned short>() { return "pld::pld_GrayMappingModule<unsigned short>"; }
template <>
const char* ModuleName<int>() { return "pld::pld_GrayMappingModule<int>"; }
template <>
const char* ModuleName<float>() { return "pld::pld_GrayMappingModule<float>"; }

}  // namespace

template <class T>
pld_GrayMappingModule<T>::pld_GrayMappingModule(wxFrame* frame, const HistogramSet<T>& histogram)
    : pld_MappingModule<T>(frame, histogram, 0.001) {
  const Histogram<T>& h = this->m_histograms.Get();
  rangeMin = h.empty() ? T() : h.GetLeftCenter();
  rangeMax = h.empty() ? T() : h.GetRightCenter();
  ResetMapping();
  colourLut.Init(256, 0, 255);
  levels = Levels(rangeMin, rangeMax, 1.0, 0, 255);
  thresholds = ThresParams<T>(rangeMin, rangeMax);
  UpdateLUT();
}

template <class T>
pld_GrayMappingModule<T>::~pld_GrayMappingModule() = default;

template <class T>
wxMenu* pld_GrayMappingModule<T>::CreateMenu(int& nextId) {
  wxMenu* menu = pld_MappingModule<T>::CreateMenu(nextId);
  const int base = this->GetMenuId(0);
  if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>)
    menu->Insert(1, base + kMapBitdepth, "Set bitdepth...", "Set \"real\" image bitdepth");
  menu->AppendSeparator();
  menu->AppendCheckItem(base + kPaletteGray, "Gray", "View the data in gray levels");
  menu->AppendCheckItem(base + kPaletteSaturation, "Saturation", "Show saturated values in colours");
  menu->AppendCheckItem(base + kPaletteLabels, "Labels", "View the data as labels");
  menu->AppendCheckItem(base + kPalettePeriodic, "Periodic", "View the data with a periodic palette");
  menu->AppendCheckItem(base + kPaletteCustom, "Palette...", "Select custom palette");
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
  if (k >= kPaletteGray && k <= kPaletteCustom) SelectPalette(k);
  this->SendCommandDone(event);
}

template <class T>
void pld_GrayMappingModule<T>::OnUpdateUI(wxUpdateUIEvent& event) {
  const int k = event.GetId() - this->GetMenuId(0);
  if (k >= kPaletteGray && k <= kPaletteCustom) event.Check(k == paletteMode);
}

template <class T>
void pld_GrayMappingModule<T>::SelectPalette(int mode) {
  if (mode == kPaletteGray) {
    paletteMode = mode;
    return;
  }
  Palette palette;
  if (!mapping::PaletteForItem(mode, this->m_frame, palette)) {
    RestorePaletteMarks(mode);
    return;
  }
  paletteMode = mode;
  SetPal(palette);
}

template <class T>
void pld_GrayMappingModule<T>::RestorePaletteMarks(int chosen) {
  mapping::RestoreCheck(this->m_menu, this->GetMenuId(chosen), this->GetMenuId(paletteMode));
}

template <class T>
void pld_GrayMappingModule<T>::Map(const T* voxels, Buffer2d<RGB8>& out) const {
  if (out.width <= 0 || out.height <= 0 || !out.pixels) return;
  const size_t n = size_t(out.width) * size_t(out.height);
  RGB8* px = out.pixels;
  const unsigned char* gray = lut.GetEntries().data();
  // The table of an 8- or 16-bit image spans the whole type with one entry per value (the
  // factories' histograms): index it directly.
  bool direct = false;
  if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>)
    direct = lut.GetFirst() == 0 && lut.GetLast() == std::numeric_limits<T>::max() &&
             size_t(lut.GetCount()) == size_t(std::numeric_limits<T>::max()) + 1;
  const RGB8* colour = colourLut.GetEntries().data();  // 256 entries over 0 .. 255
  const bool gray8 = paletteMode == kPaletteGray;
  if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
    if (direct) {
      if (gray8) {
        for (size_t i = 0; i < n; ++i) {
          const unsigned char g = gray[voxels[i]];
          px[i] = RGB8(g, g, g);
        }
      } else {
        for (size_t i = 0; i < n; ++i) px[i] = colour[gray[voxels[i]]];
      }
      return;
    }
  }
  (void)gray;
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
void pld_GrayMappingModule<T>::UpdateLUT() {
  mapping::CreateGammaShown(lut, levels.inputMin, levels.inputMax, levels.gamma, levels.outputMin, levels.outputMax);
}

template <class T>
void pld_GrayMappingModule<T>::DoThresholding() {
  lut.CreateThresholding(thresholds.low, thresholds.high, 0, 255);
}

template <class T>
void pld_GrayMappingModule<T>::SetPal(const Palette& palette) {
  mapping::FillColourTable(colourLut, palette);
}

template <class T>
Histogram<T> pld_GrayMappingModule<T>::SubHistogram() const {
  Histogram<T> sub;
  sub.CreateSubHist(this->m_histograms.Get(), rangeMin, rangeMax);
  return sub;
}

template <class T>
void pld_GrayMappingModule<T>::ResetMapping() {
  const Histogram<T>& h = this->m_histograms.Get();
  bool sized = false;
  if (h.size() > 1 && h.GetLeftCenter() <= h.GetRightCenter()) {
    lut.Init(long(h.size()), h.GetLeftCenter(), h.GetRightCenter());
    sized = true;
  }
  if (!sized) {
    if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
      lut.Init(long(std::numeric_limits<T>::max()) + 1, 0, std::numeric_limits<T>::max());
    } else {
      // One entry at the single centre: the factories never build such a histogram.
      const T c = h.empty() ? T() : h.GetLeftCenter();
      lut.Init(1, c, c);
    }
  }
  switch (this->m_stretchMode) {
    case kMapNoStretch:
      SetIdentity();
      break;
    case kMapLinear:
      SetLinearStretch();
      break;
    case kMapPercentil:
      SetPercentilStretch();
      break;
    case kMapHistEqual:
      SetHistEqualStretch();
      break;
    case kMapLevels:
      // Clamped by value, so that a record of int and float images stays inside the range too.
      levels.inputMin = std::max(levels.inputMin, rangeMin);
      levels.inputMax = std::min(levels.inputMax, rangeMax);
      UpdateLUT();
      break;
    case kMapThreshold:
      thresholds.low = std::min(std::max(thresholds.low, rangeMin), rangeMax);
      thresholds.high = std::min(std::max(thresholds.high, rangeMin), rangeMax);
      DoThresholding();
      break;
    default:
      break;
  }
}

template <class T>
void pld_GrayMappingModule<T>::OnHistogramChange(const HistogramSet<T>& histogram) {
  this->m_histograms = histogram;
  const Histogram<T>& h = this->m_histograms.Get();
  if (!h.empty()) {
    rangeMin = std::max(rangeMin, h.GetLeftCenter());
    rangeMax = std::min(rangeMax, h.GetRightCenter());
    if (rangeMin > rangeMax) {  // the old range lies outside the new span altogether
      rangeMin = h.GetLeftCenter();
      rangeMax = h.GetRightCenter();
    }
  }
  ResetMapping();
}

template <class T>
void pld_GrayMappingModule<T>::SetIdentity() {
  levels = Levels(rangeMin, rangeMax, 1.0, 0, 255);
  UpdateLUT();
}

template <class T>
void pld_GrayMappingModule<T>::SetLinearStretch() {
  const Histogram<T> sub = SubHistogram();
  if (sub.empty()) {
    SetIdentity();
    return;
  }
  const T lo = sub.GetBinCenter(sub.FindFirstNonZero());
  const T hi = sub.GetBinCenter(sub.FindLastNonZero());
  levels = Levels(lo, hi, 1.0, 0, 255);
  Report(Severity::Debug, wxString::Format("linear stretch %lu %lu", AsUnsigned(lo), AsUnsigned(hi)).ToStdString());
  UpdateLUT();
}

template <class T>
void pld_GrayMappingModule<T>::SetPercentilStretch() {
  const Histogram<T> sub = SubHistogram();
  if (sub.empty()) {
    SetIdentity();
    return;
  }
  const T lo = sub.GetBinCenter(sub.FindLeftPercentil(this->m_percentile));
  const T hi = sub.GetBinCenter(sub.FindRightPercentil(this->m_percentile));
  levels = Levels(lo, hi, 1.0, 0, 255);
  Report(Severity::Debug,
         wxString::Format("percentil stretch %lu %lu", AsUnsigned(lo), AsUnsigned(hi)).ToStdString());
  UpdateLUT();
}

template <class T>
void pld_GrayMappingModule<T>::SetHistEqualStretch() {
  const Histogram<T> sub = SubHistogram();
  if (sub.empty()) {
    SetIdentity();
    return;
  }
  const mapping::EqualiseResult result = mapping::Equalise(lut, sub, rangeMin, rangeMax);
  if (result == mapping::EqualiseResult::TooLong) return;
  if (result == mapping::EqualiseResult::NoCounts) {
    SetIdentity();
    Report(Severity::Warning, "Histogram equalization: no voxel lies in the displayed range; no stretch applied.");
    return;
  }
  levels = Levels(rangeMin, rangeMax, 1.0, 0, 255);
}

template <class T>
void pld_GrayMappingModule<T>::SetRange() {
  const Histogram<T>& h = this->m_histograms.Get();
  if (h.empty()) return;
  if constexpr (std::is_floating_point_v<T>) {
    float lo = rangeMin, hi = rangeMax;
    if (!GetFloatRangeFromUser(this->m_frame, h.GetLeftCenter(), h.GetRightCenter(), lo, hi)) return;
    rangeMin = lo;
    rangeMax = hi;
  } else {
    long lo = rangeMin, hi = rangeMax;
    if (!GetLongRangeFromUser(this->m_frame, h.GetLeftCenter(), h.GetRightCenter(), lo, hi)) return;
    rangeMin = T(lo);
    rangeMax = T(hi);
  }
  ResetMapping();
}

template <class T>
void pld_GrayMappingModule<T>::SetBitdepth() {
  const Histogram<T>& h = this->m_histograms.Get();
  if (h.empty()) return;
  const int maximum = SignificantBits(h.GetRightCenter());
  const int current = std::min(SignificantBits(rangeMax), maximum);
  const long n = wxGetNumberFromUser("Set image bit depth", "Bit depth = ", "Image Bit Depth", current, 1, maximum,
                                     this->m_frame);
  if (n == -1 || n == current) return;
  rangeMax = AllOnes<T>(n);
  if (rangeMax < rangeMin) rangeMin = T();  // an inverted range would leave no stretch defined
  ResetMapping();
}

template <class T>
bool pld_GrayMappingModule<T>::SetLevelsStretch() {
  // The dialog refers to these while it exists, so they are declared before it.
  Histogram<T> sub = SubHistogram();
  const std::vector<Histogram<T>*> histograms{&sub};
  wxArrayString names;
  names.Add("Gray");
  std::vector<Levels> records;
  bool accepted = false;
  {
    LevelsWidget<T, unsigned char> dlg(this->m_frame, wxID_ANY, histograms, {levels}, names, "Adjust Levels");
    accepted = dlg.ShowModal() == wxID_OK;
    if (accepted) dlg.GetParams(records);
  }
  if (!accepted || records.empty()) {
    ResetMapping();  // the previewed table goes
    return false;
  }
  levels = records[0];
  UpdateLUT();
  return true;
}

template <class T>
bool pld_GrayMappingModule<T>::SetThreshold() {
  Histogram<T> sub = SubHistogram();
  const std::vector<Histogram<T>*> histograms{&sub};
  wxArrayString names;
  names.Add("Gray");
  std::vector<ThresParams<T>> records;
  bool accepted = false;
  {
    ThresholdingDialog<T> dlg(this->m_frame, wxID_ANY, histograms, {thresholds}, names, "Adjust Thresholds");
    accepted = dlg.ShowModal() == wxID_OK;
    if (accepted) dlg.GetParams(records);
  }
  if (!accepted || records.empty()) {
    // Back to the table of the checked stretch, whatever the preview left.
    ResetMapping();
    return false;
  }
  thresholds = records[0];
  DoThresholding();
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
  levels = record;
  UpdateLUT();
  this->m_stretchMode = kMapLevels;
}

template <class T>
void pld_GrayMappingModule<T>::ApplyThresholds(const ThresParams<T>& record) {
  thresholds = record;
  DoThresholding();
  this->m_stretchMode = kMapThreshold;
}

template <class T>
void pld_GrayMappingModule<T>::PreviewLevels(float inputMin, float inputMax, double gamma, float outputMin,
                                             float outputMax) {
  mapping::CreateGammaShown(lut, FromFloat<T>(inputMin), FromFloat<T>(inputMax), gamma,
                            FromFloat<unsigned char>(outputMin), FromFloat<unsigned char>(outputMax));
  this->SendMappingChanged(false);
}

template <class T>
void pld_GrayMappingModule<T>::PreviewThresholding(float low, float high) {
  lut.CreateThresholding(FromFloat<T>(low), FromFloat<T>(high), 0, 255);
  this->SendMappingChanged(false);
}

template <class T>
void pld_GrayMappingModule<T>::ReportNotImplemented(const char* operation) const {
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

template class pld_GrayMappingModule<unsigned char>;
template class pld_GrayMappingModule<unsigned short>;
template class pld_GrayMappingModule<int>;
template class pld_GrayMappingModule<float>;

}  // namespace pld
