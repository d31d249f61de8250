/*
 * Gives tests a canvas with a hand-set image geometry that paints each projection window in a flat
 * colour and records every notification before passing it to the base canvas. CanvasTest builds
 * the frame, a holder panel and an 800 x 600 canvas, and counts key-ups on the three windows. Its
 * helpers drive real pointer and keyboard input and pump events until the expected effect shows. A
 * fixture calls SetImage, then ShowAndPaint, then ResetCounts so that setup notifications are not
 * counted.
 */
#include "canvas_fixture.h"

#include "gui_test.h"

#include <qub/resolution.h>
#include <wx/dc.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace pldtest {

const wxColour TestCanvas::kFill[3] = {wxColour(30, 30, 90), wxColour(90, 30, 30), wxColour(30, 90, 30)};

TestCanvas::TestCanvas(wxWindow* parent) : pld::pld_BrontelCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize) {}

void TestCanvas::SetImage(const qub::Vector3d<float>& offset, const qub::Vector3d<std::size_t>& size,
                          const qub::Vector3d<float>& res, int count) {
  m_size = size;
  m_res = res;
  m_count = count;
  const pld::pld_Box box{offset, qub::PixelsToMicrons(size, qub::Resolution(res))};
  // The step is the box's extent per voxel along each axis.
  const qub::Vector3d<float> step = {box.size.x / float(size.x), box.size.y / float(size.y),
                                     box.size.z / float(size.z)};
  SetImageBox(box, res, step);
  // The cut starts at the centre of the middle voxel; the integer halving picks the lower middle.
  // For example, size.x 200 with offset 10 and step 1 gives 10 + 100.5 = 110.5, and size 5 gives
  // voxel 2, centred at 2.5 steps.
  SetCut({offset.x + (float(size.x / 2) + 0.5f) * step.x, offset.y + (float(size.y / 2) + 0.5f) * step.y,
          offset.z + (float(size.z / 2) + 0.5f) * step.z});
  SetTimePointCount(count);
  RecomputeVisible();
  CenterViewIfOut();
}

void TestCanvas::Draw(wxDC& dc, pld::pld_ProjectionType view) {
  // Any type other than XY or XZ is counted and filled as YZ.
  const int i = view == pld::pld_PROJECTION_XY ? 0 : (view == pld::pld_PROJECTION_XZ ? 1 : 2);
  ++draws[i];
  dc.SetBackground(wxBrush(kFill[i]));
  dc.Clear();
}

void TestCanvas::OnCutChange(pld::pld_ProjectionType mask) {
  cutMasks.push_back(mask);
  // Recording first and then forwarding keeps the base canvas's own handling intact.
  pld_BrontelCanvas::OnCutChange(mask);
}

void TestCanvas::OnVis3dChange(pld::pld_ProjectionType mask) {
  visMasks.push_back(mask);
  pld_BrontelCanvas::OnVis3dChange(mask);
}

void TestCanvas::OnContentChange(pld::pld_ProjectionType mask) {
  contentMasks.push_back(mask);
  pld_BrontelCanvas::OnContentChange(mask);
}

void TestCanvas::OnTimeChange() {
  ++timeChanges;
  pld_BrontelCanvas::OnTimeChange();
}

void TestCanvas::OnMouse3d(pld::pld_Mouse3dEvent& event) {
  ++mouse3d;
  lastMouseWindow = event.GetWindow();
  pld_BrontelCanvas::OnMouse3d(event);
}

void TestCanvas::ResetCounts() {
  cutMasks.clear();
  visMasks.clear();
  contentMasks.clear();
  reversedAxes.clear();
  timeChanges = 0;
  pixelInfoUpdates = 0;
  mouse3d = 0;
  lastMouseWindow = nullptr;
}

void CanvasTest::SetUp() {
  frame = new wxFrame(nullptr, wxID_ANY, "canvas test", wxPoint(40, 40), wxDefaultSize);
  frame->SetClientSize(800, 600);
  // On a small screen a window manager shrinks the frame; the canvas keeps its size inside a
  // holder that fills the frame.
  auto* holder = new wxPanel(frame);
  canvas = new TestCanvas(holder);
  canvas->SetSize(800, 600);
  // The handler skips the event so that the windows still process the key-up themselves.
  for (wxWindow* w : {static_cast<wxWindow*>(XY()), static_cast<wxWindow*>(XZ()), static_cast<wxWindow*>(YZ())})
    w->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
      ++keysUp;
      e.Skip();
    });
}

void CanvasTest::TearDown() { DestroyAllTopLevels(); }

void CanvasTest::ShowAndPaint() {
  frame->Show();
  ASSERT_TRUE(PumpUntil([this] { return canvas->GetClientSize() == wxSize(800, 600); }));
  Repaint();
}

void CanvasTest::Repaint() {
  int before[3];
  // A draw counter that changes shows that a window has painted since this call; hidden windows
  // are not waited for.
  for (int i = 0; i < 3; ++i) before[i] = canvas->draws[i];
  canvas->Refresh(false);
  canvas->Update();
  pld::pld_DrWin3d* wins[3] = {XY(), XZ(), YZ()};
  ASSERT_TRUE(PumpUntil([&] {
    for (int i = 0; i < 3; ++i)
      if (wins[i]->IsShown() && canvas->draws[i] == before[i]) return false;
    return true;
  }));
}

bool CanvasTest::MovePointer(wxWindow* win, const wxPoint& client) {
  const wxPoint screen = win->ClientToScreen(client);
  wxUIActionSimulator sim;
  sim.MouseMove(screen);
  return PumpUntil([&] { return wxGetMousePosition() == screen; });
}

bool CanvasTest::ClickInto(wxWindow* win) {
  // The pointer moves only when it is outside the window, so a click lands where the pointer
  // already is.
  if (!win->GetScreenRect().Contains(wxGetMousePosition()) &&
      !MovePointer(win, wxPoint(win->GetClientSize().x / 2, win->GetClientSize().y / 2)))
    return false;
  wxUIActionSimulator sim;
  sim.MouseClick();
  return PumpUntil([win] { return wxWindow::FindFocus() == win; });
}

void CanvasTest::PressKey(wxWindow* win, int keyCode, int modifiers) {
  if (wxWindow::FindFocus() != win) {
    ASSERT_TRUE(ClickInto(win));
  }
  // The count is taken before the keys are sent, so the wait ends only on this key's release.
  const int before = keysUp;
  wxUIActionSimulator sim;
  sim.KeyDown(keyCode, modifiers);
  sim.KeyUp(keyCode, modifiers);
  // The key went down before it came up: its key-down has been handled by then.
  ASSERT_TRUE(PumpUntil([&] { return keysUp > before; })) << "key " << keyCode << " did not arrive";
}

}  // namespace pldtest
