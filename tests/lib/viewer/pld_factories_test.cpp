#include "viewer/pld_factories.h"

#include "gui_test.h"
#include "mapping/gray_mapping_module.h"
#include "mapping/mapper_factory.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_imagecanvas3d.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; GCC installs no header for them.
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace pldtest {
namespace {

using Image16 = hyx::Image4d<unsigned short>;
using F = pld::pld_BrontelFrame;

// 64 x 48 x 16 voxels of 1 um, two time points: a faint ramp along x with a bright box
// (x 8..39, y 8..31, z 4..11) that the three views through the centre voxel all cut.
// Time point 1 is the same, shifted by 4 voxels along x.
constexpr unsigned short kBackground = 1000, kBox = 40000;

bool InBox(size_t x, size_t y, size_t z, size_t shift) {
  return x >= 8 + shift && x < 40 + shift && y >= 8 && y < 32 && z >= 4 && z < 12;
}

using pld::test::TempDir;

// Written as 16-bit TIFF files and read back, as the program opens them.
std::unique_ptr<Image16> ReadGray16(const TempDir& dir) {
  const qub::Vector3d<float> offset(0, 0, 0);
  const qub::Resolution res(qub::Vector3d<float>(1, 1, 1));
  Image16 made(&offset, &res);
  made.MakeRoom(64, 48, 16, 2);
  for (size_t t = 0; t < 2; ++t)
    for (size_t z = 0; z < 16; ++z)
      for (size_t y = 0; y < 48; ++y)
        for (size_t x = 0; x < 64; ++x)
          made.SetVoxel(x, y, z, t, InBox(x, y, z, 4 * t) ? kBox : static_cast<unsigned short>(kBackground + 10 * x));
  const std::string prefix = dir.file("cells_");
  made.SaveSequence(prefix.c_str(), 2, ".tif", 0, 1);

  wxArrayString names;
  names.Add(prefix + "00.tif");
  names.Add(prefix + "01.tif");
  auto image = std::make_unique<Image16>();
  image->ReadSequence(names);
  return image;
}

// A main frame stand-in that records the frames that are gone.
class ParentFrame : public wxFrame {
 public:
  ParentFrame() : wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200)) {
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { gone.push_back(e.GetClientData()); }, F::ID_FRAME_GONE);
  }
  std::vector<void*> gone;
};

// Under AddressSanitizer whether p is a live heap block; other builds cannot tell.
std::optional<bool> Live(const void* p) {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_ownership(p) != 0;
#else
  (void)p;
  return std::nullopt;
#endif
}
const std::optional<bool> kLive(true), kFreed(false);

// The canvas's own flag, which decides whether it deletes the image.
template <class T>
struct CanvasPeek : pld::pld_ImageBrontelCanvas<T> {
  static bool OwnsImage(const pld::pld_ImageBrontelCanvas<T>& canvas) { return canvas.*(&CanvasPeek::m_ownImage); }
};

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = new ParentFrame;
    parent->Show();
  }
  void TearDown() override { DestroyAllTopLevels(); }

  F* Create(Image16* image, bool own) {
    return pld::pld_CreateImage3dFrame(image, own, parent, wxID_ANY, "viewer", wxPoint(320, 0));
  }
  void ShowPainted(F* frame) {
    frame->Show();
    ASSERT_TRUE(PumpUntilOnScreen(frame));
  }
  bool Command(F* frame, int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(frame);
    return frame->GetEventHandler()->ProcessEvent(e);
  }
  bool Checked(F* frame, int id) {
    frame->GetMenuBar()->UpdateMenus();
    return frame->GetMenuBar()->IsChecked(id);
  }

  TempDir dir;
  ParentFrame* parent = nullptr;
};

TEST_F(FactoryTest, Gray16ViewerHasItsMenusModuleAndFittedCanvas) {
  std::unique_ptr<Image16> image = ReadGray16(dir);
  F* frame = Create(image.release(), true);
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->IsShown());
  EXPECT_EQ(frame->GetParent(), parent);

  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 3u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&Sequence");
  EXPECT_EQ(bar->GetMenuLabel(1), "&View");
  EXPECT_EQ(bar->GetMenuLabel(2), "&Mapping");
  const wxMenuItemList& mapping = bar->GetMenu(2)->GetMenuItems();
  ASSERT_FALSE(mapping.empty());
  int lowest = 1 << 30;
  for (const wxMenuItem* item : mapping)
    if (!item->IsSeparator()) lowest = std::min(lowest, item->GetId());
  EXPECT_EQ(lowest, 6039);
  EXPECT_GT(frame->GetNextMenuId(), 6039);

  auto* module = dynamic_cast<pld::pld_GrayMappingModule<unsigned short>*>(frame->GetEventHandler());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetOwnerFrame(), frame);
  EXPECT_EQ(module->GetMenuId(0), 6039);

  auto* canvas = dynamic_cast<pld::pld_ImageBrontelCanvas<unsigned short>*>(frame->GetCanvas());
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetParent(), frame);
  EXPECT_EQ(canvas->GetImageCount(), 2);
  EXPECT_EQ(canvas->GetImageSize(), (qub::Vector3d<size_t>(64, 48, 16)));

  // Fitted to the canvas's optimal size (the frame's minimum size permitting, and no narrower
  // inside the borders than the menu bar needs), canvas filling it.
  const wxSize optimal = canvas->GetOptimalSize();
  const wxSize fitted = frame->ClientToWindowSize(wxSize(std::max(optimal.x, 200), optimal.y));
  EXPECT_EQ(frame->GetSize(), wxSize(std::max(fitted.x, 200), std::max(fitted.y, 200)));
  EXPECT_EQ(canvas->GetSize(), frame->GetClientSize());
}

TEST_F(FactoryTest, MapperSeesCurrentExtremesAndTheImageStaysAsGiven) {
  // Extremes left stale on purpose: the histograms must come from the voxels, and the
  // caller's image must keep its record.
  const qub::Vector3d<float> offset(0, 0, 0);
  const qub::Resolution res(qub::Vector3d<float>(1, 1, 1));
  hyx::Image4d<float> image(&offset, &res);
  image.MakeRoom(8, 6, 4, 2);
  for (size_t t = 0; t < 2; ++t)
    for (size_t i = 0; i < image.GetFrameSize(); ++i) image.SetVoxel(i, t, float(i % 7) + t);
  image.UpdateMinMaxValues();
  image.SetVoxel(3, 2, 1, 1, 100.f);
  ASSERT_EQ(image.GetCachedMaxValue(), 7.f);

  hyx::Image4d<float> fresh(image);
  ASSERT_EQ(fresh.GetCachedMaxValue(), 100.f);
  std::unique_ptr<pld::pld_MappingModule<float>> expected(pld::pld_CreateMapperForType(nullptr, fresh));

  F* frame = pld::pld_CreateImage3dFrame(&image, false, parent, wxID_ANY, "float");
  auto* module = dynamic_cast<pld::pld_MappingModule<float>*>(frame->GetEventHandler());
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->GetHistograms().Get() == expected->GetHistograms().Get());
  EXPECT_EQ(image.GetCachedMaxValue(), 7.f);
  EXPECT_EQ(image.GetVoxel(3, 2, 1, 1), 100.f);
  frame->Destroy();
  ASSERT_TRUE(PumpUntil([this] { return wxTopLevelWindows.size() == 1; }));
}

#if defined(__SANITIZE_ADDRESS__)
// The largest block allocated while watching is on.
std::atomic<bool> g_watchAllocations{false};
std::atomic<size_t> g_largestAllocation{0};
void OnAllocation(const volatile void*, size_t size) {
  if (!g_watchAllocations.load(std::memory_order_relaxed)) return;
  size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
  }
}
void OnFree(const volatile void*) {}
#endif

TEST_F(FactoryTest, OpeningHoldsEveryVoxelOnce) {
#if defined(__SANITIZE_ADDRESS__)
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
  ASSERT_TRUE(hooked);
  // Frames of 8 MiB: larger than anything a viewer needs besides the voxels themselves.
  auto image = std::make_unique<Image16>();
  image->MakeRoom(512, 512, 16, 2);
  for (size_t t = 0; t < 2; ++t)
    for (size_t i = 0; i < image->GetFrameSize(); ++i)
      image->SetVoxel(i, t, static_cast<unsigned short>(i % 4099 + 1000 * t));
  image->UpdateMinMaxValues();
  const size_t frameBytes = image->GetFrameSize() * sizeof(unsigned short);

  g_largestAllocation = 0;
  g_watchAllocations = true;
  F* frame = Create(image.get(), false);
  g_watchAllocations = false;
  EXPECT_LT(g_largestAllocation.load(), frameBytes);
  auto* module = dynamic_cast<pld::pld_MappingModule<unsigned short>*>(frame->GetEventHandler());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetHistograms().Get().GetSum(), 2 * image->GetFrameSize());
  frame->Destroy();
  ASSERT_TRUE(PumpUntil([this] { return wxTopLevelWindows.size() == 1; }));
#else
  GTEST_SKIP() << "allocations are watched in the sanitizer build only";
#endif
}

TEST_F(FactoryTest, InconsistentImageIsRefusedBeforeCounting) {
  const qub::Vector3d<float> offset(0, 0, 0);
  const qub::Resolution res(qub::Vector3d<float>(1, 1, 1));
  Image16 image(&offset, &res);
  image.MakeRoom(6, 5, 4, 2);
  for (size_t t = 0; t < 2; ++t) image.GetVoxelData(t) = static_cast<unsigned short>(t + 1);
  image.GetImage(1)->MakeRoom(6, 5, 3);  // one frame thinner than the image says
  try {
    Create(&image, false);
    ADD_FAILURE() << "no exception";
  } catch (const qub::InternalException& e) {
    EXPECT_STREQ(e.what(), "Image4d, copy constructor: Source image is not consistent!");
  }
  for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<F*>(w), nullptr);
}

TEST_F(FactoryTest, OwnFlagDecidesWhetherTheImageGoesWithTheFrame) {
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "owned" : "not owned");
    Image16* image = ReadGray16(dir).release();
    F* frame = Create(image, own);
    auto* canvas = dynamic_cast<pld::pld_ImageBrontelCanvas<unsigned short>*>(frame->GetCanvas());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetImage(), image);
    EXPECT_EQ(CanvasPeek<unsigned short>::OwnsImage(*canvas), own);
    ShowPainted(frame);
    frame->Destroy();
    ASSERT_TRUE(PumpUntil([this] { return wxTopLevelWindows.size() == 1; }));
    EXPECT_EQ(parent->gone.back(), frame);
    if (own) {
      EXPECT_NE(Live(image), kLive);
    } else {
      // Still whole: every voxel reads as written.
      EXPECT_NE(Live(image), kFreed);
      ASSERT_EQ(image->GetSizeT(), 2u);
      EXPECT_EQ(image->GetVoxel(20, 20, 8, 0), kBox);
      EXPECT_EQ(image->GetVoxel(63, 47, 15, 1), kBackground + 630);
      delete image;
    }
  }
}

TEST_F(FactoryTest, ConstantFloatImageThrowsAndLeavesNothingBehind) {
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "owned" : "not owned");
    const qub::Vector3d<float> offset(0, 0, 0);
    const qub::Resolution res(qub::Vector3d<float>(1, 1, 1));
    auto* image = new hyx::Image4d<float>(&offset, &res);
    image->MakeRoom(5, 4, 3, 2);
    for (size_t t = 0; t < 2; ++t) image->GetVoxelData(t) = 2.5f;
    image->UpdateMinMaxValues();

    const size_t windows = wxTopLevelWindows.size();
    try {
      pld::pld_CreateImage3dFrame(image, own, parent, wxID_ANY, "constant");
      ADD_FAILURE() << "no exception";
    } catch (const qub::InternalException& e) {
      EXPECT_STREQ(e.what(), "Consistency check failed. Constant images are not supported! (Value=2.500000)");
    }
    // The frame is gone at once, not at the next idle time (the busy message may linger until
    // then); an owned image with it, while the caller keeps one it did not hand over.
    for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<F*>(w), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return wxTopLevelWindows.size() == windows; }));
    if (own) {
      EXPECT_NE(Live(image), kLive);
    } else {
      EXPECT_NE(Live(image), kFreed);
      EXPECT_EQ(image->GetVoxel(4, 3, 2, 1), 2.5f);
      delete image;
    }
  }
}

TEST_F(FactoryTest, FailureAfterTheModuleWasPushedDeletesModuleFrameAndOwnedImage) {
  // No time point: the histograms are empty but fine, the canvas refuses the range. The
  // sanitizer build finds the module or the image if they stay allocated.
  auto* image = new Image16;
  const size_t windows = wxTopLevelWindows.size();
  try {
    Create(image, true);
    ADD_FAILURE() << "no exception";
  } catch (const qub::InternalException& e) {
    EXPECT_STREQ(e.what(), "Last index can't be smaller than the first index.");
  }
  for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<F*>(w), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return wxTopLevelWindows.size() == windows; }));
  EXPECT_NE(Live(image), kLive);
}

TEST_F(FactoryTest, ScreenshotShowsThreeMappedViews) {
  F* frame = Create(ReadGray16(dir).release(), true);
  ShowPainted(frame);
  pld::pld_BrontelCanvas* canvas = frame->GetCanvas();

  struct Probe {
    pld::pld_ProjectionType view;
    wxPoint inBox, outside;
  };
  // Cut through voxel (32, 24, 8): XY shows x/y, XZ x/z, YZ z/y.
  const Probe probes[] = {
      {pld::pld_PROJECTION_XY, {16, 16}, {56, 4}},
      {pld::pld_PROJECTION_XZ, {16, 8}, {56, 2}},
      {pld::pld_PROJECTION_YZ, {8, 16}, {14, 42}},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.view);
    pld::pld_DrWin3d* win = canvas->GetDrWin(p.view);
    ASSERT_TRUE(win->IsShown());
    const wxImage shot = Screenshot(win);
    const unsigned char in = shot.GetRed(p.inBox.x, p.inBox.y);
    const unsigned char out = shot.GetRed(p.outside.x, p.outside.y);
    EXPECT_EQ(shot.GetGreen(p.inBox.x, p.inBox.y), in);  // gray
    EXPECT_EQ(shot.GetBlue(p.inBox.x, p.inBox.y), in);
    EXPECT_GT(int(in), int(out) + 100);
  }
}

// A shown viewer that nothing happens to paints nothing; a change still repaints its windows.
TEST_F(FactoryTest, IdleViewerStopsPaintingAndRepaintsOnChange) {
  F* frame = Create(ReadGray16(dir).release(), true);
  pld::pld_BrontelCanvas* canvas = frame->GetCanvas();
  long paints = 0;  // canvas and projection windows together
  auto count = [&paints](wxPaintEvent& e) {
    ++paints;
    e.Skip();
  };
  canvas->Bind(wxEVT_PAINT, count);
  for (auto view : {pld::pld_PROJECTION_XY, pld::pld_PROJECTION_XZ, pld::pld_PROJECTION_YZ})
    canvas->GetDrWin(view)->Bind(wxEVT_PAINT, count);
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return paints > 0; }, 5000));
  // Showing, fitting and the first icon may paint a few times; then it must settle.
  auto quietFor = [&](long ms) {
    const long before = paints;
    return !PumpUntil([&] { return paints != before; }, ms);
  };
  EXPECT_TRUE(PumpUntil([&] { return quietFor(250); }, 5000));
  EXPECT_TRUE(quietFor(1000)) << "painted while idle";

  const long before = paints;
  canvas->ChangeCut(canvas->GetGeometry().cut + qub::Vector3d<float>(1, 0, 0));
  EXPECT_TRUE(PumpUntil([&] { return paints >= before + 3; }));
}

TEST_F(FactoryTest, MenuCommandsWorkOnAFactoryViewer) {
  F* frame = Create(ReadGray16(dir).release(), true);
  ShowPainted(frame);
  pld::pld_BrontelCanvas* canvas = frame->GetCanvas();
  auto field = [frame] { return frame->GetStatusBar()->GetStatusText(1); };

  // View menu.
  for (int id : {6022, 6023, 6024, 6031, 6032, 6033, 6025, 6028, 6029, 6030, 6026, 6027}) {
    SCOPED_TRACE(id);
    const bool before = Checked(frame, id);
    EXPECT_TRUE(Command(frame, id));
    EXPECT_NE(Checked(frame, id), before);
    EXPECT_TRUE(PumpUntilIdle());
    EXPECT_TRUE(Command(frame, id));
    EXPECT_EQ(Checked(frame, id), before);
  }
  const wxSize normal = frame->GetSize();
  EXPECT_TRUE(Command(frame, 5999));
  EXPECT_TRUE(Command(frame, 5999));
  EXPECT_EQ(canvas->GetZoom(), 2);
  EXPECT_GT(frame->GetSize().x, normal.x);  // three times the image is wider than 200
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Command(frame, 6000));
  EXPECT_EQ(canvas->GetZoom(), -1);
  EXPECT_TRUE(Command(frame, 6001));
  EXPECT_EQ(canvas->GetZoom(), 0);
  EXPECT_EQ(frame->GetSize(), normal);
  frame->SetSize(wxSize(700, 650));
  EXPECT_TRUE(Command(frame, 6014));
  EXPECT_EQ(frame->GetSize(), normal);

  // Sequence menu: play forward to the second time point and back.
  for (int i = 0; i < 9; ++i) Command(frame, 6004);
  EXPECT_EQ(field(), "FPS set to 10.");
  EXPECT_TRUE(Command(frame, 6018));
  EXPECT_EQ(field(), "Forward auto browsing.");
  EXPECT_TRUE(Checked(frame, 6018));
  ASSERT_TRUE(PumpUntil([canvas] { return canvas->GetTime() == 1; }));
  EXPECT_EQ(frame->GetTitle(), "cells_01.tif");
  EXPECT_TRUE(Command(frame, 6019));
  ASSERT_TRUE(PumpUntil([canvas] { return canvas->GetTime() == 0; }));
  EXPECT_TRUE(Command(frame, 6002));
  EXPECT_EQ(field(), "Stopped auto browsing.");
  EXPECT_FALSE(Checked(frame, 6018));
  EXPECT_FALSE(Checked(frame, 6019));
  EXPECT_TRUE(Command(frame, 6006));
  EXPECT_EQ(field(), "Browsing by 2 frames.");
  EXPECT_TRUE(Command(frame, 6006));
  EXPECT_EQ(field(), "No change.");
  EXPECT_TRUE(Command(frame, 6007));
  EXPECT_EQ(field(), "Browsing by 1 frames.");
  for (int id : {6020, 6021}) {
    EXPECT_TRUE(Command(frame, id));
    EXPECT_TRUE(Checked(frame, id));
  }

  // The range dialog opens over the viewer; cancelled, it changes nothing.
  bool seen = false;
  frame->CallAfter([&seen] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
        seen = true;
        d->EndModal(wxID_CANCEL);
      }
  });
  const wxString before = field();
  EXPECT_TRUE(Command(frame, 6003));
  EXPECT_TRUE(seen);
  EXPECT_EQ(field(), before);
  EXPECT_EQ(canvas->GetTime(), 0);

  // A mapping command reaches the module in front of the frame, and its change the canvas.
  const wxImage plain = Screenshot(canvas->GetDrWin(pld::pld_PROJECTION_XY));
  auto* module = dynamic_cast<pld::pld_MappingModule<unsigned short>*>(frame->GetEventHandler());
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(Command(frame, module->GetMenuId(pld::kMapLinear)));
  EXPECT_EQ(module->GetStretchMode(), 1);
  ASSERT_TRUE(PumpUntil([&] {
    const wxImage now = Screenshot(canvas->GetDrWin(pld::pld_PROJECTION_XY));
    return now.GetRed(16, 16) != plain.GetRed(16, 16);
  }));
}

}  // namespace
}  // namespace pldtest
