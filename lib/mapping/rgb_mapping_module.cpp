#include "mapping/rgb_mapping_module.h"

#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/numdlg.h>

#include <algorithm>
#include <limits>

#include "controls/dlg_set_range.h"
#include "mapping/mapping_helpers.h"
#include "model/report.h"

namespace pld {

using mapping::AllOnes;
using mapping::FromFloat;
using mapping::SignificantBits;

namespace {

template <class T>
T& Component(qub::RGB_generic<T>& v, int c) {
  return c == 0 ? v.red : (c == 1 ? v.green : v.blue);
}

const char* const kChannelName[3] = {"RED", "GREEN", "BLUE"};
const char* const kThresKey[3][2] = {{"RGBMAP_THRES_RMIN", "RGBMAP_THRES_RMAX"},
                                     {"RGBMAP_THRES_GMIN", "RGBMAP_THRES_GMAX"},
                                     {"RGBMAP_THRES_BMIN", "RGBMAP_THRES_BMAX"}};

wxString Key(const char* stem, int c) { return wxString(stem) + kChannelName[c]; }

}  // namespace

template <class T>
pld_RGBMappingModule<T>::pld_RGBMappingModule(wxFrame* frame, const HistogramSet<Voxel>& histograms)
    : pld_MappingModule<Voxel>(frame, histograms, 0.001), levels(3), thresholds(3) {
  for (int c = 0; c < 3; ++c) {
    const Histogram<T>& h = this->m_histograms[c];
    Component(rangeMin, c) = h.empty() ? T() : h.GetLeftCenter();
    Component(rangeMax, c) = h.empty() ? std::numeric_limits<T>::max() : h.GetRightCenter();
    levels[size_t(c)] = Levels(Component(rangeMin, c), Component(rangeMax, c), 1.0, 0, 255);
    thresholds[size_t(c)] = Thres(Component(rangeMin, c), Component(rangeMax, c));
  }
  ResetMapping();
}

template <class T>
pld_RGBMappingModule<T>::~pld_RGBMappingModule() = default;

template <class T>
wxMenu* pld_RGBMappingModule<T>::CreateMenu(int& nextId) {
  wxMenu* menu = pld_MappingModule<Voxel>::CreateMenu(nextId);
  const int base = this->GetMenuId(0);
  menu->Insert(1, base + kMapBitdepth, "Set bitdepth...", "Set \"real\" image bitdepth");
  menu->AppendSeparator();
  menu->Append(base + kMapShowRGB, "&Show RGB\tF5", "Show all three rgb channels");
  menu->AppendSeparator();
  menu->AppendCheckItem(base + kMapRedChannel, "&Red channel\tF6", "Show/hide red channel");
  menu->AppendCheckItem(base + kMapGreenChannel, "&Green channel\tF7", "Show/hide green channel");
  menu->AppendCheckItem(base + kMapBlueChannel, "&Blue channel\tF8", "Show/hide blue channel");
  this->Bind(wxEVT_MENU, &pld_RGBMappingModule::OnMapping, this, base, nextId);
  this->Bind(wxEVT_UPDATE_UI, &pld_RGBMappingModule::OnUpdateUI, this, base + kMapShowRGB, base + kMapBlueChannel);
  return menu;
}

template <class T>
void pld_RGBMappingModule<T>::OnMapping(wxCommandEvent& event) {
  pld_MappingModule<Voxel>::OnMapping(event);
  const int k = event.GetId() - this->GetMenuId(0);
  if (k == kMapShowRGB) {
    channelShown[0] = channelShown[1] = channelShown[2] = true;
  } else if (k >= kMapRedChannel && k <= kMapBlueChannel) {
    channelShown[k - kMapRedChannel] = event.IsChecked();
  }
  this->SendCommandDone(event);
}

template <class T>
void pld_RGBMappingModule<T>::OnUpdateUI(wxUpdateUIEvent& event) {
  const int k = event.GetId() - this->GetMenuId(0);
  if (k < kMapShowRGB || k > kMapBlueChannel) {
    event.Skip();
    return;
  }
  event.Enable(HasData());
  if (k >= kMapRedChannel) event.Check(channelShown[k - kMapRedChannel]);
}

template <class T>
void pld_RGBMappingModule<T>::Map(const Voxel* voxels, Buffer2d<RGB8>& out) const {
  if (out.width <= 0 || out.height <= 0 || !out.pixels) return;
  const size_t n = size_t(out.width) * size_t(out.height);
  // Every table spans the whole component type with one entry per value: index directly.
  const unsigned char* r = (channelShown[0] ? channelLuts[0] : hiddenLut).GetEntries().data();
  const unsigned char* g = (channelShown[1] ? channelLuts[1] : hiddenLut).GetEntries().data();
  const unsigned char* b = (channelShown[2] ? channelLuts[2] : hiddenLut).GetEntries().data();
  RGB8* px = out.pixels;
  for (size_t i = 0; i < n; ++i) {
    const Voxel& v = voxels[i];
    px[i] = RGB8(r[v.red], g[v.green], b[v.blue]);
  }
}

template <class T>
bool pld_RGBMappingModule<T>::UpdateChannelLUT(ChannelLut& lut, const Levels& record) {
  try {
    lut.CreateGamma(record.inputMin, record.inputMax, mapping::GammaAsFloat(record.gamma), record.outputMin,
                    record.outputMax);
    return true;
  } catch (const std::exception& e) {
    m_refusedCurve = e.what();
    return false;
  }
}

template <class T>
void pld_RGBMappingModule<T>::ShowRefusedCurve() {
  wxMessageBox(wxString::FromUTF8(m_refusedCurve));
}

template <class T>
void pld_RGBMappingModule<T>::UpdateLUTs() {
  bool ok = true;
  for (int c = 0; c < 3; ++c) ok = UpdateChannelLUT(channelLuts[c], levels[size_t(c)]) && ok;
  if (!ok) ShowRefusedCurve();  // one message for the whole rebuild
}

template <class T>
bool pld_RGBMappingModule<T>::DoChannelThresholding(ChannelLut& lut, const Thres& record, int c) {
  // A threshold over the whole displayed range keeps the channel's levels table.
  if (record.low == Component(rangeMin, c) && record.high == Component(rangeMax, c))
    return UpdateChannelLUT(lut, levels[size_t(c)]);
  lut.CreateThresholding(record.low, record.high, 0, 255);
  return true;
}

template <class T>
void pld_RGBMappingModule<T>::DoThresholding() {
  bool ok = true;
  for (int c = 0; c < 3; ++c) ok = DoChannelThresholding(channelLuts[c], thresholds[size_t(c)], c) && ok;
  if (!ok) ShowRefusedCurve();
}

template <class T>
Histogram<T> pld_RGBMappingModule<T>::SubHistogram(int c) const {
  Histogram<T> sub;
  const Histogram<T>& h = this->m_histograms[c];
  if (!h.empty()) sub.CreateSubHist(h, rangeMin.GetComponent(c), rangeMax.GetComponent(c));
  return sub;
}

template <class T>
void pld_RGBMappingModule<T>::ResetMapping() {
  constexpr T kMax = std::numeric_limits<T>::max();
  for (ChannelLut& lut : channelLuts) lut.Init(long(kMax) + 1, 0, kMax);
  hiddenLut.Init(long(kMax) + 1, 0, kMax);
  hiddenLut.CreateAffine(0.0f, 0.0f, 0, 255);
  // Stored records are kept inside the displayed range, compared by value.
  for (int c = 0; c < 3; ++c) {
    const T a = Component(rangeMin, c), b = Component(rangeMax, c);
    auto clamp = [a, b](T& v) { v = std::min(std::max(v, a), b); };
    clamp(levels[size_t(c)].inputMin);
    clamp(levels[size_t(c)].inputMax);
    clamp(thresholds[size_t(c)].low);
    clamp(thresholds[size_t(c)].high);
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
      UpdateLUTs();
      break;
    case kMapThreshold:
      DoThresholding();
      break;
    default:
      break;
  }
}

template <class T>
void pld_RGBMappingModule<T>::OnHistogramChange(const HistogramSet<Voxel>& histograms) {
  this->m_histograms = histograms;
  for (int c = 0; c < 3; ++c) {
    const Histogram<T>& h = this->m_histograms[c];
    if (h.empty()) continue;
    T& lo = Component(rangeMin, c);
    T& hi = Component(rangeMax, c);
    lo = std::max(lo, h.GetLeftCenter());
    hi = std::min(hi, h.GetRightCenter());
    if (lo > hi) {  // the old range lies outside the new span altogether
      lo = h.GetLeftCenter();
      hi = h.GetRightCenter();
    }
  }
  ResetMapping();
}

template <class T>
void pld_RGBMappingModule<T>::SetIdentity() {
  for (int c = 0; c < 3; ++c) levels[size_t(c)] = Levels(Component(rangeMin, c), Component(rangeMax, c), 1.0, 0, 255);
  UpdateLUTs();
}

template <class T>
void pld_RGBMappingModule<T>::SetLinearStretch() {
  for (int c = 0; c < 3; ++c) {
    const Histogram<T> sub = SubHistogram(c);
    if (sub.empty()) {
      levels[size_t(c)] = Levels(Component(rangeMin, c), Component(rangeMax, c), 1.0, 0, 255);
      continue;
    }
    T lo = sub.GetBinCenter(sub.FindFirstNonZero());
    T hi = sub.GetBinCenter(sub.FindLastNonZero());
    if (lo >= hi) {  // at most one occupied bin: the whole sub-histogram
      lo = sub.GetLeftCenter();
      hi = sub.GetRightCenter();
    }
    levels[size_t(c)] = Levels(lo, hi, 1.0, 0, 255);
    Report(Severity::Debug, wxString::Format("linear stretch %d - %u %u", c, unsigned(lo), unsigned(hi)).ToStdString());
  }
  UpdateLUTs();
}

template <class T>
void pld_RGBMappingModule<T>::SetPercentilStretch() {
  for (int c = 0; c < 3; ++c) {
    const Histogram<T> sub = SubHistogram(c);
    if (sub.empty()) {
      levels[size_t(c)] = Levels(Component(rangeMin, c), Component(rangeMax, c), 1.0, 0, 255);
      continue;
    }
    const T lo = sub.GetBinCenter(sub.FindLeftPercentil(this->m_percentile));
    const T hi = sub.GetBinCenter(sub.FindRightPercentil(this->m_percentile));
    levels[size_t(c)] = Levels(lo, hi, 1.0, 0, 255);
    Report(Severity::Debug,
           wxString::Format("percentil stretch %d - %u %u", c, unsigned(lo), unsigned(hi)).ToStdString());
  }
  UpdateLUTs();
}

template <class T>
void pld_RGBMappingModule<T>::SetHistEqualStretch() {
  Report(Severity::Error, "The function does nothing. It is implemented only for GRAY or float images.");
}

template <class T>
void pld_RGBMappingModule<T>::SetRange() {
  if (!HasData()) return;
  Voxel lowLimit, highLimit;
  for (int c = 0; c < 3; ++c) {
    const Histogram<T>& h = this->m_histograms[c];
    Component(lowLimit, c) = h.empty() ? T() : h.GetLeftCenter();
    Component(highLimit, c) = h.empty() ? T() : h.GetRightCenter();
  }
  Voxel lo = rangeMin, hi = rangeMax;
  if (!GetRGBRangeFromUser<T>(this->m_frame, lowLimit, highLimit, lo, hi)) return;
  rangeMin = lo;
  rangeMax = hi;
  ResetMapping();
}

template <class T>
void pld_RGBMappingModule<T>::SetBitdepth() {
  if (!HasData()) return;
  T smallestMax = std::numeric_limits<T>::max(), smallestLast = std::numeric_limits<T>::max();
  for (int c = 0; c < 3; ++c) {
    smallestMax = std::min(smallestMax, rangeMax.GetComponent(c));
    if (!this->m_histograms[c].empty()) smallestLast = std::min(smallestLast, this->m_histograms[c].GetRightCenter());
  }
  const int maximum = SignificantBits(smallestLast);
  const int current = std::min(SignificantBits(smallestMax), maximum);
  const long n = wxGetNumberFromUser("Set image bit depth", "Bit depth = ", "Image Bit Depth", current, 1, maximum,
                                     this->m_frame);
  if (n == -1 || n == current) return;
  const T top = AllOnes<T>(n);
  for (int c = 0; c < 3; ++c) {
    Component(rangeMax, c) = top;
    if (Component(rangeMin, c) > top) Component(rangeMin, c) = T();  // no inverted range
  }
  ResetMapping();
}

template <class T>
bool pld_RGBMappingModule<T>::SetLevelsStretch() {
  // The levels dialog is not available yet: the command ends as a cancelled dialog does.
  ResetMapping();
  return false;
}

template <class T>
bool pld_RGBMappingModule<T>::SetThreshold() {
  // The thresholding dialog is not available yet: the command ends as a cancelled dialog does.
  ResetMapping();
  return false;
}

template <class T>
void pld_RGBMappingModule<T>::ApplyLevels(const std::vector<Levels>& records) {
  for (size_t c = 0; c < 3 && c < records.size(); ++c) levels[c] = records[c];
  UpdateLUTs();
  this->m_stretchMode = kMapLevels;
}

template <class T>
void pld_RGBMappingModule<T>::ApplyThresholds(const std::vector<Thres>& records) {
  for (size_t c = 0; c < 3 && c < records.size(); ++c) thresholds[c] = records[c];
  DoThresholding();
  this->m_stretchMode = kMapThreshold;
}

template <class T>
void pld_RGBMappingModule<T>::PreviewLevels(float inputMin, float inputMax, double gamma, float outputMin,
                                            float outputMax, int channel) {
  const Levels record(FromFloat<T>(inputMin), FromFloat<T>(inputMax), gamma, FromFloat<unsigned char>(outputMin),
                      FromFloat<unsigned char>(outputMax));
  bool ok = true;
  if (channel >= 0 && channel <= 2) {
    ok = UpdateChannelLUT(channelLuts[channel], record);
  } else if (channel == 3) {
    for (ChannelLut& lut : channelLuts) ok = UpdateChannelLUT(lut, record) && ok;
  }
  if (!ok) ShowRefusedCurve();
  this->SendMappingChanged(false);
}

template <class T>
void pld_RGBMappingModule<T>::PreviewThresholding(float low, float high, int channel) {
  const Thres record(FromFloat<T>(low), FromFloat<T>(high));
  bool ok = true;
  if (channel >= 0 && channel <= 2) {
    ok = DoChannelThresholding(channelLuts[channel], record, channel);
  } else if (channel == 3) {
    for (int c = 0; c < 3; ++c) ok = DoChannelThresholding(channelLuts[c], record, c) && ok;
  }
  if (!ok) ShowRefusedCurve();
  this->SendMappingChanged(false);
}

// ---- settings through a caller's file configuration ----

template <class T>
void pld_RGBMappingModule<T>::WriteToConfig(wxFileConfig& config) {
  config.Write("RGBMAP_STRETCH_MODE", this->m_stretchMode);
  config.Write("RGBMAP_PERCENTIL_VALUE", this->m_percentile);
  config.Write("RGBMAP_MIN_RED", rangeMin.red);
  config.Write("RGBMAP_MIN_GREEN", rangeMin.green);
  config.Write("RGBMAP_MIN_BLUE", rangeMin.blue);
  config.Write("RGBMAP_MAX_RED", rangeMax.red);
  config.Write("RGBMAP_MAX_GREEN", rangeMax.green);
  config.Write("RGBMAP_MAX_BLUE", rangeMax.blue);
  config.Write("RGBMAP_SHOW_RED", channelShown[0]);
  config.Write("RGBMAP_SHOW_GREEN", channelShown[1]);
  config.Write("RGBMAP_SHOW_BLUE", channelShown[2]);
  for (int c = 0; c < 3; ++c) {
    config.Write(kThresKey[c][0], thresholds[size_t(c)].low);
    config.Write(kThresKey[c][1], thresholds[size_t(c)].high);
  }
  WriteLevelsToConfig(config);
}

template <class T>
void pld_RGBMappingModule<T>::WriteLevelsToConfig(wxFileConfig& config) {
  for (int c = 0; c < 3; ++c) {
    const Levels& l = levels[size_t(c)];
    config.Write(Key("RGBMAP_LEVELS_IMIN_", c), l.inputMin);
    config.Write(Key("RGBMAP_LEVELS_IMAX_", c), l.inputMax);
    config.Write(Key("RGBMAP_LEVELS_IGAMMA_", c), l.gamma);
    config.Write(Key("RGBMAP_LEVELS_OMIN_", c), l.outputMin);
    config.Write(Key("RGBMAP_LEVELS_OMAX_", c), l.outputMax);
  }
}

namespace {
// A stored whole number keeps its low bits in the field's type.
template <class F>
F ReadCut(wxFileConfig& config, const wxString& key, long defaultValue) {
  long v = defaultValue;
  config.Read(key, &v, defaultValue);
  return static_cast<F>(v);
}
}  // namespace

template <class T>
void pld_RGBMappingModule<T>::ReadFromConfig(wxFileConfig& config) {
  constexpr long kMax = std::numeric_limits<T>::max();
  int mode = kMapNoStretch;
  config.Read("RGBMAP_STRETCH_MODE", &mode, int(kMapNoStretch));
  if (mode < kMapNoStretch || mode > kMapThreshold) {
    // Not a stretch: no item to check and no table to build; fall back to no stretch.
    Report(Severity::Warning,
           wxString::Format("RGBMAP_STRETCH_MODE %d is not a stretch; no stretch is applied.", mode).ToStdString());
    mode = kMapNoStretch;
  }
  this->m_stretchMode = mode;
  config.Read("RGBMAP_PERCENTIL_VALUE", &this->m_percentile, 0.001);
  rangeMin.red = ReadCut<T>(config, "RGBMAP_MIN_RED", 0);
  rangeMin.green = ReadCut<T>(config, "RGBMAP_MIN_GREEN", 0);
  rangeMin.blue = ReadCut<T>(config, "RGBMAP_MIN_BLUE", 0);
  rangeMax.red = ReadCut<T>(config, "RGBMAP_MAX_RED", kMax);
  rangeMax.green = ReadCut<T>(config, "RGBMAP_MAX_GREEN", kMax);
  rangeMax.blue = ReadCut<T>(config, "RGBMAP_MAX_BLUE", kMax);
  config.Read("RGBMAP_SHOW_RED", &channelShown[0], true);
  config.Read("RGBMAP_SHOW_GREEN", &channelShown[1], true);
  config.Read("RGBMAP_SHOW_BLUE", &channelShown[2], true);
  for (int c = 0; c < 3; ++c) {
    thresholds[size_t(c)].low = ReadCut<T>(config, kThresKey[c][0], 0);
    thresholds[size_t(c)].high = ReadCut<T>(config, kThresKey[c][1], kMax);
  }
  wxMenuBar* bar = this->m_frame ? this->m_frame->GetMenuBar() : nullptr;
  const int base = this->GetMenuId(0);
  if (bar && base != 0) {
    if (bar->FindItem(base + mode)) bar->Check(base + mode, true);
    for (int c = 0; c < 3; ++c)
      if (bar->FindItem(base + kMapRedChannel + c)) bar->Check(base + kMapRedChannel + c, channelShown[c]);
  }
  ReadLevelsFromConfig(config);
}

template <class T>
void pld_RGBMappingModule<T>::ReadLevelsFromConfig(wxFileConfig& config) {
  constexpr long kMax = std::numeric_limits<T>::max();
  for (int c = 0; c < 3; ++c) {
    Levels& l = levels[size_t(c)];
    l.inputMin = ReadCut<T>(config, Key("RGBMAP_LEVELS_IMIN_", c), 0);
    l.inputMax = ReadCut<T>(config, Key("RGBMAP_LEVELS_IMAX_", c), kMax);
    config.Read(Key("RGBMAP_LEVELS_IGAMMA_", c), &l.gamma, 1.0);
    l.outputMin = ReadCut<unsigned char>(config, Key("RGBMAP_LEVELS_OMIN_", c), 0);
    l.outputMax = ReadCut<unsigned char>(config, Key("RGBMAP_LEVELS_OMAX_", c), 255);
  }
}

template class pld_RGBMappingModule<unsigned char>;
template class pld_RGBMappingModule<unsigned short>;

}  // namespace pld
