#pragma once
// Common base of the mapping modules: the image's histograms, the active stretch, the first
// items of the "&Mapping" menu and their dispatch to the stretch operations.
#include "model/export.h"
#include <qub/rgb.h>

#include <complex>
#include <string>

#include "base/histogram_set.h"
#include "base/mapper.h"
#include "base/canvas_types.h"
#include "base/extension_module.h"
#include "base/channel_mapping.h"

class WXDLLIMPEXP_FWD_BASE wxFileConfig;
class WXDLLIMPEXP_FWD_CORE wxMenu;
class WXDLLIMPEXP_FWD_CORE wxUpdateUIEvent;

namespace pld {

// Relative menu ids of the items every mapping module has; the stretch items' ids are also the
// stored stretch modes.
enum MappingMenuId {
  kMapBitdepth = 0,
  kMapRange = 1,
  kMapNoStretch = kStretchNone,
  kMapLinear = kStretchLinear,
  kMapPercentil = kStretchPercentile,
  kMapHistEqual = kStretchEqualise,
  kMapLevels = kStretchLevels,
  kMapThreshold = kStretchThreshold,
  kMapLastReserved = 20,  // a module owns relative ids 0 .. 20; the counter is left at base + 21
};

template <class T>
class PLD_EXPORT pld_MappingModule : public pld_ExtensionModule, public pld_Mapper<T> {
 public:
  pld_MappingModule(wxFrame* frame, const HistogramSet<T>& histograms, double percentile);
  ~pld_MappingModule() override;

  // Takes nextId + 1 as base, appends the range and stretch items, leaves nextId at base + 21
  // and binds the check marks of base .. base + 7. Subclasses call it first.
  wxMenu* CreateMenu(int& nextId) override;

  // Relative ids 0 .. 7 to the operations below; subclasses' menu handlers call it first.
  void OnMapping(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);

  // 0 none, 1 linear, 2 percentile, 3 histogram equalisation, 4 levels, 5 threshold.
  int GetStretchMode() const { return m_stretchMode - kMapNoStretch; }
  void SetPercentilValue(double value) { m_percentile = value; }
  double GetPercentilValue() const { return m_percentile; }
  const HistogramSet<T>& GetHistograms() const { return m_histograms; }

  virtual void SetRange() = 0;
  virtual void SetBitdepth() = 0;
  virtual void SetIdentity() = 0;
  virtual void SetLinearStretch() = 0;
  virtual void SetPercentilStretch() = 0;
  virtual void SetHistEqualStretch() = 0;
  // True when the user accepted the dialog.
  virtual bool SetLevelsStretch() = 0;
  virtual bool SetThreshold() = 0;
  virtual void ReadFromConfig(wxFileConfig& config) = 0;
  virtual void WriteToConfig(wxFileConfig& config) = 0;
  virtual void ReadLevelsFromConfig(wxFileConfig& config) = 0;
  virtual void WriteLevelsToConfig(wxFileConfig& config) = 0;
  // Takes the given histograms in place of its own and re-applies the current mapping.
  virtual void OnHistogramChange(const HistogramSet<T>& histograms) = 0;
  // Rebuilds the tables for the current histograms and stretch mode without asking.
  virtual void ResetMapping() = 0;
  virtual bool HasData() = 0;

 protected:
  // Sends pld_MappingEvent (final or preview) to the owner frame.
  void SendMappingChanged(bool final);
  // After a finished command: the final mapping event, then, for a propagating command event,
  // a pld_MappingCommandEvent holding a clone of it.
  void SendCommandDone(const wxCommandEvent& command);
  // A levels curve the table refused, in a message box (nothing when text is empty).
  static void ShowRefusal(const std::string& text);

  HistogramSet<T> m_histograms;
  int m_stretchMode = kMapNoStretch;
  wxMenu* m_menu = nullptr;  // owned by the frame's menu bar once appended
  double m_percentile;
};

#define PLD_EXTERN_MAPPING_MODULE(T) extern template class pld_MappingModule<T>;
PLD_FOR_EACH_CANVAS_TYPE(PLD_EXTERN_MAPPING_MODULE)
#undef PLD_EXTERN_MAPPING_MODULE

}  // namespace pld
