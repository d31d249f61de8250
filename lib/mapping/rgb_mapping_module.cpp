/*
 * Maps RGB voxels with unsigned char or unsigned short components to 8-bit display pixels, through
 * one ChannelMapping table per colour channel. The module drives those tables from the mapping
 * menu, from the levels and threshold dialogs and their live previews, and from a file
 * configuration. Every stretch operation goes through ForChannels, which runs it on each channel
 * and gathers the refusals into one message box. ResetMapping rebuilds the hidden-channel table
 * and reapplies the stored stretch mode. It runs at construction, after a histogram change, after
 * an accepted range or bitdepth dialog, and when a levels or threshold dialog is cancelled.
 */
#include "mapping/rgb_mapping_module.h"

#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <limits>

#include "controls/control_events.h"
#include "controls/dlg_set_range.h"
#include "mapping/channel_dialogs.h"
#include "model/report.h"

namespace pld {

namespace {

// All three channels share these settings; only the channel index differs.
ChannelRules Rules(int channel) {
  ChannelRules rules;
  rules.wholeTypeTable = true;
  rules.linearFallback = true;
  rules.fullThresholdKeepsLevels = true;
  rules.channel = channel;
  return rules;
}

template <class T>
T& Component(qub::RGB_generic<T>& v, int c) {
  // Any c other than 0 or 1 selects blue.
  return c == 0 ? v.red : (c == 1 ? v.green : v.blue);
}

const char* const kChannelName[3] = {"RED", "GREEN", "BLUE"};
// Indexed [channel][0] for the low threshold and [channel][1] for the high one.
const char* const kThresKey[3][2] = {{"RGBMAP_THRES_RMIN", "RGBMAP_THRES_RMAX"},
                                     {"RGBMAP_THRES_GMIN", "RGBMAP_THRES_GMAX"},
                                     {"RGBMAP_THRES_BMIN", "RGBMAP_THRES_BMAX"}};

// Key("RGBMAP_LEVELS_IMIN_", 1) gives "RGBMAP_LEVELS_IMIN_GREEN".
wxString Key(const char* stem, int c) { return wxString(stem) + kChannelName[c]; }

}  // namespace

template <class T>
pld_RGBMappingModule<T>::pld_RGBMappingModule(wxFrame* frame, const HistogramSet<Voxel>& histograms)
    : pld_MappingModule<Voxel>(frame, histograms, 0.001),
      m_channels{ChannelMapping<T>(Rules(0)), ChannelMapping<T>(Rules(1)), ChannelMapping<T>(Rules(2))} {
  // The channels attach to the module's own histogram member, not to the constructor argument.
  for (int c = 0; c < 3; ++c) m_channels[c].Attach(this->m_histograms[c]);
  // The stretch mode starts at kMapNoStretch, so this builds the unstretched tables and the
  // hidden-channel table.
  ResetMapping();
}

template <class T>
pld_RGBMappingModule<T>::~pld_RGBMappingModule() = default;

template <class T>
wxMenu* pld_RGBMappingModule<T>::CreateMenu(int& nextId) {
  // The base call appends the range and stretch items and sets nextId to base + 21.
  wxMenu* menu = pld_MappingModule<Voxel>::CreateMenu(nextId);
  const int base = this->GetMenuId(0);
  // Inserted at position 1 of the menu the base built.
  menu->Insert(1, base + kMapBitdepth, "Set bitdepth...", "Set \"real\" image bitdepth");
  menu->AppendSeparator();
  menu->Append(base + kMapShowRGB, "&Show RGB\tF5", "Show all three rgb channels");
  menu->AppendSeparator();
  menu->AppendCheckItem(base + kMapRedChannel, "&Red channel\tF6", "Show/hide red channel");
  menu->AppendCheckItem(base + kMapGreenChannel, "&Green channel\tF7", "Show/hide green channel");
  menu->AppendCheckItem(base + kMapBlueChannel, "&Blue channel\tF8", "Show/hide blue channel");
  // This binding spans every id from base to nextId, so the base's stretch items and the channel
  // items all reach this OnMapping.
  this->Bind(wxEVT_MENU, &pld_RGBMappingModule::OnMapping, this, base, nextId);
  // Only the channel items 13 to 16 are updated here.
  this->Bind(wxEVT_UPDATE_UI, &pld_RGBMappingModule::OnUpdateUI, this, base + kMapShowRGB, base + kMapBlueChannel);
  this->Bind(pld_EVT_LEVELS_PREVIEW, &pld_RGBMappingModule::OnPreviewLevels, this);
  this->Bind(pld_EVT_THRESHOLDING_PREVIEW, &pld_RGBMappingModule::OnPreviewThresholding, this);
  return menu;
}

template <class T>
void pld_RGBMappingModule<T>::OnMapping(wxCommandEvent& event) {
  // The base dispatch runs first for every id; the channel ids are then handled below.
  pld_MappingModule<Voxel>::OnMapping(event);
  const int k = event.GetId() - this->GetMenuId(0);
  if (k == kMapShowRGB) {
    channelShown[0] = channelShown[1] = channelShown[2] = true;
  } else if (k >= kMapRedChannel && k <= kMapBlueChannel) {
    // For example, id base + 15 gives k = 15, which is index 1, green.
    channelShown[k - kMapRedChannel] = event.IsChecked();
  }
  // Runs after every item, so the frame gets the final mapping event even for the channel items.
  this->SendCommandDone(event);
}

template <class T>
void pld_RGBMappingModule<T>::OnUpdateUI(wxUpdateUIEvent& event) {
  const int k = event.GetId() - this->GetMenuId(0);
  // Other ids are skipped so that other handlers can update them.
  if (k < kMapShowRGB || k > kMapBlueChannel) {
    event.Skip();
    return;
  }
  event.Enable(HasData());
  // Show RGB (13) is only enabled; the three channel items also get their check marks.
  if (k >= kMapRedChannel) event.Check(channelShown[k - kMapRedChannel]);
}

template <class T>
void pld_RGBMappingModule<T>::Map(const Voxel* voxels, Buffer2d<RGB8>& out) const {
  // With an empty or missing buffer, nothing is written.
  if (out.width <= 0 || out.height <= 0 || !out.pixels) return;
  // voxels must hold at least width × height entries.
  const size_t n = size_t(out.width) * size_t(out.height);
  // Every table spans the whole component type with one entry per value: index directly.
  const unsigned char* r = (channelShown[0] ? m_channels[0].table : hiddenLut).GetEntries().data();
  const unsigned char* g = (channelShown[1] ? m_channels[1].table : hiddenLut).GetEntries().data();
  const unsigned char* b = (channelShown[2] ? m_channels[2].table : hiddenLut).GetEntries().data();
  RGB8* px = out.pixels;
  for (size_t i = 0; i < n; ++i) {
    const Voxel& v = voxels[i];
    // For an unsigned short voxel (300, 12, 0), this reads r[300], g[12] and b[0].
    px[i] = RGB8(r[v.red], g[v.green], b[v.blue]);
  }
}

template <class T>
typename pld_RGBMappingModule<T>::Voxel pld_RGBMappingModule<T>::GetRangeMin() const {
  return Voxel(m_channels[0].rangeMin, m_channels[1].rangeMin, m_channels[2].rangeMin);
}

template <class T>
typename pld_RGBMappingModule<T>::Voxel pld_RGBMappingModule<T>::GetRangeMax() const {
  return Voxel(m_channels[0].rangeMax, m_channels[1].rangeMax, m_channels[2].rangeMax);
}

template <class T>
std::vector<ChannelMapping<T>*> pld_RGBMappingModule<T>::AllChannels() {
  return {&m_channels[0], &m_channels[1], &m_channels[2]};
}

template <class T>
std::vector<ChannelMapping<T>*> pld_RGBMappingModule<T>::PreviewTargets(int channel) {
  // For example, channel 1 gives only the green mapping, 3 gives all three, and 4 or -1 gives an
  // empty list.
  if (channel >= 0 && channel <= 2) return {&m_channels[channel]};
  if (channel == 3) return AllChannels();
  return {};
}

template <class T>
template <class Op>
void pld_RGBMappingModule<T>::ForChannels(const std::vector<ChannelMapping<T>*>& channels, Op op) {
  // Only the last non-empty refusal is kept. If every channel accepts, ShowRefusal gets an empty
  // text.
  std::string refused;
  for (ChannelMapping<T>* c : channels) {
    op(*c);
    const std::string text = c->TakeRefusal();
    if (!text.empty()) refused = text;
  }
  this->ShowRefusal(refused);  // one message for the whole rebuild
}

template <class T>
void pld_RGBMappingModule<T>::ResetMapping() {
  constexpr T kMax = std::numeric_limits<T>::max();
  // kMax + 1 entries: 256 for unsigned char and 65536 for unsigned short, so Map can index any
  // component value directly.
  hiddenLut.Init(long(kMax) + 1, 0, kMax);
  hiddenLut.CreateAffine(0.0f, 0.0f, 0, 255);
  // Equalisation is not offered for colour images: the fresh tables stay and the stretch says so.
  const bool equalise = this->m_stretchMode == kMapHistEqual;
  // The channels get 0 in place of the equalisation mode, and m_stretchMode itself stays
  // kMapHistEqual.
  const int mode = equalise ? 0 : this->m_stretchMode;
  ForChannels(AllChannels(), [&](ChannelMapping<T>& c) { c.Reapply(mode, this->m_percentile); });
  if (equalise) SetHistEqualStretch();
}

template <class T>
void pld_RGBMappingModule<T>::OnHistogramChange(const HistogramSet<Voxel>& histograms) {
  // The copy comes first, so that Reattach points each channel at the new histograms before the
  // tables are rebuilt.
  this->m_histograms = histograms;
  for (int c = 0; c < 3; ++c) m_channels[c].Reattach(this->m_histograms[c]);
  ResetMapping();
}

template <class T>
void pld_RGBMappingModule<T>::SetIdentity() {
  ForChannels(AllChannels(), [](ChannelMapping<T>& c) { c.SetIdentity(); });
}

template <class T>
void pld_RGBMappingModule<T>::SetLinearStretch() {
  ForChannels(AllChannels(), [](ChannelMapping<T>& c) { c.SetLinearStretch(); });
}

template <class T>
void pld_RGBMappingModule<T>::SetPercentilStretch() {
  ForChannels(AllChannels(), [this](ChannelMapping<T>& c) { c.SetPercentileStretch(this->m_percentile); });
}

template <class T>
void pld_RGBMappingModule<T>::SetHistEqualStretch() {
  // Nothing is changed; the channel tables stay as they were.
  Report(Severity::Error, "The function does nothing. It is implemented only for GRAY or float images.");
}

template <class T>
void pld_RGBMappingModule<T>::SetRange() {
  // Without histograms, no dialog opens.
  if (!HasData()) return;
  Voxel lowLimit, highLimit;
  for (int c = 0; c < 3; ++c) {
    const Histogram<T>& h = this->m_histograms[c];
    // The limits are each histogram's first and last bin centres. An empty histogram gives T(),
    // which is 0.
    Component(lowLimit, c) = h.empty() ? T() : h.GetLeftCenter();
    Component(highLimit, c) = h.empty() ? T() : h.GetRightCenter();
  }
  Voxel lo = GetRangeMin(), hi = GetRangeMax();
  // The current ranges are the dialog's starting values. A cancelled dialog leaves them unchanged.
  if (!GetRGBRangeFromUser<T>(this->m_frame, lowLimit, highLimit, lo, hi)) return;
  for (int c = 0; c < 3; ++c) {
    m_channels[c].rangeMin = Component(lo, c);
    m_channels[c].rangeMax = Component(hi, c);
  }
  ResetMapping();
}

template <class T>
void pld_RGBMappingModule<T>::SetBitdepth() {
  // The tables are rebuilt only when the dialog reports a change.
  if (AskBitDepth<T>(this->m_frame, AllChannels())) ResetMapping();
}

namespace {
wxArrayString ChannelNames() {
  wxArrayString names;
  // The names are in channel order, matching AllChannels.
  for (const char* n : {"Red", "Green", "Blue"}) names.Add(n);
  return names;
}
}  // namespace

template <class T>
bool pld_RGBMappingModule<T>::SetLevelsStretch() {
  // The dialog's previews have already altered the tables, so a cancel restores them from the
  // stored mode.
  if (!EditLevels<T>(this->m_frame, AllChannels(), ChannelNames())) {
    ResetMapping();  // the previewed tables go
    return false;
  }
  // Accepted: each channel builds its table from the levels record the dialog stored.
  ForChannels(AllChannels(), [](ChannelMapping<T>& c) { c.ApplyLevels(); });
  return true;
}

template <class T>
bool pld_RGBMappingModule<T>::SetThreshold() {
  if (!EditThresholds<T>(this->m_frame, AllChannels(), ChannelNames())) {
    ResetMapping();
    return false;
  }
  ForChannels(AllChannels(), [](ChannelMapping<T>& c) { c.ApplyThreshold(); });
  return true;
}

template <class T>
void pld_RGBMappingModule<T>::ApplyLevels(const std::vector<Levels>& records) {
  // Fewer than three records leave the remaining channels' records unchanged. Records beyond three
  // are ignored.
  for (size_t c = 0; c < 3 && c < records.size(); ++c) m_channels[c].levels = records[c];
  ForChannels(AllChannels(), [](ChannelMapping<T>& c) { c.ApplyLevels(); });
  // The mode is set only after the tables were rebuilt.
  this->m_stretchMode = kMapLevels;
}

template <class T>
void pld_RGBMappingModule<T>::ApplyThresholds(const std::vector<Thres>& records) {
  for (size_t c = 0; c < 3 && c < records.size(); ++c) m_channels[c].thresholds = records[c];
  ForChannels(AllChannels(), [](ChannelMapping<T>& c) { c.ApplyThreshold(); });
  this->m_stretchMode = kMapThreshold;
}

template <class T>
void pld_RGBMappingModule<T>::PreviewLevels(float inputMin, float inputMax, double gamma, float outputMin,
                                            float outputMax, int channel) {
  const Levels record = PreviewLevelsRecord<T>(inputMin, inputMax, gamma, outputMin, outputMax);
  ForChannels(PreviewTargets(channel), [&record](ChannelMapping<T>& c) { c.BuildLevels(record); });
  // false marks this as a preview event, not a final one.
  this->SendMappingChanged(false);
}

template <class T>
void pld_RGBMappingModule<T>::PreviewThresholding(float low, float high, int channel) {
  const Thres record = PreviewThresholdRecord<T>(low, high);
  ForChannels(PreviewTargets(channel), [&record](ChannelMapping<T>& c) { c.BuildThreshold(record); });
  this->SendMappingChanged(false);
}

template <class T>
void pld_RGBMappingModule<T>::OnPreviewLevels(pld_LevelsEvent& event) {
  PreviewLevels(event.inputMin, event.inputMax, event.gamma, event.outputMin, event.outputMax, event.channel);
}

template <class T>
void pld_RGBMappingModule<T>::OnPreviewThresholding(pld_ThresholdingEvent& event) {
  PreviewThresholding(event.low, event.high, event.channel);
}

// ---- settings through a caller's file configuration ----

template <class T>
void pld_RGBMappingModule<T>::WriteToConfig(wxFileConfig& config) {
  // Writes the raw menu-relative mode, not the GetStretchMode value that starts at 0.
  config.Write("RGBMAP_STRETCH_MODE", this->m_stretchMode);
  config.Write("RGBMAP_PERCENTIL_VALUE", this->m_percentile);
  config.Write("RGBMAP_MIN_RED", m_channels[0].rangeMin);
  config.Write("RGBMAP_MIN_GREEN", m_channels[1].rangeMin);
  config.Write("RGBMAP_MIN_BLUE", m_channels[2].rangeMin);
  config.Write("RGBMAP_MAX_RED", m_channels[0].rangeMax);
  config.Write("RGBMAP_MAX_GREEN", m_channels[1].rangeMax);
  config.Write("RGBMAP_MAX_BLUE", m_channels[2].rangeMax);
  config.Write("RGBMAP_SHOW_RED", channelShown[0]);
  config.Write("RGBMAP_SHOW_GREEN", channelShown[1]);
  config.Write("RGBMAP_SHOW_BLUE", channelShown[2]);
  for (int c = 0; c < 3; ++c) {
    config.Write(kThresKey[c][0], m_channels[c].thresholds.low);
    config.Write(kThresKey[c][1], m_channels[c].thresholds.high);
  }
  // Written last, under keys built by Key().
  WriteLevelsToConfig(config);
}

template <class T>
void pld_RGBMappingModule<T>::WriteLevelsToConfig(wxFileConfig& config) {
  for (int c = 0; c < 3; ++c) {
    const Levels& l = m_channels[c].levels;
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
  // A missing key leaves the default.
  long v = defaultValue;
  config.Read(key, &v, defaultValue);
  // For example, 70000 stored for an unsigned short field gives 4464, and 300 for an unsigned char
  // gives 44.
  return static_cast<F>(v);
}
}  // namespace

template <class T>
void pld_RGBMappingModule<T>::ReadFromConfig(wxFileConfig& config) {
  // Held as long, so it can serve as ReadCut's default.
  constexpr long kMax = std::numeric_limits<T>::max();
  int mode = kMapNoStretch;
  config.Read("RGBMAP_STRETCH_MODE", &mode, int(kMapNoStretch));
  // Only modes from kMapNoStretch to kMapThreshold are accepted.
  if (mode < kMapNoStretch || mode > kMapThreshold) {
    // Not a stretch: no item to check and no table to build; fall back to no stretch.
    Report(Severity::Warning,
           wxString::Format("RGBMAP_STRETCH_MODE %d is not a stretch; no stretch is applied.", mode).ToStdString());
    mode = kMapNoStretch;
  }
  // Only the stored values change in this method; no table is rebuilt here.
  this->m_stretchMode = mode;
  // The default matches the constructor's percentile.
  config.Read("RGBMAP_PERCENTIL_VALUE", &this->m_percentile, 0.001);
  m_channels[0].rangeMin = ReadCut<T>(config, "RGBMAP_MIN_RED", 0);
  m_channels[1].rangeMin = ReadCut<T>(config, "RGBMAP_MIN_GREEN", 0);
  m_channels[2].rangeMin = ReadCut<T>(config, "RGBMAP_MIN_BLUE", 0);
  m_channels[0].rangeMax = ReadCut<T>(config, "RGBMAP_MAX_RED", kMax);
  m_channels[1].rangeMax = ReadCut<T>(config, "RGBMAP_MAX_GREEN", kMax);
  m_channels[2].rangeMax = ReadCut<T>(config, "RGBMAP_MAX_BLUE", kMax);
  config.Read("RGBMAP_SHOW_RED", &channelShown[0], true);
  config.Read("RGBMAP_SHOW_GREEN", &channelShown[1], true);
  config.Read("RGBMAP_SHOW_BLUE", &channelShown[2], true);
  for (int c = 0; c < 3; ++c) {
    m_channels[c].thresholds.low = ReadCut<T>(config, kThresKey[c][0], 0);
    m_channels[c].thresholds.high = ReadCut<T>(config, kThresKey[c][1], kMax);
  }
  // The check marks are set only when the frame has a menu bar, the menu ids were assigned (base
  // is not 0) and the item exists.
  wxMenuBar* bar = this->m_frame ? this->m_frame->GetMenuBar() : nullptr;
  const int base = this->GetMenuId(0);
  if (bar && base != 0) {
    // The stretch item's relative id equals the stored mode.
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
    Levels& l = m_channels[c].levels;
    l.inputMin = ReadCut<T>(config, Key("RGBMAP_LEVELS_IMIN_", c), 0);
    l.inputMax = ReadCut<T>(config, Key("RGBMAP_LEVELS_IMAX_", c), kMax);
    config.Read(Key("RGBMAP_LEVELS_IGAMMA_", c), &l.gamma, 1.0);
    // Outputs are read as unsigned char, with defaults 0 and 255. Inputs are cut to T.
    l.outputMin = ReadCut<unsigned char>(config, Key("RGBMAP_LEVELS_OMIN_", c), 0);
    l.outputMax = ReadCut<unsigned char>(config, Key("RGBMAP_LEVELS_OMAX_", c), 255);
  }
}

// These match the extern template declarations in the header, for the two component types.
template class pld_RGBMappingModule<unsigned char>;
template class pld_RGBMappingModule<unsigned short>;

}  // namespace pld
