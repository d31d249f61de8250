#include "viewer/export/canvas_saving.h"

#include "expect_dialog.h"
#include "gui_test.h"
#include "peak_memory.h"
#include "save_test_support.h"
#include "temp_dir.h"
#include "../typed_canvas_fixture.h"
#include "viewer/drwin3d.h"
#include "viewer/export/export_processors.h"
#include "viewer/pld_imagecanvas3d.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>
#include <qub/memory_budget.h>

#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <utility>

namespace pldtest {
namespace {

// Any voxel paints mid gray; the 3D data never passes through the mapper.
template <class T>
class FlatMapper : public pld::pld_Mapper<T> {
 public:
  void Map(const T*, pld::Buffer2d<qub::RGB_generic<unsigned char>>& out) const override {
    for (long i = 0; i < static_cast<long>(out.width) * out.height; ++i) out.pixels[i] = {128, 128, 128};
  }
};

template <class T>
T Voxel(std::size_t i, int t) {
  if constexpr (std::is_floating_point_v<T>) return static_cast<T>(std::sin(double(i)) * 1e5 + t * 0.25);
  return static_cast<T>((i * 37 + 11 * t) % (sizeof(T) == 1 ? 256 : 65536));
}

template <class T>
void Save3dRoundTrip(const char* ext) {
  SCOPED_TRACE(std::string(typeid(T).name()) + ext);
  const pld::test::TempDir dir;
  auto image = std::make_unique<hyx::Image4d<T>>();
  image->MakeRoom(7, 5, 3, 2);
  for (int t = 0; t < 2; ++t)
    for (std::size_t i = 0; i < 7 * 5 * 3; ++i) image->GetFirstVoxelAddr(t)[i] = Voxel<T>(i, t);
  hyx::Image4d<T>* raw = image.get();
  FlatMapper<T> mapper;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "save", wxPoint(40, 40), wxSize(300, 300));
  auto* canvas = new pld::pld_ImageBrontelCanvas<T>(frame, mapper, image.release(), true, wxID_ANY, wxDefaultPosition,
                                                    wxDefaultSize);
  canvas->ShowNextImage();  // time point 1
  ASSERT_EQ(canvas->GetTime(), 1);

  const std::string path = dir.file(std::string("data") + ext);
  LogScope log;
  pld::ExportSave3dData_CanvasProcessor save(canvas);
  save(wxString::FromUTF8(path));
  ASSERT_FALSE(log.log.records.empty());
  EXPECT_EQ(log.log.records[0].text, "Saving: " + path);
  EXPECT_TRUE(log.log.Errors().empty());

  qub::Image3d<T> back(path.c_str(), nullptr, false);
  ASSERT_EQ(back.GetNumVoxels(), 7u * 5 * 3);
  EXPECT_EQ(back.GetSizeX(), 7u);
  EXPECT_EQ(back.GetSizeZ(), 3u);
  EXPECT_EQ(std::memcmp(back.GetFirstVoxelAddr(), raw->GetFirstVoxelAddr(1), sizeof(T) * 7 * 5 * 3), 0);
  frame->Destroy();
  EXPECT_TRUE(PumpUntilIdle());
}

TEST(CanvasSaving, Saved3dDataReadsBackBitIdentical) {
  for (const char* ext : {".tif", ".ics"}) {
    Save3dRoundTrip<unsigned char>(ext);
    Save3dRoundTrip<unsigned short>(ext);
    Save3dRoundTrip<float>(ext);
  }
}

class SavedView : public TypedCanvasTest {
 protected:
  void SetUp() override {
    // 40 x 30 x 12 voxels at 1 voxel per micrometre: one window pixel per voxel.
    Open(MakeCodedImage({40, 30, 12}, 1, {0, 0, 0}, {1, 1, 1}), wxSize(200, 170));
  }
  wxImage Rendered(pld::pld_ProjectionType view) {
    canvas->GetDrWin(view)->RenderBackBuffer();
    return canvas->GetDrWin(view)->GetViewImage();
  }
  pld::test::TempDir dir;
};

TEST_F(SavedView, HasTheWindowsPicturesSideBySideWithWhiteGapsAndCorner) {
  const wxImage xy = Rendered(pld::pld_PROJECTION_XY), xz = Rendered(pld::pld_PROJECTION_XZ),
                yz = Rendered(pld::pld_PROJECTION_YZ);
  const int w = xy.GetWidth(), h = xy.GetHeight(), d = xz.GetHeight();
  ASSERT_GT(d, 0);
  const int gap = 7;
  const std::string path = dir.file("view.tif");
  pld::ExportSaveActualView_CanvasProcessor save(canvas, gap, pld::pld_PROJECTION_ALL);
  save(wxString::FromUTF8(path));
  const wxImage saved = ReadPicture(path);
  ASSERT_EQ(saved.GetSize(), wxSize(w + gap + d, h + gap + d));
  EXPECT_TRUE(SamePixels(Block(saved, 0, 0, w, h), xy));
  EXPECT_TRUE(SamePixels(Block(saved, w + gap, 0, d, h), Block(yz, 0, 0, d, h)));
  EXPECT_TRUE(SamePixels(Block(saved, 0, h + gap, w, d), Block(xz, 0, 0, w, d)));
  EXPECT_TRUE(AllWhite(saved, w, 0, gap, h));
  EXPECT_TRUE(AllWhite(saved, 0, h, w, gap));
  EXPECT_TRUE(AllWhite(saved, w, h, gap + d, gap + d));
  // The picture holds the image, not just what a paint happened to leave.
  EXPECT_TRUE(ShowsVoxels(Block(saved, 0, 0, w, h), pld::pld_PROJECTION_XY, {0, 0, 0}, 6));
}

TEST_F(SavedView, OneWindowOrAHiddenXYKeepTheirPlaces) {
  const int w = Rendered(pld::pld_PROJECTION_XY).GetWidth();
  const wxImage xz = Rendered(pld::pld_PROJECTION_XZ);
  const int d = xz.GetHeight();

  pld::ExportSaveActualView_CanvasProcessor(canvas, 0, pld::pld_PROJECTION_XZ)(wxString::FromUTF8(dir.file("xz.tif")));
  EXPECT_TRUE(SamePixels(ReadPicture(dir.file("xz.tif")), Block(xz, 0, 0, w, d)));

  // A hidden XY keeps its last picture, whose size still places the others; its place is white.
  canvas->ShowDrWin(pld::pld_PROJECTION_XY, false);
  const wxImage oldXY = canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetViewImage();
  const int d2 = Rendered(pld::pld_PROJECTION_XZ).GetHeight();
  pld::ExportSaveActualView_CanvasProcessor(canvas, 4,
                                            pld::pld_PROJECTION_ALL)(wxString::FromUTF8(dir.file("no_xy.tif")));
  const wxImage saved = ReadPicture(dir.file("no_xy.tif"));
  ASSERT_EQ(saved.GetSize(), wxSize(oldXY.GetWidth() + 4 + d2, oldXY.GetHeight() + 4 + d2));
  EXPECT_TRUE(AllWhite(saved, 0, 0, oldXY.GetWidth(), oldXY.GetHeight()));
}

TEST_F(SavedView, AHiddenChoiceIsRefusedWithABoxAndNoFile) {
  canvas->ShowDrWin(pld::pld_PROJECTION_XZ, false);
  const std::string path = dir.file("none.tif");
  pld::ExportSaveActualView_CanvasProcessor save(canvas, 10, pld::pld_PROJECTION_XZ);
  wxTEST_DIALOG(save(wxString::FromUTF8(path)), wxExpectModal<wxMessageDialog>(wxOK).Describe("not visible box"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

class SavedGallery : public TypedCanvasTest {
 protected:
  static constexpr int sx = 24, sy = 18, sz = 12;
  void SetUp() override { Open(MakeCodedImage({sx, sy, sz}, 1, {0, 0, 0}, {1, 1, 1}), wxSize(160, 140)); }
  pld::test::TempDir dir;
};

TEST_F(SavedGallery, TilesShowTheirSlicesInRowsAndTheCutComesBack) {
  struct Case {
    const char* what;
    int first, last, step;
    bool fixedRows;
    int count, columns, rows;
  };
  const Case cases[] = {
      {"2 columns", 1, 10, 3, false, 2, 2, 2},          {"4 columns", 1, 10, 3, false, 4, 4, 1},
      {"3 columns", 1, 10, 3, false, 3, 3, 2},          {"2 rows", 1, 10, 3, true, 2, 2, 2},
      {"first = last, 3 rows", 0, 0, 1, true, 3, 1, 3},
  };
  const int gap = 5;
  const qub::Vector3d<float> c0 = canvas->GetGeometry().cut;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("gallery.tif");
    pld::ExportSaveGalleryView_CanvasProcessor(canvas, c.first, c.last, c.step, c.fixedRows, c.count,
                                               gap)(wxString::FromUTF8(path));
    const wxImage saved = ReadPicture(path);
    ASSERT_EQ(saved.GetSize(), wxSize(c.columns * (sx + gap) - gap, c.rows * (sy + gap) - gap));
    int i = 0;
    for (int k = c.first; k <= c.last; k += c.step, ++i) {
      SCOPED_TRACE(k);
      const int x = (i % c.columns) * (sx + gap), y = (i / c.columns) * (sy + gap);
      EXPECT_TRUE(ShowsVoxels(Block(saved, x, y, sx, sy), pld::pld_PROJECTION_XY, {0, 0, 0}, k));
    }
    for (; i < c.columns * c.rows; ++i)
      EXPECT_TRUE(AllWhite(saved, (i % c.columns) * (sx + gap), (i / c.columns) * (sy + gap), sx, sy)) << i;
    if (c.columns > 1) {
      EXPECT_TRUE(AllWhite(saved, sx, 0, gap, sy));
    }
    EXPECT_EQ(canvas->GetGeometry().cut, c0);
  }
}

// Each tile holds its slice whole, as at normal zoom, whatever the views' zoom and place; the
// views keep theirs.
TEST_F(SavedGallery, ZoomedViewsSaveTheSameGalleryAsNormalZoom) {
  for (bool info : {false, true}) {
    SCOPED_TRACE(info ? "labels on" : "labels off");
    if (canvas->GetInfoFlag() != info) canvas->ToggleInfoFlag();
    canvas->NormalZoom();
    const std::string normal = dir.file("normal.tif"), zoomed = dir.file("zoomed.tif");
    pld::ExportSaveGalleryView_CanvasProcessor(canvas, 0, 11, 5, false, 2, 3)(wxString::FromUTF8(normal));
    const wxImage a = ReadPicture(normal);
    ASSERT_EQ(a.GetSize(), wxSize(2 * sx + 3, 2 * sy + 3));
    if (!info) {
      const int slices[] = {0, 5, 10};
      for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ShowsVoxels(Block(a, (i % 2) * (sx + 3), (i / 2) * (sy + 3), sx, sy), pld::pld_PROJECTION_XY,
                                {0, 0, 0}, slices[i]))
            << slices[i];
    }
    for (int i = 0; i < 3; ++i) canvas->ZoomIn();
    PanToVoxels({3, 2, 1});
    const pld::pld_ViewGeometry before = canvas->GetGeometry();
    pld::ExportSaveGalleryView_CanvasProcessor(canvas, 0, 11, 5, false, 2, 3)(wxString::FromUTF8(zoomed));
    const pld::pld_ViewGeometry& after = canvas->GetGeometry();
    EXPECT_EQ(after.zoom, 3);
    EXPECT_EQ(after.visibleBox.offset, before.visibleBox.offset);
    EXPECT_EQ(after.visibleBox.size, before.visibleBox.size);
    EXPECT_EQ(after.scale, before.scale);

    EXPECT_TRUE(SamePixels(a, ReadPicture(zoomed)));
    // The window paints its zoomed view again.
    canvas->GetDrWin(pld::pld_PROJECTION_XY)->RenderBackBuffer();
    const wxImage view = canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetViewImage();
    EXPECT_EQ(view.GetSize(), canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetClientSize());
  }
}

// At a scale of its own (the preferences' resolution) a tile is the whole slice at that scale;
// one too large for a bitmap is refused.
TEST_F(SavedGallery, TilesFollowTheViewersScale) {
  pld::pld_CanvasSettings s;
  canvas->GetSettings(s);
  s.baseScale = {2.f, 3.f, 1.f};
  canvas->SetSettings(s);
  const std::string normal = dir.file("normal.tif"), zoomed = dir.file("zoomed.tif");
  pld::ExportSaveGalleryView_CanvasProcessor(canvas, 2, 3, 1, false, 2, 0)(wxString::FromUTF8(normal));
  for (int i = 0; i < 3; ++i) canvas->ZoomIn();
  pld::ExportSaveGalleryView_CanvasProcessor(canvas, 2, 3, 1, false, 2, 0)(wxString::FromUTF8(zoomed));
  const wxImage a = ReadPicture(normal);
  ASSERT_EQ(a.GetSize(), wxSize(2 * 2 * sx, 3 * sy));
  EXPECT_TRUE(SamePixels(a, ReadPicture(zoomed)));
  // Each voxel of slice 2 fills 2 x 3 pixels of the first tile.
  const wxImage tile = Block(a, 0, 0, 2 * sx, 3 * sy);
  EXPECT_EQ(wxColour(tile.GetRed(7, 7), tile.GetGreen(7, 7), tile.GetBlue(7, 7)), ColourOf(3, 2, 2));

  s.baseScale = {2000.f, 2000.f, 1.f};
  canvas->SetSettings(s);
  const std::string large = dir.file("large.tif");
  wxTEST_DIALOG(pld::ExportSaveGalleryView_CanvasProcessor(canvas, 0, 1, 1, false, 2, 0)(wxString::FromUTF8(large)),
                wxExpectModal<wxMessageDialog>(wxOK).Describe("too large box"));
  EXPECT_FALSE(std::filesystem::exists(large));
}

// The caller learns of a failed write (an export must end on it): the library's error, naming
// the file, reaches it; the old file and the cut stay.
TEST_F(SavedGallery, AFailedWriteReachesTheCallerNamingTheFileAndKeepsTheOldFileAndTheCut) {
  const std::string path = dir.file("gallery.tif");
  { std::ofstream(path) << "older"; }
  const qub::Vector3d<float> c0 = canvas->GetGeometry().cut;
  std::vector<std::string> errors;
  {
    // Files may grow to 1 KiB while the saves run: both pictures are larger.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit low = saved;
    low.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &low);
    const std::function<void()> saves[] = {
        [&] { pld::ExportSaveGalleryView_CanvasProcessor(canvas, 0, 11, 2, false, 3, 4)(wxString::FromUTF8(path)); },
        [&] {
          pld::ExportSaveActualView_CanvasProcessor(canvas, 4, pld::pld_PROJECTION_ALL)(wxString::FromUTF8(path));
        },
    };
    for (const auto& save : saves) {
      try {
        save();
      } catch (const qub::IOException& e) {
        errors.push_back(e.what());
      }
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string& e : errors) EXPECT_EQ(e, path + ": cannot be written: File too large");
  EXPECT_EQ(canvas->GetGeometry().cut, c0);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older");
  EXPECT_EQ(dir.list(), std::vector<std::string>({"gallery.tif"}));
}

// At 900 pixels a micrometre each slice of a 25 x 25 image is a 22500^2 tile of 1.4 GiB; with
// slices enough the gallery takes more than one image may (three quarters of this machine's
// memory). It is refused with the box naming both amounts before anything is allocated: the
// process grows by nothing like a tile, no file appears and the cut stays.
class SavedGalleryMemory : public TypedCanvasTest {
 protected:
  // A 25 x 25 x slices image whose slices are drawn at scale pixels a micrometre.
  void OpenAtScale(int slices, float scale) {
    Open(MakeCodedImage({25, 25, std::size_t(slices)}, 1, {0, 0, 0}, {1, 1, 1}), wxSize(200, 200));
    pld::pld_CanvasSettings s;
    canvas->GetSettings(s);
    s.baseScale = {scale, scale, 1.f};
    canvas->SetSettings(s);
  }
  // Saves the gallery, which must be refused in an "Error" box: the box's text, and how far the
  // process's peak memory grew meanwhile. No file may appear and the cut must stay.
  std::pair<wxString, long long> Refused(int last, int count, int gap) {
    const qub::Vector3d<float> c0 = canvas->GetGeometry().cut;
    const pld::test::TempDir dir;
    const std::string path = dir.file("gallery.tif");
    wxString message, caption;
    EXPECT_TRUE(pld::test::ResetPeak());
    const long long before = pld::test::StatusBytes("VmRSS");
    wxTEST_DIALOG(
        pld::ExportSaveGalleryView_CanvasProcessor(canvas, 0, last, 1, false, count, gap)(wxString::FromUTF8(path)),
        ExpectDialog<wxMessageDialog>([&](wxMessageDialog* box) {
          message = box->GetMessage();
          caption = box->GetCaption();
          return wxID_OK;
        }));
    const long long grown = pld::test::StatusBytes("VmHWM") - before;
    EXPECT_EQ(caption, "Error");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(canvas->GetGeometry().cut, c0);
    return {message, grown};
  }
};

TEST_F(SavedGalleryMemory, AGalleryOverTheBudgetIsRefusedBeforeAnythingIsAllocated) {
  const std::uint64_t budget = qub::MemoryBudget(), tileBytes = 3ull * 22500 * 22500;
  const int slices = static_cast<int>(std::max<std::uint64_t>(4, budget / tileBytes + 2));
  OpenAtScale(slices, 900.f);
  ASSERT_EQ(canvas->WholePictureSize(pld::pld_PROJECTION_XY), wxSize(22500, 22500));
  const auto [message, grown] = Refused(slices - 1, 4, 10);
  std::cout << "peak growth while refusing a gallery of " << slices << " tiles of 22500 x 22500: " << grown / 1024
            << " KiB" << std::endl;
  EXPECT_TRUE(message.StartsWith(wxString::Format(
      "The gallery would be 90030 x %d pixels at this viewer's scale and take ", (slices + 3) / 4 * 22510 - 10)))
      << message;
  EXPECT_TRUE(message.EndsWith(" of memory while it is made, more than the " + qub::FormatBytes(budget) +
                               " one image may take."))
      << message;
  EXPECT_LT(grown, 64ll << 20);
}

// A page that fits the budget with room for its own three bytes a pixel once more, while the
// drawing of a tile, which takes tens of bytes a pixel on its way (voxels, colours, bitmaps, the
// picture read back), does not: refused all the same, before the page is allocated.
TEST_F(SavedGalleryMemory, AGalleryWhoseTilesTakeMoreThanThePageLeavesIsRefused) {
  const std::uint64_t budget = qub::MemoryBudget();
  // Tiles of about a 64th of the budget, no larger than a tile may be drawn; one column of them.
  const std::uint64_t side = std::min<std::uint64_t>(std::sqrt(double(budget / 64)), 20000) / 25 * 25;
  const std::uint64_t tile = side * side;
  const int slices = static_cast<int>(budget / (3 * tile) - 5);
  ASSERT_GE(slices, 1);
  ASSERT_LE(3 * tile * (slices + 1), budget) << "the page and one more of its size fit";
  ASSERT_GT((3 * slices + 20) * tile, budget) << "the page and a tile's drawing at 20 bytes a pixel do not";
  OpenAtScale(slices, float(side / 25));
  ASSERT_EQ(canvas->WholePictureSize(pld::pld_PROJECTION_XY), wxSize(int(side), int(side)));
  // Asked first: a gallery let through would take the machine's memory.
  ASSERT_FALSE(pld::GalleryRefusal(*canvas, 0, slices - 1, 1, false, 1, 0).empty());
  const auto [message, grown] = Refused(slices - 1, 1, 0);
  std::cout << "peak growth while refusing a gallery of " << slices << " tiles of " << side << " x " << side
            << " whose page fits: " << grown / 1024 << " KiB" << std::endl;
  EXPECT_TRUE(message.StartsWith(
      wxString::Format("The gallery would be %d x %d pixels at this viewer's scale", int(side), int(side) * slices)))
      << message;
  EXPECT_LT(grown, 64ll << 20);
}

TEST_F(SavedGallery, StepOrCountBelowOneIsRefusedWithABox) {
  for (int bad : {0, -2}) {
    const std::string path = dir.file("bad.tif");
    wxTEST_DIALOG(pld::ExportSaveGalleryView_CanvasProcessor(canvas, 0, 5, bad, true, 2, 4)(wxString::FromUTF8(path)),
                  wxExpectModal<wxMessageDialog>(wxOK));
    wxTEST_DIALOG(pld::ExportSaveGalleryView_CanvasProcessor(canvas, 0, 5, 1, true, bad, 4)(wxString::FromUTF8(path)),
                  wxExpectModal<wxMessageDialog>(wxOK));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace pldtest
