#pragma once
// A labeled canvas over the coded int image of the typed canvas tests (every pixel tells which
// voxel it shows), with a label sequence of known boxes, beside a plain typed canvas over the
// same image for comparison.
#include "canvas_access.h"
#include "typed_canvas_fixture.h"

#include "overlaying/basic_overlaying_module.h"
#include "viewer/pld_labeledcanvas3d.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pldtest {

using Labels16 = hyx::LabeledImage4d<unsigned short, unsigned short>;
using Rgb8 = qub::RGB_generic<unsigned char>;

// The overlaying module, with a switch that makes rendering fail.
class TestOverlayer : public pld::pld_BasicOverlayingModule<unsigned short, unsigned short> {
 public:
  TestOverlayer(wxFrame* frame, Labels16* labels)
      : pld::pld_BasicOverlayingModule<unsigned short, unsigned short>(frame, labels, true) {}
  void Buffer_Render(size_t buffer, size_t t) override {
    if (failRender) throw std::runtime_error("render failed");
    pld::pld_BasicOverlayingModule<unsigned short, unsigned short>::Buffer_Render(buffer, t);
  }
  bool failRender = false;
};

class LabeledProbe : public pld::pld_LabeledImageBrontelCanvas<int, unsigned short, unsigned short> {
 public:
  using Base = pld::pld_LabeledImageBrontelCanvas<int, unsigned short, unsigned short>;
  LabeledProbe(wxWindow* parent, const pld::pld_Mapper<int>& mapper, TestOverlayer& overlayer, hyx::Image4d<int>* image)
      : Base(parent, mapper, overlayer, image, true, wxID_ANY, wxDefaultPosition, wxDefaultSize) {}
  pld::pld_ViewGeometry& Geom() { return pld::pld_CanvasTestAccess::Geom(*this); }
  hyx::ImageIterator& Iterator() { return pld::pld_CanvasTestAccess::Playback(*this).Iterator(); }
  const pld::Buffer2d<Rgb8>& ViewBuffer(int v) const { return m_views[v].buffer; }
  using Base::InfoFrame_UpdatePixelInfo;
  using Base::OverlayDirty;
  using Base::RecomputeVisible;
};

// Records the log while it lives.
class LogCapture : public wxLog {
 public:
  LogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
  ~LogCapture() override { wxLog::SetActiveTarget(m_previous); }
  std::vector<std::pair<wxLogLevel, wxString>> records;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    records.emplace_back(level, msg);
  }

 private:
  wxLog* m_previous;
};

// Label boxes of time point 0 (time point 1 has no labels): label 5 and label 9, not symmetric;
// the three views through the centre voxel (10, 8, 5) all cut label 5.
struct LabelBox {
  unsigned short label;
  int x0, x1, y0, y1, z0, z1;  // inclusive
};
extern const LabelBox kLabelBoxes[2];

class LabeledCanvasTest : public ::testing::Test {
 protected:
  void TearDown() override;
  // A 20 x 16 x 10 image of two time points at one voxel per micrometre, the labels above.
  void Open(const wxSize& client = wxSize(300, 240));
  wxImage DrawView(pld::pld_ProjectionType view, bool plain = false);
  // The label of the voxel whose code colour a pixel of a plain picture shows (0 for black).
  unsigned short LabelOfCode(const wxColour& code) const;
  // Overlay on or off, at a transparency, told to the canvas as the module would.
  void SetOverlay(bool on, float transparency = 0.f);
  void SetTime(int t);
  void SetReversed(int axis, bool reversed);

  wxFrame* frame = nullptr;
  wxFrame* plainFrame = nullptr;
  LabeledProbe* canvas = nullptr;
  pld::pld_ImageBrontelCanvas<int>* plain = nullptr;
  std::unique_ptr<TestOverlayer> overlayer;
  hyx::Image4d<int>* image = nullptr;  // owned by the labeled canvas
  Labels16* labels = nullptr;          // owned by the overlayer
  CodeMapper mapper;
};

}  // namespace pldtest
