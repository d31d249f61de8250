#pragma once
// Mapping module of RGB images: each colour channel goes through its own table to an 8-bit
// display component, with its own displayed range, stretch records and threshold; single
// channels can be hidden (drawn as 0).
#include "model/export.h"
#include <qub/lut.h>
#include <qub/rgb.h>

#include <string>
#include <vector>

#include "base/levels_params.h"
#include "base/channel_mapping.h"
#include "mapping/mapping_module.h"

namespace pld {

class pld_LevelsEvent;
class pld_ThresholdingEvent;

// Relative menu ids of the channel items.
enum RGBMenuId {
  kMapShowRGB = 13,
  kMapRedChannel = 14,
  kMapGreenChannel = 15,
  kMapBlueChannel = 16,
};

// T: the component type, unsigned char or unsigned short. Channel c: 0 red, 1 green, 2 blue.
template <class T>
class PLD_EXPORT pld_RGBMappingModule : public pld_MappingModule<qub::RGB_generic<T>> {
 public:
  using Voxel = qub::RGB_generic<T>;
  using RGB8 = qub::RGB_generic<unsigned char>;
  using Levels = TLevelsParams<T, unsigned char>;
  using Thres = ThresParams<T>;
  using ChannelLut = qub::LUT<T, unsigned char>;

  // Each histogram should have at least one bin; a channel's range starts at its first and last
  // centres.
  pld_RGBMappingModule(wxFrame* frame, const HistogramSet<Voxel>& histograms);
  ~pld_RGBMappingModule() override;

  wxMenu* CreateMenu(int& nextId) override;
  void OnMapping(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);

  void Map(const Voxel* voxels, Buffer2d<RGB8>& out) const override;

  void SetRange() override;
  void SetBitdepth() override;
  void SetIdentity() override;
  void SetLinearStretch() override;
  void SetPercentilStretch() override;
  void SetHistEqualStretch() override;
  bool SetLevelsStretch() override;
  bool SetThreshold() override;
  void ReadFromConfig(wxFileConfig& config) override;
  void WriteToConfig(wxFileConfig& config) override;
  void ReadLevelsFromConfig(wxFileConfig& config) override;
  void WriteLevelsToConfig(wxFileConfig& config) override;
  void OnHistogramChange(const HistogramSet<Voxel>& histograms) override;
  void ResetMapping() override;
  bool HasData() override { return !this->m_histograms.IsEmpty(); }

  // Live preview for the levels and thresholding dialogs: only the channel tables change, then a
  // preview mapping event goes to the frame. channel 0 .. 2 one channel, 3 all three, any other
  // value none. Input values are truncated to T, outputs to 0 .. 255.
  void PreviewLevels(float inputMin, float inputMax, double gamma, float outputMin, float outputMax, int channel);
  void PreviewThresholding(float low, float high, int channel);
  // Previews from the open levels and thresholding dialogs.
  void OnPreviewLevels(pld_LevelsEvent& event);
  void OnPreviewThresholding(pld_ThresholdingEvent& event);
  // What an accepted levels or thresholding dialog does: store the three records, rebuild the
  // tables and make it the active stretch.
  void ApplyLevels(const std::vector<Levels>& records);
  void ApplyThresholds(const std::vector<Thres>& records);

  Voxel GetRangeMin() const;
  Voxel GetRangeMax() const;
  bool IsChannelShown(int c) const { return channelShown[c]; }
  const Levels& GetLevels(int c) const { return m_channels[c].levels; }
  const Thres& GetThresholds(int c) const { return m_channels[c].thresholds; }
  const ChannelLut& GetChannelLut(int c) const { return m_channels[c].table; }

 private:
  // The channels a preview event names: 0 .. 2 one, 3 all three, any other none.
  std::vector<ChannelMapping<T>*> PreviewTargets(int channel);
  std::vector<ChannelMapping<T>*> AllChannels();
  // Runs op on every channel, then shows in one message box what the tables refused.
  template <class Op>
  void ForChannels(const std::vector<ChannelMapping<T>*>& channels, Op op);

  ChannelMapping<T> m_channels[3];
  bool channelShown[3] = {true, true, true};
  ChannelLut hiddenLut;
};

extern template class pld_RGBMappingModule<unsigned char>;
extern template class pld_RGBMappingModule<unsigned short>;

}  // namespace pld
