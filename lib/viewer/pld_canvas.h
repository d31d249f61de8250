#pragma once
// The slice viewer's canvas: three projection windows (XY top-left, XZ below, YZ to the
// right) over one 3D view geometry, with zoom, cut point, reversed axes, contents, playback
// state, decoration styles and the info frame. Abstract: the typed canvases draw the
// projections and know the image.
#include "model/export.h"
#include "controls/canvas_settings.h"
#include "viewer/info_frame.h"
#include "viewer/playback.h"
#include "base/view_geometry.h"
#include "viewer/volume_handover.h"
#include "volume/vol3D_frame.h"

#include <qub/resolution.h>
#include <qub/vector3d.h>

#include <wx/panel.h>
#include <wx/weakref.h>

#include <cstddef>

class wxDC;
class wxFrame;
class wxIconBundle;

namespace pld {

class pld_DrWin3d;
class pld_MappingEvent;
class pld_OverlayingEvent;
class pld_Mouse3dEvent;

class PLD_EXPORT pld_BrontelCanvas : public wxPanel {
 public:
  pld_BrontelCanvas(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);
  ~pld_BrontelCanvas() override;

  // --- What a typed canvas supplies.
  // Paints one projection (1, 2 or 4) into dc, which holds the window's cleared back buffer.
  virtual void Draw(wxDC& dc, pld_ProjectionType view) = 0;
  virtual void GetIcons(wxIconBundle& icons);
  virtual qub::Vector3d<std::size_t> GetImageSize() const = 0;  // voxels per axis
  virtual int GetTime() const = 0;
  virtual int GetImageCount() const = 0;
  virtual qub::Resolution GetResolution() const = 0;
  virtual void Save3dData(const wxString& name) = 0;
  virtual void SaveActualView(const char* name, int gap, pld_ProjectionType mask) = 0;
  virtual void SaveGalleryView(const char* name, int first, int last, int step, bool fixedRows, int count, int gap) = 0;

  // Size needed to show the whole image at the current zoom in the shown windows.
  virtual wxSize GetOptimalSize();

  // --- Change notifications. The base refreshes; typed canvases mark their caches dirty.
  virtual void OnCutChange(pld_ProjectionType mask);
  virtual void OnVis3dChange(pld_ProjectionType mask);
  virtual void OnContentChange(pld_ProjectionType mask);
  virtual void MappingChanged(pld_MappingEvent& event);
  virtual void OverlayingChanged(pld_OverlayingEvent& event);
  virtual void OnDataChange();
  // Takes the iterator's (clamped) current index as the time point on view.
  virtual void OnTimeChange();
  virtual void OnMouse3d(pld_Mouse3dEvent& event);

  // Repaints the canvas and with it the projection windows (those that meet rect).
  void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;

  // --- View.
  void CenterView();
  // Moves the cut point only to a point strictly inside the image box.
  void ChangeCut(const qub::Vector3d<float>& cut);
  void ChangeContent(pld_ProjectionContent content, pld_ProjectionType mask);
  // For one window its content; for any other mask 1 only when all three show autofocus.
  pld_ProjectionContent GetContent(pld_ProjectionType type) const;
  bool GetInfoFlag() const { return m_info; }
  void ToggleInfoFlag() { m_info = !m_info; }
  int GetZoom() const { return m_geom.zoom; }
  void ZoomIn();
  void ZoomOut();
  void NormalZoom();
  bool IsAxisReversed(std::size_t axis) const { return axis < 3 && m_geom.reversed[axis]; }
  // Returns the new flag; an axis other than 0, 1, 2 returns false and changes nothing.
  bool ToggleAxisReverse(int axis);
  void ShowDrWin(pld_ProjectionType mask, bool show);
  bool IsDrWinShown(pld_ProjectionType mask) const;

  const pld_ViewGeometry& GetGeometry() const { return m_geom; }
  // 1, 2 or 4; null for anything else.
  pld_DrWin3d* GetDrWin(pld_ProjectionType type) const;
  // The size of a window's picture of the whole image at zoom 0 (at least 1 by 1).
  wxSize WholePictureSize(pld_ProjectionType type) const;
  // That picture, painted off-screen as the window paints with room for all of it, whatever the
  // views' zoom and place, which stay as they are. Empty when no bitmap can be that large.
  wxImage PaintWholePicture(pld_ProjectionType type);

  // --- Settings and styles.
  void GetSettings(pld_CanvasSettings& out) const;
  void SetSettings(const pld_CanvasSettings& in);
  const pld_CutPointerStyle& GetPointerStyle() const { return m_pointerStyle; }
  const pld_ProjectionAnnotationStyle& GetProjectionAnnotationStyle() const { return m_annotationStyle; }
  const pld_ScaleBarStyle& GetScaleBarStyle() const { return m_scaleBarStyle; }
  const pld_TimeBarStyle& GetTimeBarStyle() const { return m_timeBarStyle; }
  void SetPointerStyle(const pld_CutPointerStyle& style) { m_pointerStyle = style; }

  // --- Playback.
  // Carries out the Sequence menu command whose id the event carries and appends a status
  // text to message ("No change." when the iterator refused the values).
  void OnSequenceMenuHandler(wxCommandEvent& event, wxString& message);
  hyx::ImageIterator GetImageIterator() const { return m_playback.Iterator(); }
  // Applies the browsing range (first and last together), step, name pattern and FPS of it,
  // then rewinds. The iterator's exceptions reach the caller, and then nothing has changed.
  void UpdateImageIterator(const hyx::ImageIterator& it);
  // Takes it whole, its current time point included, and shows that time point at once.
  void SetImageIterator(const hyx::ImageIterator& it);
  // One step forward at once; true when the time point moved.
  bool ShowNextImage();
  bool OnSequenceMenuUpdateUI_Loop() const { return m_playback.Iterator().GetLoop(); }
  bool OnSequenceMenuUpdateUI_Oscillation() const { return m_playback.Iterator().GetOscillation(); }
  bool OnSequenceMenuUpdateUI_PlayingForward() const { return m_playback.PlayingForward(); }
  bool OnSequenceMenuUpdateUI_PlayingBackward() const { return m_playback.PlayingBackward(); }

  // --- Volume view: a top-level window without parent, created on first show and kept (hidden
  // when the user closes it) until the canvas goes.
  // Opens it, or shows it again, with its view reset, and hands it the current frame.
  void ShowVolVis(const wxIconBundle& icons);
  // New icons for the volume view; nothing without one.
  void RefreshVolVisIcon(const wxIconBundle& icons);
  // Null until the first successful show, and again once the toolkit has destroyed it.
  vol3D_VolVisFrame* GetVolVisFrame() const { return m_volVisFrame; }

  // --- Info frame: a mini frame beside the windows, created on first show.
  wxFrame* InfoFrame_Get() const { return m_infoFrame.Get(); }
  bool InfoFrame_IsShown() const { return m_infoFrame.IsShown(); }
  void InfoFrame_Move();
  virtual void InfoFrame_Show(bool show);

 protected:
  virtual void ReverseAxis(int axis) = 0;
  // Hand the current frame (and the label surfaces) to a shown volume view; nothing here.
  virtual void UpdateVolVis() {}
  virtual void UpdateIsosurface() {}
  // After a hand-over: a refused volume leaves no empty view behind, and running out of memory
  // is told in a message box.
  void VolVisHandedOver(pld_VolVisResult result);
  virtual void InfoFrame_Create();
  // Fills a new info frame with the info notebook; the labeled canvases use its overlay variant.
  virtual void InfoFrame_BuildContents(wxFrame* frame);
  virtual void InfoFrame_UpdatePixelInfo() = 0;
  virtual void InfoFrame_UpdateImageInfo() = 0;
  virtual void InfoFrame_UpdateCutAndVisBoxInfo() = 0;

  // Centres the view on the cut point when the cut lies outside the visible box.
  void CenterViewIfOut();
  // Zoomed scale, window layout and visible box from the client size.
  void RecomputeVisible();
  // (Re)starts the playback timer, repeating at 1000 / FPS ms.
  void StartSequenceTimer() { m_playback.StartTimer(); }
  // The image's time points 0 .. count - 1 become the available range, all of them browsed,
  // the first on view. A count below 1 throws (the iterator refuses the range).
  void SetTimePointCount(int count);
  // Takes the iterator's (clamped) current index as the time point on view.
  void TakeTimeFromPlayback();
  // The image's box, the scale of zoom 0 and the step of a depth key, from the image.
  void SetImageBox(const pld_Box& box, const qub::Vector3d<float>& baseScale, const qub::Vector3d<float>& depthStep);
  void SetCut(const qub::Vector3d<float>& cut) { m_geom.cut = cut; }
  // XY, XZ, YZ.
  pld_DrWin3d* const* DrWins() const { return m_drWin; }

 private:
  // Test fixtures set views up by hand.
  friend class pld_CanvasTestAccess;

  pld_ViewGeometry m_geom;
  pld_Playback m_playback;
  pld_DrWin3d* m_drWin[3] = {nullptr, nullptr, nullptr};  // XY, XZ, YZ
  bool m_info = false;
  bool m_shown[3] = {true, true, true};
  pld_ProjectionContent m_contents[3] = {pld_CONTENT_SLICE, pld_CONTENT_SLICE, pld_CONTENT_SLICE};
  int m_borderWidth = 0;
  pld_CutPointerStyle m_pointerStyle;
  pld_ProjectionAnnotationStyle m_annotationStyle;
  pld_ScaleBarStyle m_scaleBarStyle;
  pld_TimeBarStyle m_timeBarStyle;
  pld_InfoFrame m_infoFrame;
  // Weak: a forced close lets the toolkit destroy the window before the canvas does.
  wxWeakRef<vol3D_VolVisFrame> m_volVisFrame;

  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnSequenceTimerHandler(wxTimerEvent& event);
  void ShowWindowsByFlags();
};

}  // namespace pld
