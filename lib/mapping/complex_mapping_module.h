#pragma once
// Mapping module of complex images: one part of each voxel (real, imaginary, phase or amplitude)
// becomes a gray level through `lut`, then, unless the gray view is chosen, a colour through
// `colourLut`. Each part keeps its own range and records; stretch and palette are shared.
#include "model/export.h"
#include <qub/lut.h>
#include <qub/rgb.h>

#include <complex>

#include "base/levels_params.h"
#include "base/channel_mapping.h"
#include "mapping/mapping_module.h"
#include "mapping/palette_choice.h"

namespace pld {

class pld_LevelsEvent;
class pld_ThresholdingEvent;

// Relative menu ids of the part items (offset + part).
enum ComplexMenuId {
  kMapFirstPart = 17,
  kMapLastPart = 20,
};

// T: the part type; float is the only instance.
template <class T>
class PLD_EXPORT pld_ComplexMappingModule : public pld_MappingModule<std::complex<T>> {
 public:
  enum ComplexMode { REAL = 0, IMAGINARY = 1, PHASE = 2, AMPLITUDE = 3 };

  using Voxel = std::complex<T>;
  using RGB8 = qub::RGB_generic<unsigned char>;
  using Levels = TLevelsParams<T, unsigned char>;
  using Thres = ThresParams<T>;

  // The flags say which parts can be shown; the first available one is shown. With no part
  // available qub::InternalException("Complex: Shouldn't get here").
  pld_ComplexMappingModule(wxFrame* frame, const HistogramSet<Voxel>& histograms, bool real, bool imaginary, bool phase,
                           bool amplitude);
  ~pld_ComplexMappingModule() override;

  ComplexMode GetShowMode() const { return showMode; }
  int ShownComplexPart() const override { return showMode; }

  wxMenu* CreateMenu(int& nextId) override;
  void OnMapping(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);
  void OnShowPartChange(wxUpdateUIEvent& event);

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

  // Live preview for the levels and thresholding dialogs on the shown part (the channel of the
  // dialogs' events is not looked at): only `lut` changes, then a preview mapping event.
  void PreviewLevels(float inputMin, float inputMax, double gamma, float outputMin, float outputMax);
  void PreviewThresholding(float low, float high);
  // What an accepted levels or thresholding dialog does for the shown part.
  void ApplyLevels(const Levels& record);
  void ApplyThresholds(const Thres& record);
  // Previews from the open levels and thresholding dialogs.
  void OnPreviewLevels(pld_LevelsEvent& event);
  void OnPreviewThresholding(pld_ThresholdingEvent& event);

  bool IsPartAvailable(int part) const { return partAvailable[part]; }
  T GetRangeMin(int part) const { return m_parts[part].rangeMin; }
  T GetRangeMax(int part) const { return m_parts[part].rangeMax; }
  int GetPaletteMode() const { return m_palette.GetMode(); }
  const Levels& GetLevels(int part) const { return m_parts[part].levels; }
  const Thres& GetThresholds(int part) const { return m_parts[part].thresholds; }
  // The table of the shown part.
  const qub::LUT<T, unsigned char>& GetLut() const { return m_parts[showMode].table; }
  const qub::LUT<unsigned char, RGB8>& GetColourLut() const { return m_palette.GetTable(); }

 private:
  ChannelMapping<T>& Shown() { return m_parts[showMode]; }
  // Shows what the shown part's table refused.
  void ShowRefused() { this->ShowRefusal(Shown().TakeRefusal()); }
  template <class Part>
  void MapPart(const Voxel* voxels, RGB8* px, size_t n, Part part) const;

  ComplexMode showMode = REAL;
  bool partAvailable[4];
  // One per part; only the shown part's table is kept current.
  ChannelMapping<T> m_parts[4];
  PaletteChoice m_palette;
};

extern template class pld_ComplexMappingModule<float>;

}  // namespace pld
