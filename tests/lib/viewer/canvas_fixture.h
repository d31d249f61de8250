#pragma once
// A canvas that paints a known flat colour per window and records the notifications it gets,
// inside a frame placed at a fixed spot of the screen.
#include "canvas_access.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_canvas.h"
#include "viewer/pld_events.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <vector>

namespace pldtest {

class TestCanvas : public pld::pld_BrontelCanvas {
 public:
  TestCanvas(wxWindow* parent);

  // Geometry of an image of size voxels at res voxels per micrometre (offset in um) with
  // count time points, as a typed canvas would take it.
  void SetImage(const qub::Vector3d<float>& offset, const qub::Vector3d<std::size_t>& size,
                const qub::Vector3d<float>& res, int count);

  pld::pld_ViewGeometry& Geom() { return pld::pld_CanvasTestAccess::Geom(*this); }
  hyx::ImageIterator& Iterator() { return pld::pld_CanvasTestAccess::Playback(*this).Iterator(); }
  using pld::pld_BrontelCanvas::RecomputeVisible;
  using pld::pld_BrontelCanvas::StartSequenceTimer;
  int BorderWidth() const { return pld::pld_CanvasTestAccess::BorderWidth(*this); }
  const wxTimer& Timer() const { return pld::pld_CanvasTestAccess::Playback(*this).Timer(); }

  void Draw(wxDC& dc, pld::pld_ProjectionType view) override;
  qub::Vector3d<std::size_t> GetImageSize() const override { return m_size; }
  int GetTime() const override { return static_cast<int>(GetGeometry().time); }
  int GetImageCount() const override { return m_count; }
  qub::Resolution GetResolution() const override {
    return qub::Resolution(m_res, resolutionDefined && qub::Resolution::Valid(m_res));
  }
  void Save3dData(const wxString&) override {}
  void SaveActualView(const char*, int, pld::pld_ProjectionType) override {}
  void SaveGalleryView(const char*, int, int, int, bool, int, int) override {}

  void OnCutChange(pld::pld_ProjectionType mask) override;
  void OnVis3dChange(pld::pld_ProjectionType mask) override;
  void OnContentChange(pld::pld_ProjectionType mask) override;
  void OnTimeChange() override;
  void OnMouse3d(pld::pld_Mouse3dEvent& event) override;

  void ResetCounts();

  // The colour Draw fills each window with (XY, XZ, YZ).
  static const wxColour kFill[3];

  std::vector<int> cutMasks, visMasks, contentMasks;
  std::vector<int> reversedAxes;
  bool resolutionDefined = true;  // false: the image's file gave none
  int timeChanges = 0;
  int draws[3] = {0, 0, 0};
  int pixelInfoUpdates = 0;
  int mouse3d = 0;
  pld::pld_DrWin3d* lastMouseWindow = nullptr;

 protected:
  void ReverseAxis(int axis) override { reversedAxes.push_back(axis); }
  void InfoFrame_UpdatePixelInfo() override { ++pixelInfoUpdates; }
  void InfoFrame_UpdateImageInfo() override {}
  void InfoFrame_UpdateCutAndVisBoxInfo() override {}

 private:
  qub::Vector3d<std::size_t> m_size{1, 1, 1};
  qub::Vector3d<float> m_res{1, 1, 1};
  int m_count = 1;
};

// A frame at (40, 40) with a canvas of 800 x 600, its client area where the screen has room.
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Shows the frame and waits until the canvas has its size and every shown window painted.
  void ShowAndPaint();
  // Paints every shown window now and waits for it.
  void Repaint();
  // Moves the mouse pointer over a client point of a window and waits until it is there.
  bool MovePointer(wxWindow* win, const wxPoint& client);
  // Presses and releases a key on the keyboard with the window focused, first by a click where
  // the pointer is (or at the window's centre when it is elsewhere), and waits until the
  // window has seen the key go up.
  void PressKey(wxWindow* win, int keyCode, int modifiers = 0);
  // Clicks into a window where the pointer is, or at its centre, and waits for the focus.
  bool ClickInto(wxWindow* win);

  pld::pld_DrWin3d* XY() const { return canvas->GetDrWin(pld::pld_PROJECTION_XY); }
  pld::pld_DrWin3d* XZ() const { return canvas->GetDrWin(pld::pld_PROJECTION_XZ); }
  pld::pld_DrWin3d* YZ() const { return canvas->GetDrWin(pld::pld_PROJECTION_YZ); }

  wxFrame* frame = nullptr;
  TestCanvas* canvas = nullptr;
  int keysUp = 0;  // key-up events the projection windows have seen
};

}  // namespace pldtest
