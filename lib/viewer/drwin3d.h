#pragma once
// Projection windows of the slice viewer: one orthogonal view (XY, XZ or YZ) of the canvas's
// geometry, painted through a back buffer by the canvas, with cut pointer and decorations.
#include "controls/canvas_settings.h"
#include "base/view_layout.h"
#include "base/window_geometry.h"

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/window.h>

#include <vector>

namespace pld {

class pld_BrontelCanvas;
class pld_Playback;

// Whether a picture of that size can be painted: a bitmap's side and byte count are bounded.
bool pld_PictureSizeFits(const wxSize& size);

// The crosshair shown while a projection window has the focus; the null cursor when none.
wxCursor pld_CreateCrossCursor(bool none);

class pld_DrWin3d : public wxWindow {
 public:
  ~pld_DrWin3d() override;

  // (image box size x current scale) along the window's horizontal and vertical axes.
  virtual wxSize GetZoomedImageSize() const;
  virtual pld_ProjectionType GetProjectionType() const = 0;
  // Masks of the windows that show this window's depth, vertical and horizontal axis.
  virtual pld_ProjectionType GetDepthAxisProjections() const = 0;
  virtual pld_ProjectionType GetVerticalAxisProjections() const = 0;
  virtual pld_ProjectionType GetHorizontalAxisProjections() const = 0;
  // Image (x, y, z) <-> window (horizontal, vertical, depth); its own inverse.
  virtual qub::Vector3d<float> PermuteAxes(const qub::Vector3d<float>& v) const = 0;

  // Client pixel -> micrometres along the window's horizontal / vertical axis.
  float WindowToImageX(int x) const;
  float WindowToImageY(int y) const;
  // Centres the visible box on (h, v) in window axes, kept inside the image box.
  void CenterOn(float h, float v);
  // What the last paint left in the back buffer.
  wxImage GetViewImage() const;
  // The rooms the labels of the last picture painted took, in placing order.
  const std::vector<LabelBox>& GetLabelRooms() const { return m_labelRooms; }
  // Paints the window's picture into the back buffer as a paint does, without the screen:
  // savers read pictures that never depend on a repaint having happened. False for a window
  // laid out to nothing (the buffer then keeps its last picture).
  bool RenderBackBuffer();
  // The window's picture painted off-screen at a size of its own (a saver's picture of more
  // than the window has room for); the back buffer and the window stay as they are. Empty for
  // a size of nothing.
  wxImage RenderPicture(const wxSize& size);
  // The size pictures are painted at: the client size, or the size of a RenderPicture under way.
  wxSize PictureSize() const { return m_offScreen ? m_offScreenSize : GetClientSize(); }
  // Image axis (0 x, 1 y, 2 z) shown horizontally, vertically and in depth.
  int HorizontalAxis() const { return m_view.ImageAxis(pld_HORIZONTAL); }
  int VerticalAxis() const { return m_view.ImageAxis(pld_VERTICAL); }
  int DepthAxis() const { return m_view.ImageAxis(pld_DEPTH); }

 protected:
  // axes: the image axis shown horizontally, vertically and in depth.
  pld_DrWin3d(pld_BrontelCanvas* canvas, pld_ViewGeometry& geometry, pld_Playback& playback, int horizontal,
              int vertical, int depth);

  void DrawCutPointer(wxDC& dc);
  // Sets the name's font and colour; false when the window has no name.
  bool SetUpAnnotation(wxDC& dc);
  // Each draws its label only where labels leaves it room.
  void DrawAnnotation(wxDC& dc, LabelPlacer& labels);
  void DrawScaleBar(wxDC& dc, LabelPlacer& labels);
  void DrawTimeBar(wxDC& dc, LabelPlacer& labels);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent&) {}
  void OnKeyDown(wxKeyEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  // The pointer's client position when it lies over this window's client area.
  bool PointerInside(wxPoint& pos) const;
  int WindowIndex() const;  // 0 XY, 1 XZ, 2 YZ
  // Tells the canvas of a scroll along a window axis when it moved the view.
  void Scrolled(pld_WindowAxis w, bool moved);
  // Paints the picture and its decorations into a bitmap of the picture size.
  void Paint(wxBitmap& target);

  wxBitmap m_backBuffer;
  bool m_offScreen = false;
  wxSize m_offScreenSize;
  std::vector<LabelBox> m_labelRooms;
  pld_BrontelCanvas* m_canvas;
  // Home, End, + and - step the canvas's time through it.
  pld_Playback& m_playback;
  // The canvas's geometry along this window's horizontal, vertical and depth axes.
  pld_WindowGeometry m_view;
};

class pld_DrWinXY : public pld_DrWin3d {
 public:
  pld_DrWinXY(pld_BrontelCanvas* canvas, pld_ViewGeometry& geometry, pld_Playback& playback)
      : pld_DrWin3d(canvas, geometry, playback, 0, 1, 2) {}
  pld_ProjectionType GetProjectionType() const override { return pld_PROJECTION_XY; }
  pld_ProjectionType GetDepthAxisProjections() const override { return pld_ProjectionType(6); }
  pld_ProjectionType GetVerticalAxisProjections() const override { return pld_ProjectionType(5); }
  pld_ProjectionType GetHorizontalAxisProjections() const override { return pld_ProjectionType(3); }
  qub::Vector3d<float> PermuteAxes(const qub::Vector3d<float>& v) const override { return v; }
};

class pld_DrWinXZ : public pld_DrWin3d {
 public:
  pld_DrWinXZ(pld_BrontelCanvas* canvas, pld_ViewGeometry& geometry, pld_Playback& playback)
      : pld_DrWin3d(canvas, geometry, playback, 0, 2, 1) {}
  pld_ProjectionType GetProjectionType() const override { return pld_PROJECTION_XZ; }
  pld_ProjectionType GetDepthAxisProjections() const override { return pld_ProjectionType(5); }
  pld_ProjectionType GetVerticalAxisProjections() const override { return pld_ProjectionType(6); }
  pld_ProjectionType GetHorizontalAxisProjections() const override { return pld_ProjectionType(3); }
  qub::Vector3d<float> PermuteAxes(const qub::Vector3d<float>& v) const override { return {v.x, v.z, v.y}; }
};

class pld_DrWinYZ : public pld_DrWin3d {
 public:
  pld_DrWinYZ(pld_BrontelCanvas* canvas, pld_ViewGeometry& geometry, pld_Playback& playback)
      : pld_DrWin3d(canvas, geometry, playback, 2, 1, 0) {}
  pld_ProjectionType GetProjectionType() const override { return pld_PROJECTION_YZ; }
  pld_ProjectionType GetDepthAxisProjections() const override { return pld_ProjectionType(3); }
  pld_ProjectionType GetVerticalAxisProjections() const override { return pld_ProjectionType(5); }
  pld_ProjectionType GetHorizontalAxisProjections() const override { return pld_ProjectionType(6); }
  qub::Vector3d<float> PermuteAxes(const qub::Vector3d<float>& v) const override { return {v.z, v.y, v.x}; }
};

}  // namespace pld
