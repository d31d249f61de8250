#include "volume/vol3D_canvas.h"  // first: GLEW before any GL header

#include "base/palette.h"
#include "busy_recorder.h"
#include "gui_test.h"
#include "model/report.h"
#include "overlaying/basic_overlaying_module.h"
#include "overlaying/overlaying_events.h"
#include "viewer/label_surfaces.h"
#include "viewer/pld_labeledcanvas3d.h"
#include "base/view_geometry.h"
#include "volume/vol3D_frame.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace pldtest {
namespace {

using V = qub::Vector3d<float>;
using Labels = hyx::LabeledImage4d<unsigned short, unsigned short>;
using Module = pld::pld_BasicOverlayingModule<unsigned short, unsigned short>;
using Canvas = pld::pld_LabeledImageBrontelCanvas<unsigned char, unsigned short, unsigned short>;

TEST(LabelSurfaceGeometry, VoxelSizeAndTranslationPutTheLongestSideOnTwoUnits) {
  const struct {
    qub::Vector3d<size_t> size;
    V res, voxel, centring;
    float tolerance;
  } cases[] = {
      {{100, 50, 10}, {1, 1, 0.25f}, {0.02f, 0.02f, 0.08f}, {-1, -0.5f, -0.4f}, 1e-6f},
      {{64, 64, 32}, {2, 2, 0.5f}, {0.015625f, 0.015625f, 0.0625f}, {-0.5f, -0.5f, -1}, 0.f},
  };
  for (const auto& c : cases) {
    const pld::pld_LabelSurfaceGeometry g = pld::pld_LabelSurfaceGeometryOf(c.size, c.res);
    for (int a = 0; a < 3; ++a) {
      SCOPED_TRACE(a);
      EXPECT_NEAR(pld::Axis(g.voxel, a), pld::Axis(c.voxel, a), c.tolerance);
      EXPECT_NEAR(pld::Axis(g.centring, a), pld::Axis(c.centring, a), c.tolerance);
      // The meshes move half a voxel further, onto the volume's voxel centres.
      EXPECT_NEAR(pld::Axis(g.translation, a), pld::Axis(c.centring, a) + 0.5f * pld::Axis(c.voxel, a),
                  c.tolerance + 1e-7f);
    }
  }
}

// A 24 x 16 x 8 image of one time point per label set, bright exactly where label 1 lies: an L
// in every z slice from 1 to 6, so that a mirrored or shifted surface shows.
bool InL(size_t x, size_t y, size_t z) {
  return z >= 1 && z <= 6 && ((x >= 2 && x <= 13 && y >= 2 && y <= 5) || (x >= 2 && x <= 5 && y >= 6 && y <= 12));
}

class GrayMapper : public pld::pld_Mapper<unsigned char> {
 public:
  void Map(const unsigned char* v, pld::Buffer2d<qub::RGB_generic<unsigned char>>& out) const override {
    for (long i = 0, n = long(out.width) * out.height; i < n; ++i) out.pixels[i] = {v[i], v[i], v[i]};
  }
};

class QuietLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

class LabelSurfaces : public ::testing::Test {
 protected:
  // Time point 0: the L as label 1; time point 1: labels 3, 7 and 12; time point 2: no labels.
  void SetUp() override {
    previousLog = wxLog::SetActiveTarget(&log);
    const V offset(0, 0, 0);
    const qub::Resolution res(V(1, 1, 1), true);
    auto* image = new hyx::Image4d<unsigned char>(&offset, &res);
    image->MakeRoom(24, 16, 8, 3);
    labels = new Labels();
    labels->SetResolution(res);
    labels->MakeRoom(24, 16, 8, 2);
    for (size_t z = 0; z < 8; ++z)
      for (size_t y = 0; y < 16; ++y)
        for (size_t x = 0; x < 24; ++x) {
          const bool in = InL(x, y, z);
          for (size_t t = 0; t < 3; ++t) image->SetVoxel(x, y, z, t, in ? 255 : 0);
          labels->SetVoxel(x, y, z, 0, in ? 1 : 0);
          labels->SetVoxel(x, y, z, 1, x < 8 ? 3 : x < 16 ? 7 : 12);
        }
    labels->GetImage(0)->GetComponents()[1];
    for (unsigned short l : {3, 7, 12}) labels->GetImage(1)->GetComponents()[l];

    frame = new wxFrame(nullptr, wxID_ANY, "labeled viewer", wxPoint(20, 20), wxSize(300, 240));
    module = std::make_unique<Module>(frame, labels, true);
    canvas = new Canvas(frame, mapper, *module, image, true, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    frame->Show();
    ASSERT_TRUE(PumpUntilOnScreen(frame));
  }
  void TearDown() override {
    DestroyAllTopLevels();
    module.reset();
    wxLog::SetActiveTarget(previousLog);
  }
  void SetTime(int t) {
    hyx::ImageIterator it = canvas->GetImageIterator();
    it.SetRange(t, t);
    canvas->UpdateImageIterator(it);  // moves the time point and tells the canvas
  }
  pld::vol3D_VolVisCanvas* ShowView() {
    canvas->ShowVolVis(wxIconBundle());
    pld::vol3D_VolVisFrame* view = canvas->GetVolVisFrame();
    if (!view) return nullptr;
    EXPECT_TRUE(PumpUntilOnScreen(view) && PumpUntil([view] { return view->IsReady(); }));
    return view->GetCanvas();
  }
  void OverlayOn(bool on) {
    module->SetOverlaying(on);
    pld::pld_OverlayingEvent changed;
    canvas->OverlayingChanged(changed);
  }
  static std::vector<size_t> MeshLabels(const pld::vol3D_VolVisCanvas* gl) {
    std::vector<size_t> out;
    for (const pld::vol3D_MeshBuffers& m : gl->GetMeshBuffers()) out.push_back(m.label);
    return out;
  }

  QuietLog log;
  wxLog* previousLog = nullptr;
  GrayMapper mapper;
  wxFrame* frame = nullptr;
  Canvas* canvas = nullptr;
  std::unique_ptr<Module> module;
  Labels* labels = nullptr;  // owned by the module
};

TEST_F(LabelSurfaces, ViewNeverOpenedBuildsNothingAndShowsNoBusyMessage) {
  BusyRecorder busy;
  SetTime(1);
  pld::pld_OverlayingEvent reload(false, true);
  canvas->OverlayingChanged(reload);
  EXPECT_EQ(canvas->GetVolVisFrame(), nullptr);
  EXPECT_TRUE(busy.shown.empty());
}

TEST_F(LabelSurfaces, LabelsBecomeMeshesInAscendingOrderAlsoForAHiddenView) {
  SetTime(1);
  BusyRecorder busy;
  // The surface builds among the busy messages (the volume hand-over shows its own).
  const auto builds = [&] { return std::count(busy.shown.begin(), busy.shown.end(), "Updating isosurface data..."); };
  pld::vol3D_VolVisCanvas* gl = ShowView();
  if (!gl || !gl->HasContext()) GTEST_SKIP() << "no OpenGL 2.0 here";
  EXPECT_EQ(MeshLabels(gl), (std::vector<size_t>{3, 7, 12}));
  EXPECT_EQ(busy.shown, (std::vector<std::string>{"Updating 3D data...", "Updating isosurface data..."}));
  pld::Palette colours;
  pld::pld_CreatePalette(3, colours);
  EXPECT_EQ(gl->GetMeshColours(), colours);
  EXPECT_FALSE(gl->GetShowMeshes());  // the overlay starts switched off

  // Switching the overlay on shows the meshes without building them again.
  OverlayOn(true);
  EXPECT_TRUE(gl->GetShowMeshes());
  EXPECT_EQ(builds(), 1);

  // Closed, the view only hides; a new time point still rebuilds its surfaces.
  canvas->GetVolVisFrame()->Close();
  ASSERT_TRUE(PumpUntil([&] { return !canvas->GetVolVisFrame()->IsShown(); }));
  SetTime(0);
  EXPECT_EQ(MeshLabels(gl), (std::vector<size_t>{1}));
  EXPECT_EQ(builds(), 2);
  EXPECT_EQ(busy.open, 0);

  // Beyond the label sequence nothing is built and the old surfaces stay.
  SetTime(2);
  EXPECT_EQ(MeshLabels(gl), (std::vector<size_t>{1}));
  EXPECT_EQ(builds(), 2);
}

// Centre of the pixels that mask selects, in pixels.
struct Blob {
  double x = 0, y = 0;
  size_t n = 0;
};

TEST_F(LabelSurfaces, SurfacesCoverTheVoxelsTheyLabel) {
  pld::vol3D_VolVisCanvas* gl = ShowView();
  if (!gl || !gl->HasContext() || !gl->HasVolume()) GTEST_SKIP() << "no OpenGL volume here";
  // Only the volume and the surfaces: no box, no clipping plane outline, black behind.
  gl->View().background[0] = gl->View().background[1] = gl->View().background[2] = 0.f;
  gl->View().showBox = false;
  gl->View().showPlane = false;
  const wxImage volume = gl->Snapshot();
  OverlayOn(true);
  const wxImage both = gl->Snapshot();
  ASSERT_EQ(volume.GetSize(), both.GetSize());

  Blob vol, mesh;
  size_t meshOutside = 0;
  for (int y = 0; y < volume.GetHeight(); ++y)
    for (int x = 0; x < volume.GetWidth(); ++x) {
      const unsigned char* a = volume.GetData() + 3 * (size_t(y) * volume.GetWidth() + x);
      const unsigned char* b = both.GetData() + 3 * (size_t(y) * volume.GetWidth() + x);
      const bool inVolume = a[0] + a[1] + a[2] > 60;
      const bool inMesh = a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
      if (inVolume) vol.x += x, vol.y += y, ++vol.n;
      if (inMesh) mesh.x += x, mesh.y += y, ++mesh.n, meshOutside += !inVolume;
    }
  ASSERT_GT(vol.n, 100u);
  ASSERT_GT(mesh.n, 100u);
  const double dx = mesh.x / double(mesh.n) - vol.x / double(vol.n);
  const double dy = mesh.y / double(mesh.n) - vol.y / double(vol.n);
  // One voxel spans about width / 24 pixels; a half-voxel shift or a mirrored L is far beyond this.
  const double voxel = volume.GetWidth() / 24.0 * 0.5;
  EXPECT_LT(std::abs(dx), 0.15 * voxel) << dx << " px, a voxel " << voxel;
  EXPECT_LT(std::abs(dy), 0.15 * voxel) << dy << " px, a voxel " << voxel;
  EXPECT_LT(double(meshOutside), 0.1 * double(mesh.n));
}

}  // namespace
}  // namespace pldtest
