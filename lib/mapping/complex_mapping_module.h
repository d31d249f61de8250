#pragma once
// Mapping module of complex images: one part of each voxel (real, imaginary, phase or amplitude)
// becomes a gray level through `lut`, then, unless the gray view is chosen, a colour through
// `colourLut`. Each part keeps its own range and records; stretch and palette are shared.
#include <qub/lut.h>
#include <qub/rgb.h>

#include <complex>

#include "mapping/gray_mapping_module.h"
#include "base/levels_params.h"
#include "mapping/mapping_module.h"
#include "base/palette.h"

namespace pld {

// Relative menu ids of the part items (offset + part).
enum ComplexMenuId {
  kMapFirstPart = 17,
  kMapLastPart = 20,
};

// T: the part type; float is the only instance.
template <class T>
class pld_ComplexMappingModule : public pld_MappingModule<std::complex<T>> {
 public:
  enum ComplexMode { REAL = 0, IMAGINARY = 1, PHASE = 2, AMPLITUDE = 3 };

  using Voxel = std::complex<T>;
  using RGB8 = qub::RGB_generic<unsigned char>;
  using Levels = TLevelsParams<T, unsigned char>;
  using Thres = ThresParams<T>;

  // The flags say which parts can be shown; the first available one is shown. With no part
  // available qub::InternalException("Complex: Shouldn't get here").
  pld_ComplexMappingModule(wxFrame* frame, const HistogramSet<Voxel>& histograms, bool real, bool imaginary,
                           bool phase, bool amplitude);
  ~pld_ComplexMappingModule() override;

  ComplexMode GetShowMode() const { return showMode; }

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

  bool IsPartAvailable(int part) const { return partAvailable[part]; }
  T GetRangeMin(int part) const { return rangeMin[part]; }
  T GetRangeMax(int part) const { return rangeMax[part]; }
  int GetPaletteMode() const { return paletteMode; }
  const Levels& GetLevels(int part) const { return levels[part]; }
  const Thres& GetThresholds(int part) const { return thresholds[part]; }
  const qub::LUT<T, unsigned char>& GetLut() const { return lut; }
  const qub::LUT<unsigned char, RGB8>& GetColourLut() const { return colourLut; }

 private:
  void UpdateLUT();
  void DoThresholding();
  void SetPal(const Palette& palette);
  void SelectPalette(int mode);
  Histogram<T> SubHistogram() const;
  template <class Part>
  void MapPart(const Voxel* voxels, RGB8* px, size_t n, Part part) const;

  T rangeMin[4];
  T rangeMax[4];
  int paletteMode = kPaletteGray;
  ComplexMode showMode = REAL;
  bool partAvailable[4];
  qub::LUT<T, unsigned char> lut;
  qub::LUT<unsigned char, RGB8> colourLut;
  Levels levels[4];
  Thres thresholds[4];
};

extern template class pld_ComplexMappingModule<float>;

}  // namespace pld
