/*
 * Builds the labeled-canvas fixture. Open fills a label sequence with the boxes of kLabelBoxes and
 * hands it to a TestOverlayer. It then shows a labeled canvas and a plain canvas over one coded
 * image, waiting until both are sized and on screen. DrawView, LabelOfCode and the setters then
 * act on both canvases.
 */
#include "labeled_canvas_fixture.h"

#include "gui_test.h"
#include "overlaying/overlaying_events.h"

#include <wx/dcmemory.h>

namespace pldtest {

// Fields run label, x0, x1, y0, y1, z0, z1. Label 5 fills x 2..10, y 3..9, z 2..6, which holds the
// centre voxel (10, 8, 5). Label 9 fills x 12..17, y 1..4, z 4..8.
const LabelBox kLabelBoxes[2] = {{5, 2, 10, 3, 9, 2, 6}, {9, 12, 17, 1, 4, 4, 8}};

// The windows go first because the labeled canvas holds the overlayer by reference; resetting the
// overlayer earlier would leave the canvas referring to a freed module.
void LabeledCanvasTest::TearDown() {
  DestroyAllTopLevels();
  overlayer.reset();
}

void LabeledCanvasTest::Open(const wxSize& client) {
  auto img = MakeCodedImage({20, 16, 10}, 2, {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f});
  // Kept as a raw pointer before release hands ownership to the labeled canvas; the plain canvas
  // is given this same pointer.
  image = img.get();
  labels = new Labels16();
  labels->SetResolution(qub::Resolution(qub::Vector3d<float>(1, 1, 1), true));
  labels->MakeRoom(20, 16, 10, 1);
  labels->GetImage(0)->GetVoxelData() = 0;  // fresh storage holds no zeros
  for (const LabelBox& b : kLabelBoxes) {
    for (int z = b.z0; z <= b.z1; ++z)
      for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) labels->SetVoxel(size_t(x), size_t(y), size_t(z), 0, b.label);
    labels->GetImage(0)->GetComponents()[b.label];
  }

  frame = new wxFrame(nullptr, wxID_ANY, "labeled canvas test", wxPoint(40, 40), wxDefaultSize);
  frame->SetClientSize(client);
  overlayer = std::make_unique<TestOverlayer>(frame, labels);
  canvas = new LabeledProbe(frame, mapper, *overlayer, img.release());
  canvas->SetSize(frame->GetClientSize());
  canvas->SetPointerStyle(pld::pld_CutPointerStyle(0, wxColour(0, 255, 0)));

  plainFrame = new wxFrame(nullptr, wxID_ANY, "plain canvas", wxPoint(400, 40), wxDefaultSize);
  plainFrame->SetClientSize(client);
  plain = new pld::pld_ImageBrontelCanvas<int>(plainFrame, mapper, image, false, wxID_ANY, wxDefaultPosition,
                                               wxDefaultSize);
  plain->SetSize(plainFrame->GetClientSize());
  frame->Show();
  plainFrame->Show();
  // RecomputeVisible must see the final client size, so the event loop is pumped until both
  // canvases report it.
  ASSERT_TRUE(PumpUntil([&] { return canvas->GetClientSize() == client && plain->GetClientSize() == client; }));
  canvas->RecomputeVisible();
  ASSERT_TRUE(PumpUntilOnScreen(frame) && PumpUntilOnScreen(plainFrame));
}

wxImage LabeledCanvasTest::DrawView(pld::pld_ProjectionType view, bool fromPlain) {
  pld::pld_BrontelCanvas* c = fromPlain ? static_cast<pld::pld_BrontelCanvas*>(plain) : canvas;
  const wxSize s = c->GetDrWin(view)->GetClientSize();
  wxBitmap bmp(s.x, s.y, 24);
  {
    // The inner scope ends the memory DC before ConvertToImage reads the bitmap.
    wxMemoryDC dc(bmp);
    // Undrawn pixels stay black, and red 0 is what LabelOfCode reads as no voxel.
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    c->Draw(dc, view);
  }
  return bmp.ConvertToImage();
}

unsigned short LabeledCanvasTest::LabelOfCode(const wxColour& code) const {
  // Each channel is a voxel coordinate plus one, read at time point 0. For example, code (3, 4, 7)
  // reads voxel (2, 3, 6), which lies in the label 5 box.
  if (code.Red() == 0) return 0;
  const int x = code.Red() - 1, y = code.Green() - 1, z = code.Blue() - 1;
  return labels->GetImage(0)->GetVoxel(size_t(x), size_t(y), size_t(z));
}

void LabeledCanvasTest::SetOverlay(bool on, float transparency) {
  overlayer->SetOverlaying(on);
  overlayer->SetTransparency(transparency);
  pld::pld_OverlayingEvent changed;
  canvas->OverlayingChanged(changed);
}

void LabeledCanvasTest::SetTime(int t) {
  for (pld::pld_BrontelCanvas* c :
       {static_cast<pld::pld_BrontelCanvas*>(canvas), static_cast<pld::pld_BrontelCanvas*>(plain)}) {
    hyx::ImageIterator it = c->GetImageIterator();
    // A one-point range both moves to time point t and confines browsing to it.
    it.SetRange(t, t);
    c->UpdateImageIterator(it);  // moves the time point and tells the canvas
  }
}

void LabeledCanvasTest::SetReversed(int axis, bool reversed) {
  for (pld::pld_BrontelCanvas* c :
       {static_cast<pld::pld_BrontelCanvas*>(canvas), static_cast<pld::pld_BrontelCanvas*>(plain)})
    if (c->IsAxisReversed(size_t(axis)) != reversed) c->ToggleAxisReverse(axis);
}

}  // namespace pldtest
