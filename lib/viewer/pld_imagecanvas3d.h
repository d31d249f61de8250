#pragma once
// The slice canvas of one 4D image of voxel type T: per view a slice image, an autofocus
// cache per time point, an RGB view buffer and an oriented bitmap, with the dirty flags that
// decide what a paint has to recompute.
#include "model/export.h"
#include "base/mapper.h"
#include "model/pld_image4d.h"
#include "base/buffer2d.h"
#include "viewer/pld_canvas.h"
#include "base/canvas_types.h"

#include <qub/copy_to_image.h>
#include <qub/image3d.h>
#include <qub/rgb.h>

#include <wx/bitmap.h>

#include <complex>
#include <optional>
#include <vector>

class wxIcon;
class wxColour;

namespace pld {

class pld_DrWin3d;

// The settings value of the typed canvas: the canvas settings with nothing added.
struct pld_ImageCanvasSettings : pld_CanvasSettings {};

// How often each stage of Draw ran, per view (XY, XZ, YZ); the work a change costs.
struct pld_DrawCounters {
  unsigned long sliceFills[3] = {0, 0, 0};  // slices copied from the image or a projection
  unsigned long maps[3] = {0, 0, 0};        // slices mapped to colours and bitmaps rebuilt
  unsigned long autofocus[3] = {0, 0, 0};   // projections of a whole frame computed
  unsigned long iconNotices = 0;            // icon notifications queued after an XY rebuild
  unsigned long timeChanges = 0;            // time points shown (playback rate = changes per second)
};

template <class T>
class PLD_EXPORT pld_ImageBrontelCanvas : public pld_BrontelCanvas {
 public:
  using Frame = qub::Image3d<T>;
  using Pixel = qub::RGB_generic<unsigned char>;

  // mapper is not owned. A null image gives a canvas that draws nothing. An image without
  // time points throws qub::InternalException.
  pld_ImageBrontelCanvas(wxWindow* parent, const pld_Mapper<T>& mapper, hyx::Image4d<T>* image, bool ownImage, int id,
                         const wxPoint& pos, const wxSize& size);
  ~pld_ImageBrontelCanvas() override;

  void Draw(wxDC& dc, pld_ProjectionType view) override;
  void GetIcons(wxIconBundle& icons) override;
  qub::Vector3d<std::size_t> GetImageSize() const override;
  int GetTime() const override;
  int GetImageCount() const override;
  qub::Resolution GetResolution() const override;
  void Save3dData(const wxString& name) override;
  void SaveActualView(const char* name, int gap, pld_ProjectionType mask) override;
  void SaveGalleryView(const char* name, int first, int last, int step, bool fixedRows, int count, int gap) override;

  using pld_BrontelCanvas::GetSettings;
  using pld_BrontelCanvas::SetSettings;
  void GetSettings(pld_ImageCanvasSettings& settings) const;
  void SetSettings(const pld_ImageCanvasSettings& settings);

  void OnCutChange(pld_ProjectionType mask) override;
  void OnVis3dChange(pld_ProjectionType mask) override;
  void OnContentChange(pld_ProjectionType mask) override;
  void MappingChanged(pld_MappingEvent& event) override;
  void OnDataChange() override;
  void OnTimeChange() override;

  hyx::Image4d<T>* GetImage() const { return m_image; }
  const pld_Mapper<T>& GetMapper() const { return *m_mapper; }
  const pld_DrawCounters& GetDrawCounters() const { return m_counters; }

 protected:
  void ReverseAxis(int axis) override;
  // The frame of the current time point, mapped like the slices, to a shown volume view.
  void UpdateVolVis() override;
  void InfoFrame_UpdatePixelInfo() override;
  void InfoFrame_UpdateImageInfo() override;
  void InfoFrame_UpdateCutAndVisBoxInfo() override;

  // Marks the slices of the views in mask dirty and repaints the canvas.
  virtual void MakeDirtyAndRefresh(pld_ProjectionType mask);

  // Value text and mapped colour under client point (x, y) of a projection window, as the
  // last Draw of that view left them; a point outside what was drawn leaves both untouched.
  void GetColourInfo(pld_ProjectionType projection, int x, int y, wxString& text, wxColour& colour) const;
  wxString GetImageTypeName() const;
  void GetNoColourInfo(wxString& text) const;
  // window when it is shown and the screen point lies over its client area, else otherwise.
  pld_DrWin3d* MouseInProjection(const wxPoint& screen, pld_DrWin3d* window, pld_DrWin3d* otherwise);
  // As GetColourInfo; false when the point lies outside the drawn slice.
  bool ReadColourInfo(pld_ProjectionType projection, int x, int y, wxString& text, wxColour& colour) const;

  // What a view keeps between paints.
  struct View {
    Frame slice;                       // the slice or projection at the window's size
    std::vector<Frame> autofocus;      // the view's projection per time point
    std::vector<bool> autofocusDirty;  // per time point
    Buffer2d<Pixel> buffer{0, 0};      // the slice in colours
    wxBitmap bitmap;                   // the buffer as the window shows it
    bool sliceDirty = true;            // the slice must be taken again
    bool remap = false;                // the colours must be mapped again
  };
  View m_views[3];  // XY, XZ, YZ
  // The YZ plane at the cut of the frame on view: zoom, pan and mapping changes reuse it.
  qub::YzPlaneCache<T> m_yzPlane;
  const pld_Mapper<T>* m_mapper;
  hyx::Image4d<T>* m_image;
  bool m_ownImage;
  // The resolution the frames were read with when the views cannot draw it and show the image
  // one pixel per voxel instead: a save writes it back.
  std::optional<qub::Resolution> m_readResolution;
  int m_autofocusPart;  // the voxel part the cached projections compared (complex voxels)
  pld_DrawCounters m_counters;

  // Takes a view's slice (or projection) at the window's size; sets its remap flag.
  void FillSlice(int view);

 private:
  virtual wxString CreateTitle();
  void CreateIcon(wxIcon& icon, int width, int height, const Buffer2d<Pixel>& buffer);
  // Image box, base scale (isotropic: x resolution on every axis), depth step and, for a new
  // canvas, the cut point from the image.
  void TakeGeometryFromImage(bool isotropicScale, bool setCut);
  void MarkAutofocusDirty();
  void RebuildPicture(int view);
  // The projection of the current frame for a view, cached per time point.
  const Frame* AutofocusSource(int view, const Frame& frame, Frame& scratch);
};

#define PLD_EXTERN_CANVAS(T) extern template class pld_ImageBrontelCanvas<T>;
PLD_FOR_EACH_CANVAS_TYPE(PLD_EXTERN_CANVAS)
#undef PLD_EXTERN_CANVAS

}  // namespace pld
