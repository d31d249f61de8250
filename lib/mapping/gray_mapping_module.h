#pragma once
// Mapping module of scalar images: voxel value -> gray level through `lut`, then, unless the gray
// view is chosen, gray level -> colour through `colourLut`.
#include "model/export.h"
#include <qub/lut.h>
#include <qub/rgb.h>

#include "base/levels_params.h"
#include "base/channel_mapping.h"
#include "mapping/mapping_module.h"
#include "mapping/palette_choice.h"
#include "base/canvas_types.h"

namespace pld {

class pld_LevelsEvent;
class pld_ThresholdingEvent;

template <class T>
class PLD_EXPORT pld_GrayMappingModule : public pld_MappingModule<T> {
 public:
  using RGB8 = qub::RGB_generic<unsigned char>;
  using Levels = TLevelsParams<T, unsigned char>;

  // histogram should have at least one bin; the range starts at its first and last centres.
  pld_GrayMappingModule(wxFrame* frame, const HistogramSet<T>& histogram);
  ~pld_GrayMappingModule() override;

  wxMenu* CreateMenu(int& nextId) override;
  void OnMapping(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);

  void Map(const T* voxels, Buffer2d<RGB8>& out) const override;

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
  void OnHistogramChange(const HistogramSet<T>& histogram) override;
  void ResetMapping() override;
  bool HasData() override { return !this->m_histograms.Get().empty(); }

  // Live preview for the levels and thresholding dialogs: only `lut` changes, then a preview
  // mapping event goes to the frame. Input values are truncated to T, outputs to 0 .. 255.
  void PreviewLevels(float inputMin, float inputMax, double gamma, float outputMin, float outputMax);
  void PreviewThresholding(float low, float high);
  // What an accepted levels or thresholding dialog does: store the record, rebuild the table
  // and make it the active stretch.
  void ApplyLevels(const Levels& record);
  void ApplyThresholds(const ThresParams<T>& record);
  // Previews from the open levels and thresholding dialogs (the channel is not looked at).
  void OnPreviewLevels(pld_LevelsEvent& event);
  void OnPreviewThresholding(pld_ThresholdingEvent& event);

  T GetRangeMin() const { return m_channel.rangeMin; }
  T GetRangeMax() const { return m_channel.rangeMax; }
  int GetPaletteMode() const { return m_palette.GetMode(); }
  const Levels& GetLevels() const { return m_channel.levels; }
  const ThresParams<T>& GetThresholds() const { return m_channel.thresholds; }
  const qub::LUT<T, unsigned char>& GetLut() const { return m_channel.table; }
  const qub::LUT<unsigned char, RGB8>& GetColourLut() const { return m_palette.GetTable(); }

 private:
  // Shows what the table refused while the channel was rebuilt.
  void ShowRefused() { this->ShowRefusal(m_channel.TakeRefusal()); }
  void ReportNotImplemented(const char* operation) const;

  ChannelMapping<T> m_channel;
  PaletteChoice m_palette;
};

#define PLD_EXTERN_GRAY_MAPPING_MODULE(T) extern template class pld_GrayMappingModule<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_EXTERN_GRAY_MAPPING_MODULE)
#undef PLD_EXTERN_GRAY_MAPPING_MODULE

}  // namespace pld
