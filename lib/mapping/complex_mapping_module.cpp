#include "mapping/complex_mapping_module.h"

#include <qub/exceptions.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/numdlg.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "controls/dlg_set_range.h"
#include "mapping/mapping_helpers.h"
#include "model/report.h"

namespace pld {

using mapping::AllOnes;
using mapping::AsUnsigned;
using mapping::FromFloat;
using mapping::SignificantBits;

namespace {

struct PartItem {
  const char* label;
  const char* accelerator;
  const char* help;
};
const PartItem kPartItems[4] = {{"&Real", "\tF5", "Show real part"},
                                {"&Imaginary", "\tF6", "Show imaginary part"},
                                {"&Phase", "\tF7", "Show phase"},
                                {"&Amplitude", "\tF8", "Show amplitude"}};

}  // namespace

template <class T>
pld_ComplexMappingModule<T>::pld_ComplexMappingModule(wxFrame* frame, const HistogramSet<Voxel>& histograms,
                                                      bool real, bool imaginary, bool phase, bool amplitude)
    : pld_MappingModule<Voxel>(frame, histograms, 0.001), partAvailable{real, imaginary, phase, amplitude} {
  int first = 0;
  while (first < 4 && !partAvailable[first]) ++first;
  if (first == 4) throw qub::InternalException("Complex: Shouldn't get here");
  showMode = ComplexMode(first);
  for (int p = 0; p < 4; ++p) {
    const Histogram<T>& h = this->m_histograms[p];
    rangeMin[p] = h.empty() ? T() : h.GetLeftCenter();
    rangeMax[p] = h.empty() ? T() : h.GetRightCenter();
  }
  ResetMapping();
  colourLut.Init(256, 0, 255);
  for (int p = 0; p < 4; ++p) {
    levels[p] = Levels(rangeMin[p], rangeMax[p], 1.0, 0, 255);
    thresholds[p] = Thres(rangeMin[p], rangeMax[p]);
  }
  UpdateLUT();
}

template <class T>
pld_ComplexMappingModule<T>::~pld_ComplexMappingModule() = default;

template <class T>
wxMenu* pld_ComplexMappingModule<T>::CreateMenu(int& nextId) {
  wxMenu* menu = pld_MappingModule<Voxel>::CreateMenu(nextId);
  const int base = this->GetMenuId(0);
  menu->AppendSeparator();
  menu->AppendCheckItem(base + kPaletteGray, "Gray", "View the data in gray levels");
  menu->AppendCheckItem(base + kPaletteSaturation, "Saturation", "Show saturated values in colours");
  menu->AppendCheckItem(base + kPaletteLabels, "Labels", "View the data as labels");
  menu->AppendCheckItem(base + kPalettePeriodic, "Periodic", "View the data with a periodic palette");
  menu->AppendCheckItem(base + kPaletteCustom, "Palette...", "Select custom palette");
  this->Bind(wxEVT_MENU, &pld_ComplexMappingModule::OnMapping, this, base, nextId);
  this->Bind(wxEVT_UPDATE_UI, &pld_ComplexMappingModule::OnUpdateUI, this, base + kPaletteGray,
             base + kPaletteCustom);
  menu->AppendSeparator();
  for (int p = 0; p < 4; ++p) {
    const PartItem& item = kPartItems[p];
    const int id = base + kMapFirstPart + p;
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
  if (k >= kPaletteGray && k <= kPaletteCustom) SelectPalette(k);
  if (k >= kMapFirstPart && k <= kMapLastPart) {
    const int part = k - kMapFirstPart;
    if (event.IsChecked() && partAvailable[part]) showMode = ComplexMode(part);
    // The part's own range and records under the checked stretch.
    ResetMapping();
  }
  this->SendCommandDone(event);
}

template <class T>
void pld_ComplexMappingModule<T>::OnUpdateUI(wxUpdateUIEvent& event) {
  const int k = event.GetId() - this->GetMenuId(0);
  if (k >= kPaletteGray && k <= kPaletteCustom) event.Check(k == paletteMode);
}

template <class T>
void pld_ComplexMappingModule<T>::OnShowPartChange(wxUpdateUIEvent& event) {
  const int k = event.GetId() - this->GetMenuId(0);
  if (k < kMapFirstPart || k > kMapLastPart) {
    event.Skip();
    return;
  }
  event.Check(k - kMapFirstPart == int(showMode));
}

template <class T>
void pld_ComplexMappingModule<T>::SelectPalette(int mode) {
  if (mode == kPaletteGray) {
    paletteMode = mode;
    return;
  }
  Palette palette;
  if (!mapping::PaletteForItem(mode, this->m_frame, palette)) {
    mapping::RestoreCheck(this->m_menu, this->GetMenuId(mode), this->GetMenuId(paletteMode));
    return;
  }
  paletteMode = mode;
  SetPal(palette);
}

template <class T>
template <class Part>
void pld_ComplexMappingModule<T>::MapPart(const Voxel* voxels, RGB8* px, size_t n, Part part) const {
  if (paletteMode == kPaletteGray) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char g = lut.Get(part(voxels[i]));
      px[i] = RGB8(g, g, g);
    }
  } else {
    const RGB8* colour = colourLut.GetEntries().data();  // 256 entries over 0 .. 255
    for (size_t i = 0; i < n; ++i) px[i] = colour[lut.Get(part(voxels[i]))];
  }
}

template <class T>
void pld_ComplexMappingModule<T>::Map(const Voxel* voxels, Buffer2d<RGB8>& out) const {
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
void pld_ComplexMappingModule<T>::UpdateLUT() {
  const Levels& l = levels[showMode];
  mapping::CreateGammaShown(lut, l.inputMin, l.inputMax, l.gamma, l.outputMin, l.outputMax);
}

template <class T>
void pld_ComplexMappingModule<T>::DoThresholding() {
  lut.CreateThresholding(thresholds[showMode].low, thresholds[showMode].high, 0, 255);
}

template <class T>
void pld_ComplexMappingModule<T>::SetPal(const Palette& palette) {
  mapping::FillColourTable(colourLut, palette);
}

template <class T>
Histogram<T> pld_ComplexMappingModule<T>::SubHistogram() const {
  Histogram<T> sub;
  const Histogram<T>& h = this->m_histograms[showMode];
  if (!h.empty()) sub.CreateSubHist(h, rangeMin[showMode], rangeMax[showMode]);
  return sub;
}

template <class T>
void pld_ComplexMappingModule<T>::ResetMapping() {
  const int s = showMode;
  const Histogram<T>& h = this->m_histograms[s];
  if (h.size() > 1 && h.GetLeftCenter() <= h.GetRightCenter() && std::isfinite(h.GetLeftCenter()) &&
      std::isfinite(h.GetRightCenter())) {
    lut.Init(long(h.size()), h.GetLeftCenter(), h.GetRightCenter());
  } else {
    // One entry at the single centre: the factory never builds such a histogram.
    const T c = h.empty() || !std::isfinite(h.GetLeftCenter()) ? T() : h.GetLeftCenter();
    lut.Init(1, c, c);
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
      // Clamped by value: the part histograms' bin positions are indices, not values.
      levels[s].inputMin = std::max(levels[s].inputMin, rangeMin[s]);
      levels[s].inputMax = std::min(levels[s].inputMax, rangeMax[s]);
      UpdateLUT();
      break;
    case kMapThreshold:
      thresholds[s].low = std::min(std::max(thresholds[s].low, rangeMin[s]), rangeMax[s]);
      thresholds[s].high = std::min(std::max(thresholds[s].high, rangeMin[s]), rangeMax[s]);
      DoThresholding();
      break;
    default:
      break;
  }
}

template <class T>
void pld_ComplexMappingModule<T>::OnHistogramChange(const HistogramSet<Voxel>& histograms) {
  this->m_histograms = histograms;
  for (int p = 0; p < 4; ++p) {
    const Histogram<T>& h = this->m_histograms[p];
    if (h.empty()) continue;
    rangeMin[p] = std::max(rangeMin[p], h.GetLeftCenter());
    rangeMax[p] = std::min(rangeMax[p], h.GetRightCenter());
    if (rangeMin[p] > rangeMax[p]) {  // the old range lies outside the new span altogether
      rangeMin[p] = h.GetLeftCenter();
      rangeMax[p] = h.GetRightCenter();
    }
  }
  ResetMapping();
}

template <class T>
void pld_ComplexMappingModule<T>::SetIdentity() {
  levels[showMode] = Levels(rangeMin[showMode], rangeMax[showMode], 1.0, 0, 255);
  UpdateLUT();
}

template <class T>
void pld_ComplexMappingModule<T>::SetLinearStretch() {
  const Histogram<T> sub = SubHistogram();
  if (sub.empty()) {
    SetIdentity();
    return;
  }
  T lo = sub.GetBinCenter(sub.FindFirstNonZero());
  T hi = sub.GetBinCenter(sub.FindLastNonZero());
  if (lo >= hi) {  // at most one occupied bin: the whole sub-histogram
    lo = sub.GetLeftCenter();
    hi = sub.GetRightCenter();
  }
  levels[showMode] = Levels(lo, hi, 1.0, 0, 255);
  Report(Severity::Debug, wxString::Format("linear stretch %lu %lu", AsUnsigned(lo), AsUnsigned(hi)).ToStdString());
  UpdateLUT();
}

template <class T>
void pld_ComplexMappingModule<T>::SetPercentilStretch() {
  const Histogram<T> sub = SubHistogram();
  if (sub.empty()) {
    SetIdentity();
    return;
  }
  const T lo = sub.GetBinCenter(sub.FindLeftPercentil(this->m_percentile));
  const T hi = sub.GetBinCenter(sub.FindRightPercentil(this->m_percentile));
  levels[showMode] = Levels(lo, hi, 1.0, 0, 255);
  Report(Severity::Debug,
         wxString::Format("percentil stretch %lu %lu", AsUnsigned(lo), AsUnsigned(hi)).ToStdString());
  UpdateLUT();
}

template <class T>
void pld_ComplexMappingModule<T>::SetHistEqualStretch() {
  const Histogram<T> sub = SubHistogram();
  if (sub.empty()) {
    SetIdentity();
    return;
  }
  const int s = showMode;
  const mapping::EqualiseResult result = mapping::Equalise(lut, sub, rangeMin[s], rangeMax[s]);
  if (result == mapping::EqualiseResult::TooLong) return;
  if (result == mapping::EqualiseResult::NoCounts) {
    SetIdentity();
    Report(Severity::Warning, "Histogram equalization: no voxel lies in the displayed range; no stretch applied.");
    return;
  }
  levels[s] = Levels(rangeMin[s], rangeMax[s], 1.0, 0, 255);
}

template <class T>
void pld_ComplexMappingModule<T>::SetRange() {
  const int s = showMode;
  const Histogram<T>& h = this->m_histograms[s];
  if (h.empty()) return;
  float lo = rangeMin[s], hi = rangeMax[s];
  if (!GetFloatRangeFromUser(this->m_frame, h.GetLeftCenter(), h.GetRightCenter(), lo, hi)) return;
  rangeMin[s] = lo;
  rangeMax[s] = hi;
  ResetMapping();
}

template <class T>
void pld_ComplexMappingModule<T>::SetBitdepth() {
  const int s = showMode;
  const Histogram<T>& h = this->m_histograms[s];
  if (h.empty()) return;
  const int maximum = SignificantBits(h.GetRightCenter());
  const int current = std::min(SignificantBits(rangeMax[s]), maximum);
  const long n = wxGetNumberFromUser("Set image bit depth", "Bit depth = ", "Image Bit Depth", current, 1, maximum,
                                     this->m_frame);
  if (n == -1 || n == current) return;
  rangeMax[s] = AllOnes<T>(n);
  if (rangeMax[s] < rangeMin[s]) rangeMin[s] = T();  // an inverted range would leave no stretch defined
  ResetMapping();
}

template <class T>
bool pld_ComplexMappingModule<T>::SetLevelsStretch() {
  // The levels dialog is not available yet: the command ends as a cancelled dialog does.
  ResetMapping();
  return false;
}

template <class T>
bool pld_ComplexMappingModule<T>::SetThreshold() {
  // The thresholding dialog is not available yet: the command ends as a cancelled dialog does,
  // with the table of the checked stretch.
  ResetMapping();
  return false;
}

template <class T>
void pld_ComplexMappingModule<T>::ApplyLevels(const Levels& record) {
  levels[showMode] = record;
  UpdateLUT();
  this->m_stretchMode = kMapLevels;
}

template <class T>
void pld_ComplexMappingModule<T>::ApplyThresholds(const Thres& record) {
  thresholds[showMode] = record;
  DoThresholding();
  this->m_stretchMode = kMapThreshold;
}

template <class T>
void pld_ComplexMappingModule<T>::PreviewLevels(float inputMin, float inputMax, double gamma, float outputMin,
                                                float outputMax) {
  mapping::CreateGammaShown(lut, FromFloat<T>(inputMin), FromFloat<T>(inputMax), gamma,
                            FromFloat<unsigned char>(outputMin), FromFloat<unsigned char>(outputMax));
  this->SendMappingChanged(false);
}

template <class T>
void pld_ComplexMappingModule<T>::PreviewThresholding(float low, float high) {
  lut.CreateThresholding(FromFloat<T>(low), FromFloat<T>(high), 0, 255);
  this->SendMappingChanged(false);
}

namespace {
void ReportNotImplemented(const char* operation) {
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
