#include "volume/vol3D_canvas.h"  // first: GLEW before any GL header

#include "busy_recorder.h"
#include "gui_test.h"
#include "mapping/mapping_events.h"
#include "viewer/pld_factories.h"
#include "viewer/pld_frame.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_imagecanvas3d.h"
#include "viewer/volume_handover.h"
#include "volume/vol3D_frame.h"
#include "volume/vol3D_view_state.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/weakref.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace pldtest {
namespace {

using RGB = qub::RGB_generic<unsigned char>;
using Image8 = hyx::Image4d<unsigned char>;
using pld::vol3D_VolVisFrame;

// Values 0 to 3 map to colours whose opacity is known; the others to a colour that differs per
// value and moves with shift, so that a misplaced voxel or a stale mapping shows.
class PaletteMapper : public pld::pld_Mapper<unsigned char> {
 public:
  void Map(const unsigned char* voxels, pld::Buffer2d<RGB>& out) const override {
    const size_t n = size_t(out.width) * size_t(out.height);
    for (size_t i = 0; i < n; ++i) out.pixels[i] = Colour(voxels[i]);
  }
  RGB Colour(unsigned char v) const {
    static const RGB kKnown[4] = {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {255, 0, 0}};
    if (v < 4) return kKnown[v];
    return RGB((unsigned char)(v * 7 + shift), (unsigned char)(v * 13), (unsigned char)(255 - v));
  }
  int shift = 0;
};

// Voxel (x, y, z) of time point t holds 4 + x + 5y + 20z + 64t (wrapping in 8 bits); the first
// four voxels of time point 0 hold 0 to 3.
std::unique_ptr<Image8> MakeImage(const qub::Vector3d<size_t>& n, size_t frames, const qub::Vector3d<float>& res) {
  auto image = std::make_unique<Image8>();
  image->MakeRoom(n, frames);
  image->SetResolution(qub::Resolution(res));
  for (size_t t = 0; t < frames; ++t)
    for (size_t z = 0; z < n.z; ++z)
      for (size_t y = 0; y < n.y; ++y)
        for (size_t x = 0; x < n.x; ++x) {
          const size_t i = image->GetInFrameIndex(x, y, z);
          image->SetVoxel(x, y, z, t, (unsigned char)(t == 0 && i < 4 ? i : 4 + x + 5 * y + 20 * z + 64 * t));
        }
  return image;
}

// The volume the view should hold: one empty texel around, slice rows bottom-up, opacity from
// the luminance.
std::vector<unsigned char> ExpectedVolume(const Image8& image, size_t t, const PaletteMapper& mapper) {
  const qub::Vector3d<size_t> n = image.GetSize();
  const size_t X = n.x + 2, Y = n.y + 2, Z = n.z + 2;
  std::vector<unsigned char> v(4 * X * Y * Z, 0);
  for (size_t z = 0; z < n.z; ++z)
    for (size_t y = 0; y < n.y; ++y)
      for (size_t x = 0; x < n.x; ++x) {
        const RGB c = mapper.Colour(image.GetVoxel(x, y, z, t));
        unsigned char* p = &v[4 * (((z + 1) * Y + (n.y - y)) * X + (x + 1))];
        const double l = 0.587 * c.green + 0.2989 * c.red + 0.1141 * c.blue;
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        p[3] = (unsigned char)(255.0 * std::sin(l / 255.0 * M_PI * 0.5));
      }
  return v;
}

struct Texture {
  int w = 0, h = 0, d = 0;
  std::vector<unsigned char> bytes;
};

// The volume texture as the view holds it (the view must be shown), as RGBA texels: a gray
// volume, held as gray level and opacity, reads as (gray, gray, gray, opacity).
Texture ReadVolume(vol3D_VolVisFrame* view) {
  Texture t;
  view->GetCanvas()->Snapshot();  // makes the view's context current
  glBindTexture(GL_TEXTURE_3D, view->GetCanvas()->GetTextureName());
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &t.w);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &t.h);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &t.d);
  const size_t texels = size_t(t.w) * t.h * t.d;
  t.bytes.assign(4 * texels, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (texels == 0) return t;
  if (view->GetCanvas()->GetTexelLayout() == pld::vol3D_TexelLayout::RGBA) {
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.bytes.data());
    return t;
  }
  std::vector<unsigned char> la(2 * texels);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, la.data());
  for (size_t i = 0; i < texels; ++i) {
    t.bytes[4 * i] = t.bytes[4 * i + 1] = t.bytes[4 * i + 2] = la[2 * i];
    t.bytes[4 * i + 3] = la[2 * i + 1];
  }
  return t;
}

size_t CountVolumeViews() {
  size_t n = 0;
  for (wxWindow* w : wxTopLevelWindows)
    if (dynamic_cast<vol3D_VolVisFrame*>(w) && !wxTheApp->IsScheduledForDestruction(w)) ++n;
  return n;
}

using VolCanvas = pld::pld_ImageBrontelCanvas<unsigned char>;

class QuietLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

class VolumeHandOver : public ::testing::Test {
 protected:
  // The view logs its driver when it starts; the toolkit's own log target would show that in a
  // modal box at exit.
  void SetUp() override { previousLog = wxLog::SetActiveTarget(&log); }
  void TearDown() override {
    DestroyAllTopLevels();
    wxLog::SetActiveTarget(previousLog);
  }
  // A viewer window (plain frame) whose canvas owns image (which may be null).
  void Open(std::unique_ptr<Image8> image) {
    frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(20, 20), wxSize(300, 240));
    img = image.get();
    canvas = new VolCanvas(frame, mapper, image.release(), true, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    frame->Show();
    ASSERT_TRUE(PumpUntilOnScreen(frame));
  }
  vol3D_VolVisFrame* ShowView() {
    canvas->ShowVolVis(wxIconBundle());
    vol3D_VolVisFrame* view = canvas->GetVolVisFrame();
    if (view) {
      EXPECT_TRUE(PumpUntilOnScreen(view) && PumpUntil([view] { return view->IsReady(); }));
    }
    return view;
  }

  // A viewer of a 40 x 30 x 20 stack, on screen at y below the top.
  pld::pld_BrontelFrame* ShowViewer(const wxString& title, int y = 20) {
    pld::pld_BrontelFrame* viewer = pld::pld_CreateImage3dFrame(MakeImage({40, 30, 20}, 1, {1, 1, 1}).release(), true,
                                                                nullptr, wxID_ANY, title, wxPoint(20, y));
    viewer->Show();
    EXPECT_TRUE(PumpUntilOnScreen(viewer));
    return viewer;
  }
  // A real click into w; whether w has the keys then.
  bool ClickInto(wxWindow* w) {
    if (!MovePointer(w->ClientToScreen(wxPoint(3, 3)))) return false;
    sim.MouseClick();
    return PumpUntil([&] { return wxWindow::FindFocus() == w; });
  }

  // Whether w gets the keys within the deadline; if not, where they went.
  static ::testing::AssertionResult KeysReach(wxWindow* w) {
    if (PumpUntil([&] { return wxWindow::FindFocus() == w; })) return ::testing::AssertionSuccess();
    wxWindow* focus = wxWindow::FindFocus();
    return ::testing::AssertionFailure() << "the keys went to " << (focus ? focus->GetName() : wxString("nothing"));
  }

  wxUIActionSimulator sim;
  QuietLog log;
  wxLog* previousLog = nullptr;
  PaletteMapper mapper;
  wxFrame* frame = nullptr;
  VolCanvas* canvas = nullptr;
  Image8* img = nullptr;
};

TEST(VolVisSize, EmptyFitsOrTooBig) {
  using S = pld::pld_VolVisSize;
  const std::uint64_t plenty = std::uint64_t(1) << 50;
  const struct {
    qub::Vector3d<size_t> n;
    std::uint64_t memory;
    S expected;
  } cases[] = {
      {{0, 4, 4}, plenty, S::Empty},
      {{4, 4, 0}, plenty, S::Empty},
      {{1, 1, 1}, plenty, S::Fits},
      {{size_t(INT_MAX), 1, 1}, plenty, S::Fits},                  // the widest RGB row
      {{size_t(INT_MAX) + 1, 1, 1}, plenty, S::TooBig},            // one voxel more than an int counts
      {{65536, 32768, 1}, plenty, S::TooBig},                      // 2^31 voxels
      {{size_t(1) << 40, size_t(1) << 40, 4}, plenty, S::TooBig},  // the count overflows 64 bits
      // 10^3 voxels: 3000 bytes of colours, 2 x 4 x 12^3 bytes of volume and the view's copy.
      {{10, 10, 10}, 3000 + 8 * 1728, S::Fits},
      {{10, 10, 10}, 3000 + 8 * 1728 - 1, S::TooBig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n.x << " x " << c.n.y << " x " << c.n.z << ", " << c.memory);
    EXPECT_EQ(pld::pld_CheckVolVisSize(c.n, c.memory), c.expected);
  }
}

// Size, border, bottom-up rows, colours, opacity and aspect of the handed-over volume.
TEST_F(VolumeHandOver, VolumeIsTheMappedFrameInABorderWithRowsBottomUp) {
  const struct {
    qub::Vector3d<size_t> n;
    qub::Vector3d<float> res;
  } cases[] = {{{1, 1, 1}, {1, 1, 1}}, {{5, 4, 3}, {2.f, 1.f, 0.25f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n.x << " x " << c.n.y << " x " << c.n.z);
    Open(MakeImage(c.n, 1, c.res));
    vol3D_VolVisFrame* view = ShowView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsShown());
    EXPECT_EQ(view->GetTitle(), "Volume visualization");
    ASSERT_TRUE(view->GetCanvas()->HasVolume());
    const Texture t = ReadVolume(view);
    EXPECT_EQ(t.w, int(c.n.x + 2));
    EXPECT_EQ(t.h, int(c.n.y + 2));
    EXPECT_EQ(t.d, int(c.n.z + 2));
    EXPECT_EQ(t.bytes, ExpectedVolume(*img, 0, mapper));
    EXPECT_EQ(view->GetCanvas()->GetTextureScale(), pld::vol3D_VolumeAspect(c.n, c.res));
    if (c.n.x == 1) {
      // Only the centre of the 3 x 3 x 3 volume is set: white, opaque.
      size_t nonZero = 0;
      for (unsigned char b : t.bytes) nonZero += b != 0;
      EXPECT_EQ(nonZero, 4u);
      EXPECT_EQ(t.bytes[4 * 13 + 3], 255);
    } else {
      // Voxels (0..3, 0, 0) carry white, black, grey and red; image row 0 is texel row ny.
      const size_t X = c.n.x + 2, Y = c.n.y + 2, row = 4 * X * (Y + c.n.y);  // slice 1, row ny
      const unsigned char alphas[4] = {255, 0, 180, 115};
      for (size_t x = 0; x < 4; ++x) EXPECT_EQ(t.bytes[row + 4 * (x + 1) + 3], alphas[x]) << x;
    }
    DestroyAllTopLevels();
  }
}

TEST_F(VolumeHandOver, TimeAndFinishedMappingChangesUpdateAShownViewOnly) {
  Open(MakeImage({5, 4, 3}, 2, {1, 1, 1}));
  vol3D_VolVisFrame* view = ShowView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(canvas->ShowNextImage());
  ASSERT_EQ(canvas->GetTime(), 1);
  EXPECT_EQ(ReadVolume(view).bytes, ExpectedVolume(*img, 1, mapper));

  // A preview leaves the volume alone; the finished change hands over the new colours.
  const std::vector<unsigned char> before = ReadVolume(view).bytes;
  mapper.shift = 100;
  pld::pld_MappingEvent preview(false), done(true);
  canvas->MappingChanged(preview);
  EXPECT_EQ(ReadVolume(view).bytes, before);
  canvas->MappingChanged(done);
  EXPECT_EQ(ReadVolume(view).bytes, ExpectedVolume(*img, 1, mapper));

  // Closed by the user, the view only hides and gets nothing; showing it again catches up.
  view->Close();
  ASSERT_FALSE(view->IsShown());
  const PaletteMapper previous = mapper;
  mapper.shift = 50;
  canvas->MappingChanged(done);
  view->Show();
  ASSERT_TRUE(PumpUntilOnScreen(view));
  EXPECT_EQ(ReadVolume(view).bytes, ExpectedVolume(*img, 1, previous));
  view->Hide();
  EXPECT_EQ(ShowView(), view);
  EXPECT_EQ(ReadVolume(view).bytes, ExpectedVolume(*img, 1, mapper));
}

TEST_F(VolumeHandOver, NothingIsHandedOverWithoutVoxels) {
  auto zero = std::make_unique<Image8>();
  zero->MakeRoom(0, 0, 0, 1);
  std::unique_ptr<Image8> images[2] = {nullptr, std::move(zero)};
  for (auto& image : images) {
    SCOPED_TRACE(image ? "zero-sized frame" : "no image");
    Open(std::move(image));
    vol3D_VolVisFrame* view = ShowView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsShown());
    EXPECT_FALSE(view->GetCanvas()->HasVolume());
    DestroyAllTopLevels();
  }
}

// A volume the view cannot hold leaves no view behind, neither an empty window nor a hidden one.
TEST_F(VolumeHandOver, RefusedVolumeLeavesNoViewOpen) {
  Open(MakeImage({2, 2, 2}, 1, {1, 1, 1}));
  vol3D_VolVisFrame* probe = ShowView();
  ASSERT_NE(probe, nullptr);
  probe->GetCanvas()->Snapshot();  // makes the view's context current
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  DestroyAllTopLevels();

  // With its border the volume is one texel wider than the view takes.
  Open(MakeImage({size_t(maxSize) - 1, 1, 1}, 1, {1, 1, 1}));
  canvas->ShowVolVis(wxIconBundle());
  EXPECT_TRUE(PumpUntilIdle());
  EXPECT_EQ(canvas->GetVolVisFrame(), nullptr);
  EXPECT_EQ(CountVolumeViews(), 0u);
  // The next show tries again, and is refused again.
  canvas->ShowVolVis(wxIconBundle());
  EXPECT_TRUE(PumpUntilIdle());
  EXPECT_EQ(CountVolumeViews(), 0u);
}

TEST_F(VolumeHandOver, TooBigForMemoryIsRefusedBeforeTheViewIsTouched) {
  Open(MakeImage({4, 4, 4}, 1, {1, 1, 1}));
  vol3D_VolVisFrame* view = ShowView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->HasVolume());
  bool mapped = false;
  const auto result = pld::pld_HandOverVolume(
      *view, {4, 4, 4}, {1, 1, 1}, [&](size_t, pld::Buffer2d<RGB>&) { mapped = true; }, 100);
  EXPECT_EQ(result, pld::pld_VolVisResult::OutOfMemory);
  EXPECT_FALSE(mapped);
  EXPECT_TRUE(view->HasVolume());
}

// Each hand-over shows the busy message over the view while it maps, and leaves no window behind
// even when the event loop never runs idle (as during playback on a busy machine).
TEST_F(VolumeHandOver, BusyMessageShowsDuringEachHandOverAndLeavesNoWindow) {
  Open(MakeImage({5, 4, 3}, 1, {1, 1, 1}));
  vol3D_VolVisFrame* view = ShowView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(PumpUntilIdle());
  const size_t windows = wxTopLevelWindows.size();
  std::function<bool(wxWindow*)> holdsText = [&](wxWindow* w) {
    if (w->GetLabel() == "Updating 3D data...") return true;
    for (wxWindow* child : w->GetChildren())
      if (holdsText(child)) return true;
    return false;
  };
  auto busyShown = [&] {
    for (wxWindow* w : wxTopLevelWindows)
      if (w->GetParent() == view && w->IsShown() && holdsText(w)) return true;
    return false;
  };
  for (int i = 0; i < 5; ++i) {
    bool shown = false;
    const auto result = pld::pld_HandOverVolume(
        *view, {5, 4, 3}, {1, 1, 1},
        [&](size_t z, pld::Buffer2d<RGB>& colours) {
          shown = shown || busyShown();
          mapper.Map(img->GetImage(0)->GetFirstVoxelAddr() + z * 20, colours);
        },
        std::uint64_t(1) << 30);
    EXPECT_EQ(result, pld::pld_VolVisResult::Done);
    EXPECT_TRUE(shown) << i;
  }
  EXPECT_EQ(wxTopLevelWindows.size(), windows);
  EXPECT_EQ(ReadVolume(view).bytes, ExpectedVolume(*img, 0, mapper));
}

// A gray frame takes gray level and opacity only; a colour, wherever it turns up, makes the view
// take full colour, which the next frame starts in, until a frame is gray again. Every volume
// holds the mapped frame whichever way it is stored.
TEST_F(VolumeHandOver, GrayFramesTakeHalfTheTextureAndAColourAnywhereTakesItAll) {
  using L = pld::vol3D_TexelLayout;
  Open(MakeImage({5, 4, 3}, 1, {1, 1, 1}));
  vol3D_VolVisFrame* view = ShowView();
  ASSERT_NE(view, nullptr);
  const qub::Vector3d<size_t> n(512, 512, 8);  // built in two slabs
  std::vector<unsigned char> values(n.x * n.y * n.z);
  const size_t none = values.size();
  const struct {
    const char* name;
    size_t colourAt;  // voxel index that maps to a colour
    L layout;
  } steps[] = {{"gray after the colours of the first frame", none, L::RGBA},
               {"gray again", none, L::LuminanceAlpha},
               {"colour in the first voxel", 0, L::RGBA},
               {"gray", none, L::RGBA},
               {"gray again", none, L::LuminanceAlpha},
               {"colour in the last voxel", none - 1, L::RGBA}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    for (size_t i = 0; i < values.size(); ++i) values[i] = i == step.colourAt ? 3 : (unsigned char)(i % 3);
    auto image = std::make_unique<Image8>();
    image->MakeRoom(n, 1);
    std::copy(values.begin(), values.end(), image->GetFirstVoxelAddr(0));
    const auto result = pld::pld_HandOverVolume(
        *view, n, {1, 1, 1},
        [&](size_t z, pld::Buffer2d<RGB>& colours) {
          mapper.Map(image->GetFirstVoxelAddr(0) + z * n.x * n.y, colours);
        },
        std::uint64_t(1) << 30);
    ASSERT_EQ(result, pld::pld_VolVisResult::Done);
    EXPECT_EQ(view->GetCanvas()->GetTexelLayout(), step.layout);
    EXPECT_EQ(ReadVolume(view).bytes, ExpectedVolume(*image, 0, mapper));
  }
}

// A small window that paints itself over and over until stopped, calling onPaint each time.
class Repainting {
 public:
  Repainting(wxWindow* parent, std::function<void()> onPaint)
      : window(new wxWindow(parent, wxID_ANY, wxPoint(0, 0), wxSize(40, 40))), paint(std::move(onPaint)) {
    window->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(window);
      ++paints;
      paint();
      if (going) window->Refresh();
    });
    window->Refresh();
  }
  void Stop() { going = false; }
  int paints = 0;

 private:
  wxWindow* window;
  std::function<void()> paint;
  bool going = true;
};

// A frame of n gray slices whose mapping is slowed down, so that a small frame takes as long as a
// large one: counts the slices mapped.
std::function<void(size_t, pld::Buffer2d<RGB>&)> SlowGrayMapping(std::atomic<int>& mapped) {
  return [&mapped](size_t z, pld::Buffer2d<RGB>& colours) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto g = (unsigned char)(10 * z);
    std::fill(colours.pixels, colours.pixels + size_t(colours.width) * colours.height, RGB(g, g, g));
    ++mapped;
  };
}

// A long hand-over shows the busy message over the view and lets the windows paint between its
// slabs, but runs no timer (no command starts in between).
TEST_F(VolumeHandOver, WindowsKeepPaintingUnderTheBusyMessageWhileALargeVolumeIsBuilt) {
  Open(MakeImage({4, 4, 4}, 1, {1, 1, 1}));
  vol3D_VolVisFrame* view = ShowView();
  ASSERT_NE(view, nullptr);
  BusyRecorder busy;
  int paintsWhileBusy = 0, ticksWhileBusy = 0;
  Repainting repainting(frame, [&] { paintsWhileBusy += busy.open > 0; });
  ASSERT_TRUE(PumpUntil([&] { return repainting.paints > 2; }));
  // A running timer's ticks are held back; a one-shot that falls due meanwhile gets its tick after.
  wxTimer timer, once;
  int onceTicks = 0;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ticksWhileBusy += busy.open > 0; });
  once.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ticksWhileBusy += busy.open > 0;
    ++onceTicks;
  });
  timer.Start(5);
  once.StartOnce(20);

  std::atomic<int> mapped{0};
  const auto result =
      pld::pld_HandOverVolume(*view, {1024, 512, 16}, {1, 1, 1}, SlowGrayMapping(mapped), std::uint64_t(1) << 34);
  timer.Stop();
  repainting.Stop();
  EXPECT_EQ(result, pld::pld_VolVisResult::Done);
  EXPECT_EQ(mapped, 16);
  EXPECT_TRUE(view->HasVolume());
  EXPECT_EQ(busy.shown, std::vector<std::string>{"Updating 3D data..."});
  EXPECT_EQ(busy.windows, std::vector<wxWindow*>{view});
  EXPECT_EQ(busy.open, 0);
  EXPECT_GE(paintsWhileBusy, 2);
  EXPECT_EQ(ticksWhileBusy, 0);
  EXPECT_TRUE(PumpUntil([&] { return onceTicks == 1; }));
}

// A hand-over to the view asked for by something that ran while a long one let the windows paint
// does nothing itself; the long one stops mapping at once, leaves the view empty and says that it
// was superseded, so that its caller starts again with what is current.
TEST_F(VolumeHandOver, AHandOverAskedForMeanwhileSupersedesTheLongOne) {
  Open(MakeImage({4, 4, 4}, 1, {1, 1, 1}));
  vol3D_VolVisFrame* view = ShowView();
  ASSERT_NE(view, nullptr);
  std::atomic<int> mapped{0};
  int mappedWhenAsked = -1;
  pld::pld_VolVisResult nested = pld::pld_VolVisResult::Nothing;
  Repainting repainting(frame, [&] {
    if (mapped == 0 || mappedWhenAsked >= 0) return;
    mappedWhenAsked = mapped;
    nested = pld::pld_HandOverVolume(
        *view, {4, 4, 4}, {1, 1, 1}, [](size_t, pld::Buffer2d<RGB>&) {}, 1 << 20);
  });
  const auto result =
      pld::pld_HandOverVolume(*view, {1024, 512, 16}, {1, 1, 1}, SlowGrayMapping(mapped), std::uint64_t(1) << 34);
  repainting.Stop();
  EXPECT_EQ(nested, pld::pld_VolVisResult::Queued);
  EXPECT_EQ(result, pld::pld_VolVisResult::Superseded);
  ASSERT_GT(mappedWhenAsked, 0);
  EXPECT_LT(mappedWhenAsked, 16);
  // Nothing is mapped while the windows paint, and nothing after the request.
  EXPECT_EQ(mapped, mappedWhenAsked);
  EXPECT_FALSE(view->HasVolume());
  // Afterwards a hand-over runs as usual.
  EXPECT_EQ(pld::pld_HandOverVolume(*view, {1024, 512, 16}, {1, 1, 1}, SlowGrayMapping(mapped), std::uint64_t(1) << 34),
            pld::pld_VolVisResult::Done);
}

// Every hand-over disables the windows under a busy message; the focus must come back to the
// viewer, or time keys pressed there stop working after the first one.
TEST_F(VolumeHandOver, TimeKeysKeepSteppingWithTheViewOpen) {
  pld::pld_BrontelFrame* viewer = pld::pld_CreateImage3dFrame(MakeImage({6, 5, 4}, 5, {1, 1, 1}).release(), true,
                                                              nullptr, wxID_ANY, "viewer", wxPoint(20, 20));
  viewer->Show();
  ASSERT_TRUE(PumpUntilOnScreen(viewer));
  pld::pld_BrontelCanvas* c = viewer->GetCanvas();
  c->ShowVolVis(wxIconBundle());
  vol3D_VolVisFrame* view = c->GetVolVisFrame();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntilOnScreen(view) && PumpUntil([view] { return view->IsReady(); }));
  view->Move(900, 100);  // clear of the viewer
  ASSERT_TRUE(PumpUntilIdle());

  ASSERT_TRUE(ClickInto(c->GetDrWin(pld::pld_PROJECTION_XY)));
  for (int t = 1; t <= 3; ++t) {
    sim.Char('=');
    EXPECT_TRUE(PumpUntil([&] { return c->GetTime() == t; })) << "press " << t;
  }
  EXPECT_EQ(c->GetTime(), 3);
  EXPECT_TRUE(view->HasVolume());
  delete viewer;
}

// Escape in the volume view gives the keys back to the slice view that had them, XZ here: also
// without a window manager, where nothing else would, and with one, which activates a window of
// its own choosing.
TEST_F(VolumeHandOver, ClosingTheViewGivesTheKeysBackToTheSliceViewThatHadThem) {
  pld::pld_BrontelFrame* viewer = ShowViewer("viewer");
  pld::pld_BrontelCanvas* c = viewer->GetCanvas();
  wxWindow* xz = c->GetDrWin(pld::pld_PROJECTION_XZ);
  ASSERT_TRUE(ClickInto(xz));

  c->ShowVolVis(wxIconBundle());
  vol3D_VolVisFrame* view = c->GetVolVisFrame();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntilOnScreen(view) && PumpUntil([view] { return view->IsReady(); }));
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == view->GetCanvas(); }));
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] { return !view->IsShown(); }));
  EXPECT_TRUE(KeysReach(xz));
  delete viewer;
}

// Viewer B closed as its close box closes it (destroyed, not only hidden) gives the keys back to
// viewer A, used before it, to its XZ view: without a window manager nothing else would. B lies
// clear of A, so that A does not get the keys for having the pointer over it once B is gone.
TEST_F(VolumeHandOver, ClosingAViewerGivesTheKeysToTheViewerUsedBefore) {
  pld::pld_BrontelFrame* a = ShowViewer("A");
  wxWindow* xz = a->GetCanvas()->GetDrWin(pld::pld_PROJECTION_XZ);
  ASSERT_TRUE(ClickInto(xz));
  pld::pld_BrontelFrame* viewerB = ShowViewer("B", a->GetRect().GetBottom() + 40);
  wxWeakRef<wxWindow> b = viewerB;
  ASSERT_FALSE(a->GetScreenRect().Intersects(b->GetScreenRect()));
  ASSERT_TRUE(ClickInto(viewerB->GetCanvas()->GetDrWin(pld::pld_PROJECTION_XY)));
  b->Close();
  ASSERT_TRUE(PumpUntil([&] { return !b; }));
  EXPECT_TRUE(KeysReach(xz));
  // Keys pressed now reach it, not only the toolkit's idea of the focus: Page Down steps XZ in
  // depth, along y.
  const float y = a->GetCanvas()->GetGeometry().cut.y;
  sim.Char(WXK_PAGEDOWN);
  EXPECT_TRUE(PumpUntil([&] { return a->GetCanvas()->GetGeometry().cut.y != y; })) << "Page Down went elsewhere";
  delete a;
}

// However the view and the viewer go, the view is deleted once (the sanitizer build sees a
// second delete) and the canvas forgets it.
TEST_F(VolumeHandOver, ViewIsDeletedOnceWhoeverClosesFirst) {
  enum Order { UserCloseThenViewer, ForcedCloseThenViewer, ForcedCloseDeletedThenViewer, ViewerOnly };
  for (Order order : {UserCloseThenViewer, ForcedCloseThenViewer, ForcedCloseDeletedThenViewer, ViewerOnly}) {
    SCOPED_TRACE(order);
    Open(MakeImage({4, 4, 4}, 1, {1, 1, 1}));
    wxWeakRef<vol3D_VolVisFrame> view(ShowView());
    ASSERT_TRUE(view);
    switch (order) {
      case UserCloseThenViewer:
        view->Close();
        EXPECT_TRUE(view);
        EXPECT_FALSE(view->IsShown());
        break;
      case ForcedCloseThenViewer:
        view->Close(true);
        EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(view));
        break;
      case ForcedCloseDeletedThenViewer:
        view->Close(true);
        EXPECT_TRUE(PumpUntil([&] { return !view; }));
        EXPECT_EQ(canvas->GetVolVisFrame(), nullptr);
        break;
      case ViewerOnly:
        break;
    }
    delete frame;
    EXPECT_TRUE(PumpUntil([&] { return !view; }));
    EXPECT_EQ(CountVolumeViews(), 0u);
    DestroyAllTopLevels();
  }
}

TEST_F(VolumeHandOver, ForcedCloseIsNotReusedByTheNextShow) {
  Open(MakeImage({4, 4, 4}, 1, {1, 1, 1}));
  vol3D_VolVisFrame* first = ShowView();
  ASSERT_NE(first, nullptr);
  first->Close(true);
  vol3D_VolVisFrame* second = ShowView();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->GetCanvas()->HasVolume());
  EXPECT_TRUE(PumpUntilIdle());
  EXPECT_EQ(canvas->GetVolVisFrame(), second);
  EXPECT_EQ(CountVolumeViews(), 1u);
}

// The View menu's command opens one view over the viewer's image; a second one reuses it with its
// view reset; the icon notification gives it the viewer's icons.
TEST_F(VolumeHandOver, ViewCommandOpensOneViewAndIconsFollow) {
  auto image = MakeImage({6, 5, 4}, 2, {1, 1, 1});
  Image8* data = image.get();
  pld::pld_BrontelFrame* viewer =
      pld::pld_CreateImage3dFrame(image.release(), true, nullptr, wxID_ANY, "viewer", wxPoint(20, 20));
  viewer->Show();
  auto* typed = dynamic_cast<pld::pld_ImageBrontelCanvas<unsigned char>*>(viewer->GetCanvas());
  ASSERT_NE(typed, nullptr);
  ASSERT_TRUE(PumpUntilOnScreen(viewer));

  auto command = [&] {
    wxCommandEvent ev(wxEVT_MENU, pld::pld_BrontelFrame::ID_VOLUME_VIEW);
    ev.SetEventObject(viewer);
    return viewer->ProcessWindowEvent(ev);
  };
  ASSERT_TRUE(command());
  vol3D_VolVisFrame* view = typed->GetVolVisFrame();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsShown());
  EXPECT_EQ(view->GetParent(), nullptr);
  EXPECT_EQ(CountVolumeViews(), 1u);

  // Colours as the viewer's own mapper gives them.
  const qub::Vector3d<size_t> n = data->GetSize();
  pld::Buffer2d<RGB> colours(int(n.x * n.y * n.z), 1);
  typed->GetMapper().Map(data->GetImage(0)->GetFirstVoxelAddr(), colours);
  const Texture t = ReadVolume(view);
  ASSERT_EQ(t.w * t.h * t.d, 8 * 7 * 6);
  for (const qub::Vector3d<size_t> p :
       {qub::Vector3d<size_t>(0, 0, 0), qub::Vector3d<size_t>(5, 1, 3), qub::Vector3d<size_t>(2, 4, 1)}) {
    const RGB c = colours.pixels[data->GetInFrameIndex(p)];
    const unsigned char* texel = &t.bytes[4 * (((p.z + 1) * 7 + (n.y - p.y)) * 8 + (p.x + 1))];
    EXPECT_EQ(RGB(texel[0], texel[1], texel[2]), c) << p.x << "," << p.y << "," << p.z;
  }

  view->GetCanvas()->View().numSlices = 7;
  view->Close();
  ASSERT_TRUE(command());
  EXPECT_EQ(typed->GetVolVisFrame(), view);
  EXPECT_TRUE(view->IsShown());
  EXPECT_EQ(view->GetCanvas()->View().numSlices, pld::vol3D_ViewState().numSlices);
  EXPECT_EQ(CountVolumeViews(), 1u);

  view->SetIcons(wxIconBundle());
  wxUpdateUIEvent notice(pld::pld_BrontelFrame::ID_REFRESH_ICON);
  notice.SetEventObject(viewer);
  viewer->ProcessWindowEvent(notice);
  ASSERT_EQ(viewer->GetIcons().GetIconCount(), 2u);
  EXPECT_EQ(view->GetIcons().GetIconCount(), 2u);

  wxWeakRef<vol3D_VolVisFrame> ref(view);
  delete viewer;
  EXPECT_FALSE(ref);
}

}  // namespace
}  // namespace pldtest
