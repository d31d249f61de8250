#pragma once
// What a labeled canvas draws its label overlay through: the overlay's on/off state, its
// transparency and palette, one buffer of rendered label layers per kind of window, rendering a
// buffer for a time point and laying it over a window's RGB picture.
#include "model/export.h"
#include <qub/labeled_image3d.h>
#include <qub/resolution.h>
#include <qub/rgb.h>
#include <qub/vector3d.h>
#include <wx/defs.h>
#include <wx/string.h>

#include <cstddef>

#include "base/buffer2d.h"

class WXDLLIMPEXP_FWD_CORE wxRect;

namespace pld {

// The kinds of window a buffer serves. Width and height name the layer axes that form the plane.
enum pld_OverlayWindowType {
  pld_OW_LABELS = 0,         // XY, size x by size y: two plain copies of the label frame
  pld_OW_XY_SLICE = 1,       // XY, size x by size y: the slice's labels with boundary marks
  pld_OW_XZ_SLICE = 2,       // XZ, size x by size z
  pld_OW_YZ_SLICE = 3,       // YZ, size y by size z
  pld_OW_XY_PROJECTION = 4,  // XY: component projection along z and its boundaries
  pld_OW_XZ_PROJECTION = 5,  // XZ: the same along y
  pld_OW_YZ_PROJECTION = 6,  // YZ: the same along x
};

template <class L, class O>
class PLD_EXPORT pld_Overlayer {
 public:
  pld_Overlayer() = default;
  pld_Overlayer(const pld_Overlayer&) = delete;
  pld_Overlayer& operator=(const pld_Overlayer&) = delete;
  virtual ~pld_Overlayer() { delete[] m_palette; }

  // Lays the rendered content of buffer over picture, which has as many pixels as the buffer's
  // layers have voxels.
  virtual void Overlay(size_t buffer, Buffer2d<qub::RGB_generic<unsigned char>>& picture) const = 0;
  // Nothing in the viewer calls it.
  virtual bool SetPosition(bool flag, const wxString& text, const wxRect* rect) = 0;
  // (Re)loads the overlay for an image of this geometry.
  virtual bool LoadOverlay(bool flag, const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& offset,
                           const qub::Resolution& resolution) = 0;
  // Nothing to overlay at time point t.
  virtual bool IsEmpty(bool flag, size_t t) const = 0;
  virtual size_t Buffer_Create(pld_OverlayWindowType type) = 0;
  // Size (voxels) and physical placement of the buffer's layers: offset in microns, resolution
  // in pixels per micron.
  virtual void Buffer_SetDim(size_t buffer, const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& offset,
                             const qub::Vector3d<float>& resolution) = 0;
  virtual void Buffer_Render(size_t buffer, size_t t) = 0;
  virtual const qub::LabeledImage3d<L, O>* GetLabeledImage(bool a, bool b, size_t t) const = 0;
  // The label drawn at a position of the buffer's first layer by the last render.
  virtual L Buffer_GetValue(size_t buffer, const qub::Vector3d<size_t>& position) const = 0;

  bool GetOverlaying() const { return m_overlaying; }
  void SetOverlaying(bool on) { m_overlaying = on; }
  float GetTransparency() const { return m_transparency; }
  void SetTransparency(float t) { m_transparency = t; }
  qub::RGB_generic<unsigned char>* GetPalette() { return m_palette; }
  size_t GetPaletteSize() { return m_paletteSize; }

 protected:
  bool m_overlaying = false;
  float m_transparency = 0.f;                            // component interiors: 0 opaque, 1 invisible (boundaries only)
  qub::RGB_generic<unsigned char>* m_palette = nullptr;  // owned, m_paletteSize entries
  size_t m_paletteSize = 0;
};

}  // namespace pld
