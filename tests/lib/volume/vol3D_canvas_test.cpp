#include "volume/vol3D_canvas.h"  // first: GLEW before any GL header

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "dialog_fit.h"
#include "expect_dialog.h"
#include "gui_test.h"
#include "menu_accelerators.h"
#include "model/isosurface_builder.h"
#include "volume/vol3D_frame.h"
#include "volume/vol3D_slice_cull.h"
#include "wdr/vol3D_wdr.h"
#include "temp_dir.h"

namespace {

using pld::vol3D_VolVisCanvas;
using pld::vol3D_VolVisFrame;
using RGB = qub::RGB_generic<unsigned char>;

class RecordingLog : public wxLog {
 public:
  std::vector<std::pair<wxLogLevel, std::string>> records;
  bool Has(wxLogLevel level, const std::string& text) const {
    for (const auto& r : records)
      if (r.first == level && r.second == text) return true;
    return false;
  }

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    records.emplace_back(level, msg.ToStdString());
  }
};

// An RGBA volume of n^3 voxels with a one-texel empty border; fill decides each voxel's colour.
struct RgbaVolume {
  size_t n;
  std::vector<unsigned char> bytes;
  template <class F>
  RgbaVolume(size_t n_, F fill) : n(n_), bytes((n_ + 2) * (n_ + 2) * (n_ + 2) * 4, 0) {
    const size_t N = n + 2;
    for (size_t z = 0; z < n; ++z)
      for (size_t y = 0; y < n; ++y)
        for (size_t x = 0; x < n; ++x) {
          unsigned char* t = &bytes[4 * (((z + 1) * N + (y + 1)) * N + (x + 1))];
          fill(x, y, z, t);
        }
  }
  qub::Vector3d<size_t> Size() const { return {n + 2, n + 2, n + 2}; }
};

size_t CountLit(const wxImage& img) {
  size_t lit = 0;
  const unsigned char* p = img.GetData();
  for (size_t i = 0, n = size_t(img.GetWidth()) * img.GetHeight(); i < n; ++i, p += 3) lit += (p[0] | p[1] | p[2]) > 8;
  return lit;
}

class VolumeView : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = wxLog::SetActiveTarget(&log);
    frame = Open();
    ASSERT_NE(frame, nullptr);
    canvas = frame->GetCanvas();
  }
  void TearDown() override {
    vol3D_VolVisFrame::Release(frame);
    pldtest::DestroyAllTopLevels();
    wxLog::SetActiveTarget(previous);
  }
  vol3D_VolVisFrame* Open() {
    auto* f = new vol3D_VolVisFrame(nullptr, -1, "Volume visualization", wxDefaultPosition, wxSize(220, 220));
    if (!f->GetCanvas()->Init()) {
      delete f;
      return nullptr;
    }
    f->GetCanvas()->ResetView();
    EXPECT_TRUE(pldtest::PumpUntilOnScreen(f));
    // A window manager maps the frame, and with it the GL set-up, only after Init has returned.
    if (!pldtest::PumpUntil([f] { return f->GetCanvas()->HasContext(); })) {
      delete f;
      return nullptr;
    }
    f->GetCanvas()->SetupProjection();
    return f;
  }
  static RgbaVolume WhiteCorner() {  // an opaque block in one corner: not symmetric
    return RgbaVolume(64, [](size_t x, size_t y, size_t z, unsigned char* t) {
      if (x < 24 && y < 16 && z < 40) t[0] = t[1] = t[2] = t[3] = 255;
    });
  }
  // Moves the pointer to a point of the canvas, for real, and waits until it is there.
  bool MoveTo(wxUIActionSimulator& sim, int x, int y) {
    const wxPoint screen = canvas->ClientToScreen(wxPoint(x, y));
    sim.MouseMove(screen);
    return pldtest::PumpUntil([&] { return wxGetMousePosition() == screen; });
  }
  void HideDecorations() {
    canvas->View().showBox = false;
    canvas->View().showPlane = false;
  }
  static void SendMenu(wxFrame* f, int id, int checked = 0) {
    wxCommandEvent ev(wxEVT_MENU, id);
    ev.SetInt(checked);
    ev.SetEventObject(f);
    f->GetEventHandler()->ProcessEvent(ev);
  }

  RecordingLog log;
  wxLog* previous = nullptr;
  vol3D_VolVisFrame* frame = nullptr;
  vol3D_VolVisCanvas* canvas = nullptr;
};

TEST_F(VolumeView, InitLogsTheDriverAndDrawsOnlyTheBackgroundWithoutData) {
  EXPECT_TRUE(log.Has(wxLOG_Message, "Starting OpenGL window"));
  bool vendor = false;
  for (const auto& r : log.records) vendor |= r.second.rfind("Vendor: ", 0) == 0;
  EXPECT_TRUE(vendor);
  EXPECT_TRUE(frame->IsShown());
  EXPECT_NE(canvas->GetTextureName(), 0u);
  EXPECT_FALSE(canvas->HasVolume());
  const wxImage img = canvas->Snapshot();
  ASSERT_TRUE(img.IsOk());
  EXPECT_EQ(CountLit(img), 0u);
  canvas->View().background[0] = 1;
  const wxImage red = canvas->Snapshot();
  ASSERT_TRUE(red.IsOk());
  EXPECT_EQ(red.GetRed(5, 5), 255);
  EXPECT_EQ(red.GetGreen(5, 5), 0);
}

TEST_F(VolumeView, UploadedVolumeIsDrawnAndReportedInTheStatusBar) {
  const RgbaVolume vol = WhiteCorner();
  canvas->SetVolumeData(vol.bytes.data(), vol.Size(), pld::vol3D_VolumeAspect({64, 64, 64}, {1, 1, 1}));
  EXPECT_TRUE(canvas->HasVolume());
  HideDecorations();
  const wxImage img = canvas->Snapshot();
  EXPECT_GT(CountLit(img), 200u);
  wxStatusBar* status = frame->GetStatusBar();
  EXPECT_EQ(status->GetStatusText(0), "Mode: Moving Object");
  EXPECT_EQ(status->GetStatusText(1), "# slices: 100, intensity: 0.500000, threshold: 0.500000");
  canvas->View().planeMode = true;
  canvas->Snapshot();
  EXPECT_EQ(status->GetStatusText(0), "Mode: Moving Plane");

  // At the size the viewer opens the view with, both fields show their text whole.
  frame->SetSize(600, 600);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return status->GetSize().x >= 550; }));
  canvas->View().numSlices = 1000;
  canvas->View().intensity = 10.f;
  canvas->Snapshot();
  for (int field = 0; field < 2; ++field) {
    wxRect rect;
    ASSERT_TRUE(status->GetFieldRect(field, rect));
    const wxString text = status->GetStatusText(field);
    EXPECT_GE(rect.width, status->GetTextExtent(text).x + 2 * 2) << text;
  }

  // The block spans x from -1 to -0.25; keeping x <= -0.9 leaves a thin slab of it.
  const size_t whole = CountLit(canvas->Snapshot());
  canvas->View().clipPlane[3] = -0.9;
  EXPECT_LT(CountLit(canvas->Snapshot()), whole / 2);
  // 0 slices: nothing of the volume; the box still shows.
  canvas->View().clipPlane[3] = 1;
  canvas->View().numSlices = 0;
  EXPECT_EQ(CountLit(canvas->Snapshot()), 0u);
  canvas->View().showBox = true;
  EXPECT_GT(CountLit(canvas->Snapshot()), 0u);
}

TEST_F(VolumeView, OversizedOrEmptyVolumesAreRefusedAndTheOldOneIsNoLongerDrawn) {
  const RgbaVolume vol = WhiteCorner();
  canvas->SetVolumeData(vol.bytes.data(), vol.Size(), pld::vol3D_VolumeAspect({64, 64, 64}, {1, 1, 1}));
  ASSERT_TRUE(canvas->HasVolume());
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
  const unsigned char dummy[4] = {};
  canvas->SetVolumeData(dummy, {size_t(maxSize) + 1, 1, 1}, {1, 1, 1});  // refused before any read
  EXPECT_TRUE(log.Has(wxLOG_Error, "Sorry. The data is too big and cannot be displayed"));
  EXPECT_FALSE(canvas->HasVolume());
  HideDecorations();
  EXPECT_EQ(CountLit(canvas->Snapshot()), 0u);
  canvas->SetVolumeData(nullptr, {0, 0, 0}, {1, 1, 1});
  EXPECT_FALSE(canvas->HasVolume());
}

// The texture as the canvas holds it.
struct Texels {
  GLint w = 0, h = 0, d = 0;
  std::vector<unsigned char> bytes;
};
Texels ReadTexture(vol3D_VolVisCanvas* canvas) {
  Texels t;
  canvas->Snapshot();  // makes the canvas's context current
  glBindTexture(GL_TEXTURE_3D, canvas->GetTextureName());
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &t.w);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &t.h);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &t.d);
  t.bytes.assign(size_t(4) * size_t(t.w) * size_t(t.h) * size_t(t.d), 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!t.bytes.empty()) glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.bytes.data());
  return t;
}

// Each upload shows its own data, whether it overwrites a texture of the same size or needs a new
// one, and whether the volume comes whole or slice by slice.
TEST_F(VolumeView, EveryUploadShowsItsOwnDataAtAnySize) {
  auto block = [](size_t n, size_t lo, size_t hi) {  // an opaque cube between lo and hi
    return RgbaVolume(n, [=](size_t x, size_t y, size_t z, unsigned char* t) {
      if (x >= lo && x < hi && y >= lo && y < hi && z >= lo && z < hi) t[0] = t[1] = t[2] = t[3] = 255;
    });
  };
  const RgbaVolume volumes[] = {block(32, 0, 10), block(32, 20, 32), block(20, 5, 15), block(20, 0, 4)};
  for (bool slices : {false, true}) {
    SCOPED_TRACE(slices ? "slice by slice" : "whole");
    wxImage previous;
    for (const RgbaVolume& v : volumes) {
      const auto size = v.Size();
      if (slices) {
        const size_t slice = 4 * size.x * size.y;
        canvas->SetVolumeSlices(size, {1, 1, 1}, [&](size_t z, unsigned char* out) {
          std::copy(v.bytes.begin() + std::ptrdiff_t(z * slice), v.bytes.begin() + std::ptrdiff_t((z + 1) * slice),
                    out);
        });
      } else {
        canvas->SetVolumeData(v.bytes.data(), size, {1, 1, 1});
      }
      ASSERT_TRUE(canvas->HasVolume());
      const Texels t = ReadTexture(canvas);
      EXPECT_EQ(size_t(t.w), size.x);
      EXPECT_EQ(size_t(t.d), size.z);
      EXPECT_TRUE(t.bytes == v.bytes) << "texture of " << v.n << "^3";
      HideDecorations();
      const wxImage img = canvas->Snapshot();
      EXPECT_GT(CountLit(img), 20u);
      if (previous.IsOk()) {
        EXPECT_NE(std::memcmp(img.GetData(), previous.GetData(), size_t(img.GetWidth()) * img.GetHeight() * 3), 0);
      }
      previous = img;
    }
  }
}

// A slice that cannot be filled leaves no half-written volume on screen.
TEST_F(VolumeView, FailedSliceUploadLeavesNoVolume) {
  const RgbaVolume vol = WhiteCorner();
  canvas->SetVolumeData(vol.bytes.data(), vol.Size(), {1, 1, 1});
  ASSERT_TRUE(canvas->HasVolume());
  EXPECT_THROW(canvas->SetVolumeSlices(vol.Size(), {1, 1, 1},
                                       [](size_t z, unsigned char*) {
                                         if (z == 3) throw std::runtime_error("mapping failed");
                                       }),
               std::runtime_error);
  EXPECT_FALSE(canvas->HasVolume());
}

// Pixels that differ between two pictures of the same size.
size_t DifferingPixels(const wxImage& a, const wxImage& b) {
  size_t n = 0;
  for (size_t i = 0, end = size_t(a.GetWidth()) * a.GetHeight(); i < end; ++i)
    n += std::memcmp(a.GetData() + 3 * i, b.GetData() + 3 * i, 3) != 0;
  return n;
}

// Where the slices stick out of a volume with transparent faces they can only sample those faces,
// and are left out; the picture must not change by it, pixel for pixel, also with a faint texel
// (below the alpha test) in a face.
TEST_F(VolumeView, LeavingOutTheSlicesBeyondTheVolumeChangesNoPixel) {
  const size_t nx = 40, ny = 24, nz = 12;
  const qub::Vector3d<size_t> size(nx + 2, ny + 2, nz + 2);
  std::vector<unsigned char> cut(4 * size.x * size.y * size.z, 0);
  for (size_t z = 1; z <= nz; ++z)
    for (size_t y = 1; y <= ny; ++y)
      for (size_t x = 1; x <= nx; ++x) {
        if (x + 1 >= nx && y + 1 >= ny && z + 1 >= nz) continue;  // nothing next to the faint texel
        unsigned char* t = &cut[4 * ((z * size.y + y) * size.x + x)];
        t[0] = (unsigned char)(6 * x);
        t[1] = (unsigned char)(10 * y);
        t[2] = 200;
        t[3] = (unsigned char)(x < 30 ? 255 : 140);  // partly transparent towards +x
      }
  std::vector<unsigned char> whole = cut;
  whole[whole.size() - 1] = 1;  // alpha of the last corner texel
  const auto aspect = pld::vol3D_VolumeAspect({nx, ny, nz}, {1.f, 1.f, 0.5f});
  const float oblique[3] = {0.5f, -0.5f, 0.70710678f}, up[3] = {0, 0.81649658f, 0.57735027f};
  struct View {
    const char* name;
    bool rotated;
    double clip;
    float intensity, threshold;
  } views[] = {{"default", false, 1, 0.5f, 0.5f},
               {"rotated", true, 1, 0.5f, 0.5f},
               {"rotated, clipped", true, 0.2, 0.5f, 0.5f},
               {"faint", false, 1, 0.75f, 0.125f}};
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    canvas->ResetView();
    if (v.rotated) canvas->View().SetViewDirection(-4, oblique, up);
    canvas->View().clipPlane[3] = v.clip;
    canvas->View().intensity = v.intensity;
    canvas->View().threshold = v.threshold;
    for (const auto* volume : {&cut, &whole}) {
      canvas->SetVolumeData(volume->data(), size, aspect);
      const wxImage a = canvas->Snapshot();
      pld::vol3D_SetSliceCulling(false);
      const wxImage b = canvas->Snapshot();
      pld::vol3D_SetSliceCulling(true);
      ASSERT_GT(CountLit(a), 2000u);
      EXPECT_EQ(DifferingPixels(a, b), 0u) << (volume == &cut ? "transparent faces" : "a faint texel in a face");
    }
  }
}

// A gray volume may be held as gray level and opacity only, uploaded in slabs: it must draw the
// same pixels as the RGBA volume, bit for bit, over views that sample it in different ways.
TEST_F(VolumeView, GrayVolumeHeldAsGrayAndOpacityDrawsTheSamePixels) {
  const size_t nx = 40, ny = 32, nz = 24;
  const qub::Vector3d<size_t> size(nx + 2, ny + 2, nz + 2);
  const size_t texels = size.x * size.y * size.z;
  std::vector<unsigned char> rgba(4 * texels, 0), la(2 * texels, 0);
  std::mt19937 rng(11);
  for (size_t z = 1; z <= nz; ++z)
    for (size_t y = 1; y <= ny; ++y)
      for (size_t x = 1; x <= nx; ++x) {
        const size_t i = (z * size.y + y) * size.x + x;
        const auto gray = (unsigned char)((7 * x + 5 * y + 3 * z + rng() % 40) % 256);
        const auto alpha = (unsigned char)(255.0 * std::sin(gray / 255.0 * M_PI * 0.5));
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = la[2 * i] = gray;
        rgba[4 * i + 3] = la[2 * i + 1] = alpha;
      }
  const auto aspect = pld::vol3D_VolumeAspect({nx, ny, nz}, {1.f, 1.f, 0.5f});
  pld::vol3D_ViewState& view = canvas->View();
  const std::pair<const char*, std::function<void()>> views[] = {
      {"default", [] {}},
      {"rotated, clipped",
       [&] {
         const float dir[3] = {0.5f, -0.5f, 0.70710678f}, up[3] = {0, 0.81649658f, 0.57735027f};
         view.SetViewDirection(-4, dir, up);
         view.clipPlane[3] = 0.2;
       }},
      {"faint, many slices",
       [&] {
         view.intensity = 0.8f;
         view.threshold = 0.1f;
         view.numSlices = 230;
       }},
  };
  for (const auto& [name, set] : views) {
    SCOPED_TRACE(name);
    canvas->ResetView();
    set();
    canvas->SetVolumeData(rgba.data(), size, aspect);
    ASSERT_EQ(canvas->GetTexelLayout(), pld::vol3D_TexelLayout::RGBA);
    const wxImage colour = canvas->Snapshot();
    ASSERT_TRUE(canvas->BeginVolume(size, aspect, pld::vol3D_TexelLayout::LuminanceAlpha));
    const size_t slab = 10, slice = 2 * size.x * size.y;
    for (size_t z = 0; z < size.z; z += slab) canvas->UploadSlab(z, std::min(slab, size.z - z), &la[z * slice]);
    EXPECT_FALSE(canvas->HasVolume());  // until the last slab is in
    ASSERT_TRUE(canvas->EndVolume());
    ASSERT_EQ(canvas->GetTexelLayout(), pld::vol3D_TexelLayout::LuminanceAlpha);
    const wxImage gray = canvas->Snapshot();
    ASSERT_GT(CountLit(colour), 2000u);
    EXPECT_EQ(DifferingPixels(colour, gray), 0u);
  }
}

// Quads that can only sample texels below the alpha test are left out of the slice stack; the
// picture must stay the same, bit for bit, over views that cut the stack in different ways.
TEST_F(VolumeView, LeavingOutInvisibleQuadsChangesNoPixel) {
  const size_t nx = 48, ny = 40, nz = 20;
  const qub::Vector3d<size_t> size(nx + 2, ny + 2, nz + 2);
  std::vector<unsigned char> bytes(4 * size.x * size.y * size.z, 0);
  // Two soft blobs, one at the faint end, over a dim haze below the alpha test in half of the
  // volume; the texel ramps cross every threshold used below.
  const float blobs[2][4] = {{12, 10, 6, 7}, {34, 28, 14, 5}};
  for (size_t z = 1; z <= nz; ++z)
    for (size_t y = 1; y <= ny; ++y)
      for (size_t x = 1; x <= nx; ++x) {
        float a = z < 10 ? 20.f + float(x + y) : 0.f;
        for (int b = 0; b < 2; ++b) {
          const float dx = float(x) - blobs[b][0], dy = float(y) - blobs[b][1], dz = float(z) - blobs[b][2];
          const float r = blobs[b][3];
          a = std::max(a, (b ? 200.f : 255.f) * std::exp(-(dx * dx + dy * dy + dz * dz) / (r * r)));
        }
        unsigned char* t = &bytes[4 * ((z * size.y + y) * size.x + x)];
        t[0] = (unsigned char)(5 * x);
        t[1] = (unsigned char)(6 * y);
        t[2] = (unsigned char)(12 * z);
        t[3] = (unsigned char)std::min(255.f, a);
      }
  canvas->SetVolumeData(bytes.data(), size, pld::vol3D_VolumeAspect({nx, ny, nz}, {1.f, 1.f, 0.5f}));
  ASSERT_TRUE(canvas->HasVolume());
  const float oblique[3] = {0.5f, -0.5f, 0.70710678f}, up[3] = {0, 0.81649658f, 0.57735027f};
  const float side[3] = {1, 0, 0}, top[3] = {0, 1, 0};
  struct View {
    const char* name;
    const float* dir;
    float eye;
    double clip;
    float intensity, threshold;
    int slices;
  } views[] = {{"default", nullptr, -5, 1, 0.5f, 0.5f, 100},           {"rotated", oblique, -5, 1, 0.5f, 0.5f, 100},
               {"rotated, clipped", oblique, -4, 0.2, 0.5f, 0.5f, 60}, {"side, near", side, -2.2f, 1, 0.5f, 0.5f, 100},
               {"faint", nullptr, -5, 1, 0.75f, 0.125f, 100},          {"strict", oblique, -3, 1, 1.f, 0.8f, 140}};
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    canvas->ResetView();
    if (v.dir) canvas->View().SetViewDirection(v.eye, v.dir, v.dir == side ? top : up);
    canvas->View().eyeZ = v.eye;
    canvas->View().clipPlane[3] = v.clip;
    canvas->View().intensity = v.intensity;
    canvas->View().threshold = v.threshold;
    canvas->View().numSlices = v.slices;
    wxImage pictures[2];
    GLuint64 shaded[2] = {0, 0};
    for (int culling = 0; culling < 2; ++culling) {
      pld::vol3D_SetSliceCulling(culling == 1);
      canvas->Snapshot();  // makes the context current
      GLuint query = 0;
      if (GLEW_ARB_pipeline_statistics_query) {
        glGenQueries(1, &query);
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
      }
      pictures[culling] = canvas->Snapshot();
      if (query) {
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &shaded[culling]);
        glDeleteQueries(1, &query);
      }
    }
    pld::vol3D_SetSliceCulling(true);
    const wxImage& all = pictures[0];
    ASSERT_GT(CountLit(all), 1000u);
    EXPECT_EQ(std::memcmp(all.GetData(), pictures[1].GetData(), size_t(all.GetWidth()) * all.GetHeight() * 3), 0);
    if (shaded[0] > 0) {
      EXPECT_LT(shaded[1], shaded[0]) << "no fragment spared";
    }
  }
}

// The clipping plane pushed with the right button in plane mode, as a user does: the picture stays
// that of the whole slice stack (nothing left out), whether the plane cuts into the volume or lies
// beyond it, and pulling it back uncovers what it had cut away.
TEST_F(VolumeView, PushedClippingPlaneShowsWhatTheWholeStackShows) {
  const size_t nx = 56, ny = 48, nz = 20;
  const qub::Vector3d<size_t> size(nx + 2, ny + 2, nz + 2);
  std::vector<unsigned char> bytes(4 * size.x * size.y * size.z, 0);  // transparent border
  for (size_t z = 1; z <= nz; ++z)
    for (size_t y = 1; y <= ny; ++y)
      for (size_t x = 1; x <= nx; ++x) {
        // Gray waves; opacity from brightness, as the viewer hands volumes over.
        const double l = 127 + 120 * std::sin(double(x) * 0.35) * std::cos(double(y) * 0.3 + double(z) * 0.5);
        unsigned char* t = &bytes[4 * ((z * size.y + y) * size.x + x)];
        t[0] = t[1] = t[2] = (unsigned char)l;
        t[3] = (unsigned char)(255 * std::sin(l / 255 * M_PI / 2));
      }
  const pld::vol3D_ViewState& v = canvas->View();
  frame->SetClientSize(300, 300);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return v.viewportWidth == 300 && v.viewportHeight == 300; }));
  canvas->SetVolumeData(bytes.data(), size, pld::vol3D_VolumeAspect({nx, ny, nz}, {1.f, 1.f, 0.5f}));
  ASSERT_TRUE(canvas->HasVolume());

  wxUIActionSimulator sim;
  auto moveTo = [&](int x, int y) { return MoveTo(sim, x, y); };
  ASSERT_TRUE(moveTo(150, 200));
  sim.MouseClick();
  ASSERT_TRUE(pldtest::PumpUntil([&] { return wxWindow::FindFocus() == canvas && !v.leftDragging; }));
  sim.Char(' ');
  ASSERT_TRUE(pldtest::PumpUntil([&] { return v.planeMode; }));
  // Drags the right button by dy pixels and waits for the clip distance to follow.
  int y = 200;
  auto drag = [&](int dy) {
    const double expected = v.clipPlane[3] - dy * 0.01;
    sim.MouseDown(wxMOUSE_BTN_RIGHT);
    if (!pldtest::PumpUntil([&] { return v.rightDragging; }) || !moveTo(150, y + dy)) return false;
    y += dy;
    const bool moved = pldtest::PumpUntil([&] { return std::abs(v.clipPlane[3] - expected) < 1e-5; });
    sim.MouseUp(wxMOUSE_BTN_RIGHT);
    return pldtest::PumpUntil([&] { return !v.rightDragging; }) && moved;
  };
  // The picture as drawn, and whether it is the one of the whole stack.
  auto picture = [&](const char* when) {
    SCOPED_TRACE(when);
    const wxImage drawn = canvas->Snapshot();
    pld::vol3D_SetSliceCulling(false);
    const wxImage whole = canvas->Snapshot();
    pld::vol3D_SetSliceCulling(true);
    EXPECT_EQ(DifferingPixels(drawn, whole), 0u);
    return drawn;
  };

  const wxImage start = picture("default plane");
  ASSERT_GT(CountLit(start), 10000u);
  ASSERT_TRUE(drag(-60));  // up: the plane moves out, beyond the volume
  picture("plane beyond the volume");
  ASSERT_TRUE(drag(120));  // down: the plane cuts into the volume
  const wxImage cut = picture("plane in the volume");
  ASSERT_TRUE(drag(-60));  // up again: what was cut away comes back
  const wxImage back = picture("plane back");
  EXPECT_GT(CountLit(back), CountLit(cut) + 2000);
  EXPECT_LT(DifferingPixels(back, start), DifferingPixels(cut, start) / 4);
  EXPECT_NEAR(v.clipPlane[3], 1.0, 1e-5);
}

// Meshes of a block volume, one per label.
std::vector<pld::vol3D_IsosurfaceMesh> BlockMeshes(int count, pld::vol3D_IsosurfaceBuilder& b) {
  const size_t n = 8;
  std::vector<unsigned short> labels(n * n * 2 * n, 0);
  pld::vol3D_IsosurfaceBuilder::LabelIndex index;
  for (int l = 0; l < count; ++l) {
    index[(unsigned short)(l + 1)] = size_t(l);
    for (size_t z = 1; z < 3; ++z)
      for (size_t y = 1; y < 4; ++y) labels[(z * n + y) * n + 1 + size_t(l)] = (unsigned short)(l + 1);
  }
  b.Build(labels.data(), index, n, n, 2 * n, 0.1f, 0.1f, 0.1f);
  return b.GetMeshes();
}

TEST_F(VolumeView, MeshHandOverReplacesAllBuffers) {
  pld::vol3D_IsosurfaceBuilder five, three;
  canvas->SetIsosurfaces(BlockMeshes(5, five), {0.1f, 0.2f, 0.3f});
  ASSERT_EQ(canvas->GetMeshBuffers().size(), 5u);
  std::set<uint32_t> oldNames;
  for (const auto& r : canvas->GetMeshBuffers()) {
    EXPECT_GT(r.triangleCount, 0u);
    EXPECT_TRUE(r.hasNormals);
    oldNames.insert({r.vertexBuffer, r.indexBuffer, r.normalBuffer});
  }
  EXPECT_EQ(oldNames.size(), 15u);
  EXPECT_EQ(canvas->GetMeshBuffers()[4].label, 5u);
  canvas->SetIsosurfaces(BlockMeshes(3, three), {0, 0, 0});
  ASSERT_EQ(canvas->GetMeshBuffers().size(), 3u);
  for (const auto& r : canvas->GetMeshBuffers())
    for (uint32_t name : {r.vertexBuffer, r.indexBuffer, r.normalBuffer}) EXPECT_EQ(oldNames.count(name), 0u);
  canvas->Snapshot();  // makes the canvas's context current
  for (uint32_t name : oldNames) EXPECT_FALSE(glIsBuffer(name)) << name;
  for (const auto& r : canvas->GetMeshBuffers()) EXPECT_TRUE(glIsBuffer(r.indexBuffer));
  EXPECT_EQ(canvas->GetMeshTranslation().x, 0.f);

  canvas->SetIsosurfaces({}, {0, 0, 0});
  EXPECT_TRUE(canvas->GetMeshBuffers().empty());
  std::vector<pld::vol3D_IsosurfaceMesh> empty(1);
  empty[0].label = 4;
  canvas->SetIsosurfaces(empty, {0, 0, 0});
  ASSERT_EQ(canvas->GetMeshBuffers().size(), 1u);
  EXPECT_EQ(canvas->GetMeshBuffers()[0].triangleCount, 0u);
  EXPECT_FALSE(canvas->GetMeshBuffers()[0].hasNormals);
}

// The mesh of label l takes colour l modulo the table size; the show flag hides without a rebuild.
TEST_F(VolumeView, MeshColoursAndShowFlag) {
  const RgbaVolume clear(8, [](size_t, size_t, size_t, unsigned char*) {});  // transparent volume
  canvas->SetVolumeData(clear.bytes.data(), clear.Size(), {1, 1, 1});
  ASSERT_TRUE(canvas->HasVolume());
  HideDecorations();
  const size_t n = 6;
  std::vector<unsigned short> labels(n * n * n, 0);
  for (size_t z = 1; z < 5; ++z)
    for (size_t y = 1; y < 5; ++y)
      for (size_t x = 1; x < 5; ++x) labels[(z * n + y) * n + x] = 15;
  pld::vol3D_IsosurfaceBuilder b;
  b.Build(labels.data(), {{15, 0}}, n, n, n, 0.2f, 0.2f, 0.2f);
  canvas->SetIsosurfaces(b.GetMeshes(), {-0.5f, -0.5f, -0.5f});
  std::vector<RGB> colours(14, RGB(0, 0, 255));
  colours[1] = RGB(255, 0, 0);
  canvas->SetIsosurfaceColours(true, colours);
  wxImage img = canvas->Snapshot();
  const int cx = img.GetWidth() / 2, cy = img.GetHeight() / 2;
  // Lit red, with a white highlight on top: red clearly above the others.
  EXPECT_GT(img.GetRed(cx, cy), img.GetBlue(cx, cy) + 60);
  EXPECT_EQ(img.GetBlue(cx, cy), img.GetGreen(cx, cy));
  canvas->SetIsosurfaceColours(false, colours);
  EXPECT_EQ(CountLit(canvas->Snapshot()), 0u);
  canvas->SetIsosurfaceColours(true, colours);
  EXPECT_GT(CountLit(canvas->Snapshot()), 0u);
  canvas->SetIsosurfaceColours(true, {});  // no colours: drawn, not a division by zero
  EXPECT_GT(CountLit(canvas->Snapshot()), 0u);
}

// Label surfaces cover the volume drawn from the same frame: an asymmetric object in an
// anisotropic frame, drawn once as volume and once as surface, gives the same silhouette.
TEST_F(VolumeView, SurfaceAndVolumeOfOneObjectOverlap) {
  const size_t nx = 40, ny = 24, nz = 12;
  const qub::Vector3d<float> res(1.f, 1.f, 0.5f);
  std::vector<unsigned short> labels(nx * ny * nz, 0);
  auto inObject = [](size_t x, size_t y, size_t z) {
    return z >= 2 && z < 9 && ((x >= 4 && x < 34 && y >= 3 && y < 9) || (x >= 4 && x < 12 && y >= 3 && y < 20));
  };
  const size_t X = nx + 2, Y = ny + 2, Z = nz + 2;
  std::vector<unsigned char> solid(X * Y * Z * 4, 0), clear(X * Y * Z * 4, 0);
  for (size_t z = 0; z < nz; ++z)
    for (size_t y = 0; y < ny; ++y)
      for (size_t x = 0; x < nx; ++x)
        if (inObject(x, y, z)) {
          labels[(z * ny + y) * nx + x] = 1;
          // Rows stored bottom-up, as the slice viewer hands them over.
          unsigned char* t = &solid[4 * (((z + 1) * Y + (ny - y)) * X + (x + 1))];
          t[0] = t[1] = t[2] = t[3] = 255;
        }
  const auto aspect = pld::vol3D_VolumeAspect({nx, ny, nz}, res);
  const auto place = pld::vol3D_PlaceSurfaces({nx, ny, nz}, res);
  pld::vol3D_IsosurfaceBuilder b;
  b.Build(labels.data(), {{1, 0}}, nx, ny, nz, place.voxel[0], place.voxel[1], place.voxel[2]);
  canvas->SetIsosurfaces(b.GetMeshes(), place.translation);
  canvas->SetIsosurfaceColours(true, {RGB(255, 255, 255)});
  HideDecorations();
  frame->SetClientSize(300, 300);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return canvas->GetClientSize() == wxSize(300, 300); }) &&
              pldtest::PumpUntilIdle());
  canvas->SetupProjection();
  // Oblique, so that depth and rows both show; unit and orthogonal, as the view expects.
  const float dir[3] = {0.3f, -0.4f, std::sqrt(0.75f)}, up[3] = {0, 0.9087f, 0.4174f};
  canvas->View().SetViewDirection(-4, dir, up);

  canvas->SetVolumeData(solid.data(), {X, Y, Z}, aspect);
  canvas->SetIsosurfaceColours(false, {RGB(255, 255, 255)});
  const wxImage volume = canvas->Snapshot();
  canvas->SetVolumeData(clear.data(), {X, Y, Z}, aspect);
  canvas->SetIsosurfaceColours(true, {RGB(255, 255, 255)});
  const wxImage surface = canvas->Snapshot();
  size_t both = 0, either = 0;
  const unsigned char* a = volume.GetData();
  const unsigned char* s = surface.GetData();
  for (size_t i = 0, n = size_t(volume.GetWidth()) * volume.GetHeight(); i < n; ++i, a += 3, s += 3) {
    const bool inA = (a[0] | a[1] | a[2]) > 8, inS = (s[0] | s[1] | s[2]) > 8;
    both += inA && inS;
    either += inA || inS;
  }
  ASSERT_GT(either, 500u);
  EXPECT_GT(double(both) / double(either), 0.9) << both << " of " << either;
}

// Uploads go to the view's own context even when another view's context is current.
TEST_F(VolumeView, UploadsUseTheViewsOwnContext) {
  vol3D_VolVisFrame* other = Open();
  ASSERT_NE(other, nullptr);
  other->GetCanvas()->Snapshot();  // the other context is current now
  const RgbaVolume vol = WhiteCorner();
  canvas->SetVolumeData(vol.bytes.data(), vol.Size(), pld::vol3D_VolumeAspect({64, 64, 64}, {1, 1, 1}));
  pld::vol3D_IsosurfaceBuilder b;
  other->GetCanvas()->Snapshot();
  canvas->SetIsosurfaces(BlockMeshes(2, b), {0, 0, 0});
  HideDecorations();
  EXPECT_GT(CountLit(canvas->Snapshot()), 200u);
  for (const auto& r : canvas->GetMeshBuffers()) EXPECT_TRUE(glIsBuffer(r.vertexBuffer));
  other->GetCanvas()->Snapshot();
  for (const auto& r : canvas->GetMeshBuffers()) EXPECT_FALSE(glIsBuffer(r.vertexBuffer));
  vol3D_VolVisFrame::Release(other);  // deletes its GL objects in its own context
  EXPECT_GT(CountLit(canvas->Snapshot()), 200u);
}

// Real keys and pointer on a 400 x 400 view. A drag from the centre 100 pixels to the right
// turns the model by 54.52 degrees about the screen's y axis: the trackball points (0, 0, 1) and
// (0.57735, 0, 0.8165) are |v - l| x 90 degrees apart, about l x v.
TEST_F(VolumeView, KeysAndMouseChangeTheView) {
  const pld::vol3D_ViewState& v = canvas->View();
  frame->SetClientSize(400, 400);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return v.viewportWidth == 400 && v.viewportHeight == 400; }));
  wxUIActionSimulator sim;
  auto moveTo = [&](int x, int y) { return MoveTo(sim, x, y); };
  // Away from the centre, so that the press of the drag below is not taken for a double click.
  ASSERT_TRUE(moveTo(60, 340));
  sim.MouseClick();  // a click without motion turns nothing
  ASSERT_TRUE(pldtest::PumpUntil([&] { return wxWindow::FindFocus() == canvas && !v.leftDragging; }));
  EXPECT_EQ(v.modelAngle, 0.f);
  EXPECT_EQ(v.pendingRotation, 0);

  sim.Char('-');
  EXPECT_TRUE(pldtest::PumpUntil([&] { return v.numSlices == 90; }));
  sim.Char(WXK_UP);
  EXPECT_TRUE(pldtest::PumpUntil([&] { return v.intensity == 0.5f + 1.f / 32; }));
  const float threshold = v.threshold;
  sim.Char(WXK_LEFT);
  EXPECT_TRUE(pldtest::PumpUntil([&] { return v.threshold == std::max(0.f, threshold - 1.f / 32); }));
  sim.Char(' ');
  EXPECT_TRUE(pldtest::PumpUntil([&] { return v.planeMode; }));
  sim.Char(' ');
  EXPECT_TRUE(pldtest::PumpUntil([&] { return !v.planeMode; }));

  ASSERT_TRUE(moveTo(200, 200));
  sim.MouseDown();
  ASSERT_TRUE(pldtest::PumpUntil([&] { return v.leftDragging; }));
  EXPECT_EQ(v.pendingRotation, 1);
  ASSERT_TRUE(moveTo(300, 200));
  ASSERT_TRUE(pldtest::PumpUntil([&] { return v.modelAngle != 0.f; }));
  EXPECT_NEAR(v.modelAngle, 54.52f, 0.01f);
  EXPECT_NEAR(v.modelAxis[0], 0.f, 1e-6f);
  EXPECT_NEAR(v.modelAxis[1], 0.57735f, 1e-5f);
  EXPECT_NEAR(v.modelAxis[2], 0.f, 1e-6f);
  EXPECT_EQ(v.planeAngle, 0.f);
  sim.MouseUp();
  ASSERT_TRUE(pldtest::PumpUntil([&] { return !v.leftDragging; }));
  EXPECT_EQ(v.modelAngle, 0.f);
  EXPECT_EQ(v.pendingRotation, 0);

  // A right drag 100 pixels down brings the model 1 nearer; in plane mode it lowers the plane.
  ASSERT_TRUE(moveTo(200, 100));
  sim.MouseDown(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return v.rightDragging; }));
  ASSERT_TRUE(moveTo(200, 200));
  EXPECT_TRUE(pldtest::PumpUntil([&] { return v.eyeZ == -4.f; })) << v.eyeZ;
  sim.MouseUp(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return !v.rightDragging; }));
  sim.Char(' ');
  ASSERT_TRUE(pldtest::PumpUntil([&] { return v.planeMode; }));
  const double clip = v.clipPlane[3];
  sim.MouseDown(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return v.rightDragging; }));
  ASSERT_TRUE(moveTo(200, 300));
  EXPECT_TRUE(pldtest::PumpUntil([&] { return std::abs(v.clipPlane[3] - (clip - 1)) < 1e-5; })) << v.clipPlane[3];
  EXPECT_EQ(v.eyeZ, -4.f);
  sim.MouseUp(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return !v.rightDragging; }));

  sim.Char(WXK_ESCAPE);  // hides, does not destroy
  EXPECT_TRUE(pldtest::PumpUntil([&] { return !frame->IsShown(); }));
  EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
}

// Leaving the window ends a drag.
TEST_F(VolumeView, LeavingTheWindowEndsADrag) {
  const pld::vol3D_ViewState& v = canvas->View();
  wxUIActionSimulator sim;
  const wxPoint inside = canvas->ClientToScreen(wxPoint(v.viewportWidth / 2, v.viewportHeight / 2));
  sim.MouseMove(inside);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return wxGetMousePosition() == inside; }));
  sim.MouseDown();
  ASSERT_TRUE(pldtest::PumpUntil([&] { return v.leftDragging; }));
  const wxPoint outside = canvas->GetScreenRect().GetBottomRight() + wxPoint(40, 40);
  sim.MouseMove(outside);
  EXPECT_TRUE(pldtest::PumpUntil([&] { return !v.leftDragging; }));
  EXPECT_EQ(v.pendingRotation, 0);
  EXPECT_EQ(v.modelAngle, 0.f);
  sim.MouseUp();
  pldtest::PumpUntil([&] { return !wxGetMouseState().LeftIsDown(); });
}

TEST_F(VolumeView, MenuCommandsAndClosing) {
  SendMenu(frame, pld::ID_VOLVIS_YPLUS);
  const float* m = canvas->View().modelMatrix;
  // Row 2 of the model matrix is minus the view direction (0, 1, 0).
  EXPECT_FLOAT_EQ(m[6], -1.f);
  EXPECT_FLOAT_EQ(m[5], 0.f);
  EXPECT_EQ(canvas->View().eyeZ, -5.f);
  canvas->View().background[2] = 0.3f;
  SendMenu(frame, pld::ID_VOLVIS_WHITE_BACKGROUND, 1);
  EXPECT_EQ(canvas->View().background[2], 1.f);
  SendMenu(frame, pld::ID_VOLVIS_WHITE_BACKGROUND, 0);
  EXPECT_EQ(canvas->View().background[0], 0.f);
  frame->GetMenuBar()->Check(pld::ID_VOLVIS_HIDE_BOX, true);
  SendMenu(frame, pld::ID_VOLVIS_HIDE_BOX, 1);
  SendMenu(frame, pld::ID_VOLVIS_HIDE_PLANE, 1);
  EXPECT_FALSE(canvas->View().showBox);
  EXPECT_FALSE(canvas->View().showPlane);
  canvas->ResetView();  // the owner does this on every opening; the check mark stays
  EXPECT_TRUE(canvas->View().showBox);
  EXPECT_TRUE(frame->GetMenuBar()->IsChecked(pld::ID_VOLVIS_HIDE_BOX));

  SendMenu(frame, pld::ID_VOLVIS_HELP);
  wxDialog* help = frame->GetHelpDialog();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->IsShown());
  EXPECT_EQ(help->GetTitle(), "Volume Visualization Help");
  EXPECT_TRUE(pldtest::FitsSmallScreen(help));
  SendMenu(frame, pld::ID_VOLVIS_HELP);
  EXPECT_EQ(frame->GetHelpDialog(), help);

  EXPECT_FALSE(frame->Close(false));  // the user's close only hides, and takes the help along
  EXPECT_FALSE(frame->IsShown());
  EXPECT_EQ(frame->GetHelpDialog(), nullptr);
  SendMenu(frame, pld::ID_VOLVIS_HELP);
  EXPECT_NE(frame->GetHelpDialog(), nullptr);
}

// The menu carries only the accelerator of its Help item: no item may bring one of its own from
// the toolkit's stock items, and F1, which such an item would take, leaves the view alone.
TEST_F(VolumeView, OnlyHelpHasAnAcceleratorAndF1DoesNothing) {
  bool readable = false;
  for (const auto& s : pldtest::StrayAccelerators(frame->GetMenuBar(), readable))
    ADD_FAILURE() << s.path << " carries \"" << s.carried << "\" where its label gives \"" << s.expected << "\"";
  EXPECT_TRUE(readable) << "the menus' accelerators could not be read";

  const pld::vol3D_ViewState& v = canvas->View();
  wxUIActionSimulator sim;
  ASSERT_TRUE(MoveTo(sim, v.viewportWidth / 3, v.viewportHeight / 3));
  sim.MouseClick();
  ASSERT_TRUE(pldtest::PumpUntil([&] { return wxWindow::FindFocus() == canvas && !v.leftDragging; }));
  const pld::vol3D_ViewState before = v;
  sim.Char(WXK_F1);
  // Ctrl-H after it: once its help shows, F1 has had its turn.
  sim.Char('h', wxMOD_CONTROL);
  ASSERT_TRUE(pldtest::PumpUntil([&] { return frame->GetHelpDialog() && frame->GetHelpDialog()->IsShown(); }));
  EXPECT_EQ(std::memcmp(v.modelMatrix, before.modelMatrix, sizeof before.modelMatrix), 0) << "the model turned";
  EXPECT_EQ(v.eyeZ, before.eyeZ);
}

TEST_F(VolumeView, SavedViewLoadsBackWithoutTouchingTheSliceSettings) {
  const float dir[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  canvas->View().SetViewDirection(-3.5f, dir, up);
  canvas->View().clipPlane[3] = 0.25;
  const pld::test::TempDir folder;
  const std::string path = folder.file("saved.pldview");
  ASSERT_TRUE(canvas->SaveView(wxString(path)));
  canvas->ResetView();
  canvas->View().numSlices = 30;
  ASSERT_TRUE(canvas->LoadView(wxString(path)));
  EXPECT_EQ(canvas->View().eyeZ, -3.5f);
  EXPECT_EQ(canvas->View().clipPlane[3], 0.25);
  EXPECT_EQ(canvas->View().modelMatrix[2], -1.f);  // row 2 is minus the view direction
  EXPECT_EQ(canvas->View().modelMatrix[8], 1.f);   // row 0 is direction x up
  EXPECT_EQ(canvas->View().numSlices, 30);
  std::remove(path.c_str());
}

// The file dialog as a user leaves it with OK: a name typed into it (the toolkit takes a path only
// once it has loaded the folder).
int TypeInto(wxFileDialog* dlg, const std::string& path) {
  const wxString p = wxString::FromUTF8(path);
  dlg->SetPath(p);
  EXPECT_TRUE(pldtest::PumpUntil([&] { return dlg->GetPath() == p; })) << dlg->GetPath();
  return wxID_OK;
}
pldtest::ExpectDialog<wxFileDialog> Typed(const std::string& path) {
  return pldtest::ExpectDialog<wxFileDialog>([path](wxFileDialog* dlg) { return TypeInto(dlg, path); });
}

std::vector<std::string> FilesIn(const std::string& folder, const wxString& pattern = "*") {
  std::vector<std::string> names;
  wxDir dir(wxString::FromUTF8(folder));
  wxString name;
  for (bool more = dir.GetFirst(&name, pattern, wxDIR_FILES | wxDIR_HIDDEN); more; more = dir.GetNext(&name))
    names.push_back(std::string(name.utf8_str()));
  std::sort(names.begin(), names.end());
  return names;
}

// Save view with a name typed without extension writes the name with ".pldview", which the
// Load view dialog's own filter shows; loading it from there brings the view back.
TEST_F(VolumeView, ViewSavedUnderABareNameIsShownAndLoadedByTheLoadDialog) {
  const float dir[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  canvas->View().SetViewDirection(-3.5f, dir, up);
  const pld::test::TempDir folder;
  wxTEST_DIALOG(SendMenu(frame, pld::ID_VOLVIS_SAVE_VIEW), Typed(folder.file("myview")));
  EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"myview.pldview"});

  canvas->ResetView();
  wxTEST_DIALOG(SendMenu(frame, pld::ID_VOLVIS_LOAD_VIEW), pldtest::ExpectDialog<wxFileDialog>([&](wxFileDialog* dlg) {
                  // The first filter is the one the dialog shows.
                  const wxString pattern = dlg->GetWildcard().AfterFirst('|').BeforeFirst('|');
                  EXPECT_EQ(pattern, "*.pldview");
                  EXPECT_EQ(FilesIn(folder.path(), pattern), std::vector<std::string>{"myview.pldview"});
                  return TypeInto(dlg, folder.file("myview.pldview"));
                }));
  EXPECT_EQ(canvas->View().eyeZ, -3.5f);
  EXPECT_EQ(canvas->View().modelMatrix[2], -1.f);
}

// A bare name whose file with the extension exists already: the question the dialog asked only
// for the name as typed is asked for the file written, and No keeps the file. A name typed with
// the extension was asked about by the dialog itself.
TEST_F(VolumeView, SaveUnderABareNameAsksBeforeReplacingTheFileWithTheExtension) {
  const struct {
    const char* what;
    const char* typed;
    bool link;   // myview.pldview is a link to a file not there yet
    int answer;  // to the question, 0 for none asked
    bool replaced;
  } cases[] = {
      {"bare name, No", "myview", false, wxID_NO, false},
      {"bare name, Yes", "myview", false, wxID_YES, true},
      {"typed with the extension", "myview.pldview", false, 0, true},
      {"bare name onto a link, Yes", "myview", true, wxID_YES, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pld::test::TempDir folder;
    const std::string file = folder.file("myview.pldview"), target = folder.file("target");
    if (c.link)
      ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    else
      std::ofstream(file) << "-2 ";
    canvas->ResetView();
    std::string asked;
    auto question = pldtest::ExpectDialog<wxMessageDialog>([&](wxMessageDialog* box) {
      asked = std::string(box->GetMessage().utf8_str());
      return c.answer;
    });
    if (c.answer) {
      wxTEST_DIALOG(SendMenu(frame, pld::ID_VOLVIS_SAVE_VIEW), Typed(folder.file(c.typed)), question);
      EXPECT_NE(asked.find("\"myview.pldview\" already exists"), std::string::npos) << asked;
    } else {
      wxTEST_DIALOG(SendMenu(frame, pld::ID_VOLVIS_SAVE_VIEW), Typed(folder.file(c.typed)));
    }
    std::ifstream in(c.link ? target : file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("-5.0", 0) == 0, c.replaced) << text;
    const std::vector<std::string> files =
        c.link ? std::vector<std::string>{"myview.pldview", "target"} : std::vector<std::string>{"myview.pldview"};
    EXPECT_EQ(FilesIn(folder.path()), files);
    struct stat st;
    EXPECT_EQ(::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode), c.link) << "a link is kept";
  }
}

// Whoever closes first, the frame is deleted once: a forced close schedules it for destruction,
// after which the owner's release leaves it to the toolkit.
TEST_F(VolumeView, ForcedCloseAndOwnerReleaseDeleteOnce) {
  wxWeakRef<vol3D_VolVisFrame> ref(frame);
  frame->Close(true);
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
  vol3D_VolVisFrame::Release(ref);
  pldtest::PumpUntil([&] { return !ref; });
  EXPECT_FALSE(ref);
  frame = nullptr;

  vol3D_VolVisFrame* other = Open();
  ASSERT_NE(other, nullptr);
  wxWeakRef<vol3D_VolVisFrame> ref2(other);
  vol3D_VolVisFrame::Release(ref2);
  EXPECT_FALSE(ref2);
}

}  // namespace
