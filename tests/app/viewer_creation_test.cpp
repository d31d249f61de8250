// Viewers made from files: reading the sequence, the library's factory, and what the program
// adds (count, File menu, title, single-slice views); failures open nothing.
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "dicom_bytes.h"
#include "main_frame_fixture.h"
#include "program_fixture.h"
#include "test_images.h"
#include "viewer/pld_canvas.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_imagecanvas3d.h"

#include <wx/dcmemory.h>

#include <cmath>
#include <complex>
#include <limits>

namespace {

// Each test writes its files into the sandbox's work folder and opens them through the main-frame
// fixture's frame, whose log text the checks read back.
class ViewerCreationTest : public MainFrameTest {
 protected:
  // Joins each name onto sandbox.workDir in the order given. For example, {"a.tif", "b.tif"} gives
  // workDir/a.tif then workDir/b.tif, and the first of these names the viewer (see the title check
  // below).
  wxArrayString Files(std::initializer_list<const char*> names) const {
    wxArrayString a;
    for (const char* n : names) a.Add(wxString::FromUTF8(sandbox.workDir + "/" + n));
    return a;
  }
  // Uses the default position and size. With keepHidden true the viewer is created but not shown.
  // The tests take a null result to mean that nothing opened.
  brontel::ViewerFrame* Open(const wxArrayString& files, bool keepHidden = false) {
    return frame->OpenWin(files, wxDefaultPosition, wxDefaultSize, keepHidden);
  }
  // Searches the whole log, so a record left by an earlier attempt also matches; the loops below
  // clear the log before each case for that reason.
  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

  apptest::ProgramSandbox sandbox;
};

}  // namespace

// Two files of one size and type make one viewer holding 2 images, counted once by the frame and
// remembered as the last files in the order given.
TEST_F(ViewerCreationTest, SequenceOpensInOneCountedViewerWithTheFileMenuFirst) {
  apptest::WriteImage<unsigned short>(sandbox.workDir + "/a.tif");
  apptest::WriteImage<unsigned short>(sandbox.workDir + "/b.tif");
  const wxArrayString files = Files({"a.tif", "b.tif"});

  brontel::ViewerFrame* viewer = Open(files);
  ASSERT_NE(viewer, nullptr) << LogText();
  EXPECT_TRUE(viewer->IsShown());
  EXPECT_EQ(viewer->GetParent(), frame);
  EXPECT_EQ(viewer->GetTitle(), "a.tif");
  EXPECT_EQ(viewer->GetCanvas()->GetImageCount(), 2);
  EXPECT_TRUE(viewer->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_ALL));
  EXPECT_EQ(frame->GetViewerCount(), 1);
  EXPECT_EQ(frame->GetLastFiles(), files);

  wxMenuBar* bar = viewer->GetMenuBar();
  EXPECT_EQ(bar->GetMenuLabel(0), "File");
  // The Mapping menu must be the last one, whatever sits between it and File.
  EXPECT_EQ(bar->FindMenu("&Mapping"), static_cast<int>(bar->GetMenuCount()) - 1);
  EXPECT_EQ(bar->GetMenu(0)->FindItem(brontel::ID_RELOAD)->GetItemLabel(), "&Reload\tCtrl-R");

  // The viewer's File menu works on the main frame: hiding the log keeps the program open.
  Command(viewer, brontel::ID_SHOW_LOG);
  EXPECT_FALSE(frame->IsShown());
  EXPECT_FALSE(Gone());
  // With the main frame already hidden, closing the only viewer must leave no top-level window at
  // all. Events are pumped because destruction is deferred.
  viewer->Close(true);
  EXPECT_TRUE(pldtest::PumpUntil([] { return wxTopLevelWindows.empty(); })) << "last viewer closed";
}

// A single slice (z size 1) shows only the XY view, while two slices are already enough for all
// three views.
TEST_F(ViewerCreationTest, SingleSliceImagesShowTheXYWindowOnly) {
  apptest::WriteImage<unsigned char>(sandbox.workDir + "/flat.tif", 6, 5, 1);
  apptest::WriteImage<float>(sandbox.workDir + "/two.tif", 6, 5, 2);
  brontel::ViewerFrame* flat = Open(Files({"flat.tif"}));
  brontel::ViewerFrame* two = Open(Files({"two.tif"}));
  ASSERT_TRUE(flat && two) << LogText();
  EXPECT_TRUE(flat->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_XY));
  EXPECT_FALSE(flat->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_XZ));
  EXPECT_FALSE(flat->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_YZ));
  EXPECT_TRUE(two->GetCanvas()->IsDrWinShown(pld::pld_PROJECTION_ALL));
  EXPECT_EQ(frame->GetViewerCount(), 2);
  // Destroy is deferred, so the count only drops once pending events have been handled.
  flat->Destroy();
  EXPECT_TRUE(pldtest::PumpUntil([&] { return frame->GetViewerCount() == 1; }));
}

// The bool file holds the ramp i % 7 + i % 2 cast to bool, so most voxels are true.
TEST_F(ViewerCreationTest, BinaryImageOpensAsEightBitAndHiddenWhenAsked) {
  apptest::WriteImage<bool>(sandbox.workDir + "/mask.qub");
  brontel::ViewerFrame* viewer = Open(Files({"mask.qub"}), true);
  ASSERT_NE(viewer, nullptr) << LogText();
  EXPECT_FALSE(viewer->IsShown());
  EXPECT_TRUE(Logged("Binary images will be represented as GRAY8, which may consume more memory."));
  EXPECT_EQ(frame->GetViewerCount(), 1);
  // False voxels become 0 and true ones 255, not 1.
  auto* canvas = dynamic_cast<pld::pld_ImageBrontelCanvas<unsigned char>*>(viewer->GetCanvas());
  ASSERT_NE(canvas, nullptr);
  hyx::Image4d<unsigned char>& image = *canvas->GetImage();
  // 6 x 5 x 3 = 90 voxels is WriteImage's default size. The image has one frame, which is read at
  // index 0 below.
  ASSERT_EQ(image.GetFrameSize(), 6u * 5u * 3u);
  // Voxel i held i % 7 + i % 2, and that sum is zero only when both terms are, meaning i is a
  // multiple of 14. For example, i = 7 gives 0 + 1 and stays true, while i = 28 gives 0 + 0.
  for (size_t i = 0; i < image.GetFrameSize(); ++i)
    ASSERT_EQ(int(image.GetVoxel(i, 0)), i % 14 == 0 ? 0 : 255) << i;  // the file's ramp is false at 0, 14, ...
  // Both kinds of voxel are present, so the updated range spans the full 0 to 255.
  EXPECT_EQ(image.GetUpdatedMinValue(), 0);
  EXPECT_EQ(image.GetUpdatedMaxValue(), 255);
}

TEST_F(ViewerCreationTest, FailuresAreLoggedAndLeaveNoWindowAndNoCount) {
  apptest::WriteImage<unsigned short>(sandbox.workDir + "/a.tif");
  apptest::WriteImage<unsigned short>(sandbox.workDir + "/wide.tif", 7, 5, 3);
  qub::Image3d<float> constant;
  constant.MakeRoom(4, 4, 2);
  // Assigning a scalar to the voxel data sets every voxel to 0, which is a constant image and is
  // refused.
  constant.GetVoxelData() = 0.f;
  constant.SaveImage((sandbox.workDir + "/constant.tif").c_str());
  brontel::ViewerFrame* ok = Open(Files({"a.tif"}));
  ASSERT_NE(ok, nullptr);
  // A refused open must not replace the remembered files; this snapshot is taken after the one
  // successful open.
  const wxArrayString before = frame->GetLastFiles();

  struct Case {
    const char* what;
    wxArrayString files;
    const char* logged;
  } const cases[] = {
      {"second file of another size", Files({"a.tif", "wide.tif"}),
       "brontel::MainFrame::CreateWin: qub exception: ReadSequence(): The frame metadata differs from "
       "the sequence metadata!"},
      {"constant image", Files({"constant.tif"}), "brontel::MainFrame::CreateWin: qub exception: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that Logged only sees what this attempt wrote.
    frame->GetLogText()->Clear();
    EXPECT_EQ(Open(c.files), nullptr);
    EXPECT_TRUE(Logged(c.logged)) << LogText();
    // Which file and what in it.
    if (c.files.size() == 2) {
      // wide.tif is the second file of the case. Its 7 x 5 x 3 is compared with 6 x 5 x 3, taken
      // from the first file, a.tif.
      EXPECT_TRUE(Logged(c.files[1].utf8_string() + ": its size 7 x 5 x 3 differs from the sequence's 6 x 5 x 3."))
          << LogText();
    }
    // Pumping lets any deferred destruction of a half-built window finish before windows are
    // counted.
    EXPECT_TRUE(pldtest::PumpUntilIdle());
    EXPECT_EQ(frame->GetViewerCount(), 1);
    // Two windows are expected: the main frame and the viewer that opened a.tif before the loop.
    EXPECT_EQ(wxTopLevelWindows.size(), 2u) << "a window stayed behind";
    EXPECT_EQ(frame->GetLastFiles(), before);
  }
}

// The refusal keeps its text; the record beside it names the file, what differs and both values.
TEST_F(ViewerCreationTest, MismatchedFilesAreNamedWithWhatDiffers) {
  // Both slices are 8 x 4 pixels of value 100 and differ only in the image position tag
  // (0020,0032). Its z of 2.5 mm appears in the record as 2500 µm.
  const std::string dir = sandbox.workDir + "/";
  // Two 8 x 4 slices of one DICOM series, 2.5 mm apart.
  for (const auto& [name, z] : {std::pair<const char*, const char*>{"s0.dcm", "0"}, {"s1.dcm", "2.5"}}) {
    const dicomtest::Bytes pixels(8 * 4, 100);
    const dicomtest::Bytes file = dicomtest::DicomBytes("1.2.840.10008.1.2.1", false)
                                      .Text(0x0020, 0x0032, "DS", std::string("0\\0\\") + z)
                                      .Image(4, 8, 1, 1, 8, 8, "MONOCHROME2")
                                      .Native("OB", pixels)
                                      .File();
    // A temporary stream writes the raw bytes and closes the file at the end of the statement,
    // before anything reads it.
    std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  }
  apptest::WriteImage<unsigned short>(dir + "image.tif", 6, 5, 3);
  // The labels are 3 wide against the image's 6, which is the only difference.
  apptest::WriteImage<unsigned char>(dir + "labels.tif", 3, 5, 3);
  const struct {
    const char* what;
    wxArrayString images, labels;
    std::string refusal, record;
  } cases[] = {
      {"DICOM slices at two positions", Files({"s0.dcm", "s1.dcm"}), {}, "sequence metadata!",
       dir + "s1.dcm: its offset (0, 0, 2500) \u00b5m differs from the sequence's (0, 0, 0) \u00b5m."},
      {"labels of another size", Files({"image.tif"}), Files({"labels.tif"}), "reference metadata!",
       dir + "labels.tif: its size 3 x 5 x 3 differs from the image's 6 x 5 x 3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame->GetLogText()->Clear();
    // Cases with labels go through the two-list OpenWin. That refusal names "reference metadata"
    // instead of "sequence metadata" for slices within one series.
    EXPECT_EQ(c.labels.empty() ? Open(c.images)
                               : frame->OpenWin(c.images, c.labels, wxDefaultPosition, wxDefaultSize, false),
              nullptr);
    EXPECT_TRUE(Logged("qub exception: ReadSequence(): The frame metadata differs from the " + c.refusal))
        << LogText();
    EXPECT_TRUE(Logged(c.record)) << LogText();
  }
  // Every open in this test is refused, so no viewer is counted.
  EXPECT_EQ(frame->GetViewerCount(), 0);
}

namespace {

using RGB8 = qub::RGB_generic<unsigned char>;
using RGB16 = qub::RGB_generic<unsigned short>;
using Complex = std::complex<float>;

// Voxel (x, y, z) of file k: a value no other voxel of the file has.
template <class T>
T Known(size_t x, size_t y, size_t z, size_t k);
// Within the 6 x 5 x 3 volume each channel depends on one coordinate only. For example, (5, 4, 2)
// with k = 1 gives (101, 120, 125), all within 8 bits.
template <>
RGB8 Known(size_t x, size_t y, size_t z, size_t k) {
  return RGB8(static_cast<unsigned char>(20 * x + k), static_cast<unsigned char>(30 * y),
              static_cast<unsigned char>(60 * z + 5));
}
// The largest channels are 25000 + k, 36007 and 40000, which stay below 65536. File k differs only
// by +k in red.
template <>
RGB16 Known(size_t x, size_t y, size_t z, size_t k) {
  return RGB16(static_cast<unsigned short>(5000 * x + k), static_cast<unsigned short>(9000 * y + 7),
               static_cast<unsigned short>(20000 * z));
}
// Within one slice the real part follows x and the imaginary part follows y, so the slice's voxels
// differ. File k shifts the real part by 0.25 k.
template <>
Complex Known(size_t x, size_t y, size_t z, size_t k) {
  return Complex(float(x) + 0.25f * float(k), float(y) - 2.f * float(z));
}

// Resolution 1 on every axis gives a view scale of 1 (checked at the start of
// ExpectShowsKnownVoxels), so one voxel maps to one screen pixel.
template <class T>
void WriteKnown(const std::string& path, size_t k) {
  qub::Image3d<T> img;
  img.MakeRoom(6, 5, 3);
  img.SetResolution(qub::Resolution(qub::Vector3d<float>(1, 1, 1)));
  for (size_t z = 0; z < 3; ++z)
    for (size_t y = 0; y < 5; ++y)
      for (size_t x = 0; x < 6; ++x) img.SetVoxel(x, y, z, Known<T>(x, y, z, k));
  img.SaveImage(path.c_str());
}

// The XY picture shows voxel (x, y) of the middle slice at pixel (x, y), in the colour the
// viewer's own mapping module gives that voxel, and the info text follows the voxel type.
template <class T>
void ExpectShowsKnownVoxels(brontel::ViewerFrame* viewer, size_t k) {
  // The cast is null unless the viewer was built for voxel type T, so a wrong viewer type fails
  // here.
  auto* canvas = dynamic_cast<pld::pld_ImageBrontelCanvas<T>*>(viewer->GetCanvas());
  ASSERT_NE(canvas, nullptr);
  const pld::pld_ViewGeometry& g = canvas->GetGeometry();
  ASSERT_EQ(g.scale, qub::Vector3d<float>(1, 1, 1));
  // Equal offsets put voxel (0, 0) at pixel (0, 0), which the pixel-by-pixel comparison relies on.
  ASSERT_EQ(g.visibleBox.offset, g.imageBox.offset);
  const wxSize s = canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetClientSize();
  ASSERT_GE(s.x, 6);
  ASSERT_GE(s.y, 5);
  // The picture is drawn off screen. The DC's scope ends before ConvertToImage so that the bitmap
  // is released first.
  wxBitmap bmp(s.x, s.y, 24);
  {
    wxMemoryDC dc(bmp);
    canvas->Draw(dc, pld::pld_PROJECTION_XY);
  }
  const wxImage picture = bmp.ConvertToImage();
  int distinct = 0;
  for (size_t y = 0; y < 5; ++y)
    for (size_t x = 0; x < 6; ++x) {
      // z = 1 is the middle of the file's 3 slices.
      const T voxel = Known<T>(x, y, 1, k);
      pld::Buffer2d<RGB8> colour(1, 1);
      // The expected colour comes from the canvas's own mapper, so the check holds for whatever
      // mapping the viewer picked.
      canvas->GetMapper().Map(&voxel, colour);
      const RGB8 c = colour.pixels[0];
      EXPECT_EQ(wxColour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y)),
                wxColour(c.red, c.green, c.blue))
          << x << ", " << y;
      // This counts the 30 pixels that differ from pixel (0, 0). Requiring more than 20 stops a
      // mapping that paints nearly everything one colour from passing the colour check.
      distinct += picture.GetRed(x, y) != picture.GetRed(0, 0) || picture.GetGreen(x, y) != picture.GetGreen(0, 0) ||
                  picture.GetBlue(x, y) != picture.GetBlue(0, 0);
    }
  EXPECT_GT(distinct, 20) << "the known voxels must map to telling colours";
}

}  // namespace

// RGB series, 16-bit RGB and complex files open through the program's -seq option in viewers of
// their own type, with the Sequence, View and Mapping menus.
TEST_F(ViewerCreationTest, RgbAndComplexFilesOpenInViewersOfTheirType) {
  // The two files form a two-point series that differs only by k, which adds 1 to red.
  WriteKnown<RGB8>(sandbox.workDir + "/rgb_0.tif", 0);
  WriteKnown<RGB8>(sandbox.workDir + "/rgb_1.tif", 1);
  WriteKnown<RGB16>(sandbox.workDir + "/rgb16.ics", 0);
  WriteKnown<Complex>(sandbox.workDir + "/complex.ics", 0);

  const struct {
    std::vector<const char*> files;
    const char* type;
    void (*check)(brontel::ViewerFrame*, size_t);
  } cases[] = {
      {{"rgb_0.tif", "rgb_1.tif"}, "RGB", ExpectShowsKnownVoxels<RGB8>},
      {{"rgb16.ics"}, "RGB16", ExpectShowsKnownVoxels<RGB16>},
      {{"complex.ics"}, "complex", ExpectShowsKnownVoxels<Complex>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    wxArrayString args;
    // The -seq entry, prefixed with the work folder like the files, comes first, followed by the
    // files in series order.
    args.Add(wxString::FromUTF8(sandbox.workDir + "/-seq"));
    for (const char* f : c.files) args.Add(wxString::FromUTF8(sandbox.workDir + "/" + f));
    const int before = frame->GetViewerCount();
    frame->OpenFiles(args);
    ASSERT_EQ(frame->GetViewerCount(), before + 1) << LogText();
    brontel::ViewerFrame* viewer = nullptr;
    // OpenFiles returns no viewer, so it is found among the top-level windows by its title, which
    // is the first file's name.
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* v = dynamic_cast<brontel::ViewerFrame*>(w); v && v->GetTitle() == c.files[0]) viewer = v;
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->IsShown());
    EXPECT_EQ(viewer->GetCanvas()->GetImageCount(), int(c.files.size()));
    wxMenuBar* bar = viewer->GetMenuBar();
    // File is not shown here but counts among the four menus; the other three follow it in this
    // order.
    ASSERT_EQ(bar->GetMenuCount(), 4u);
    EXPECT_EQ(bar->GetMenuLabel(1), "&Sequence");
    EXPECT_EQ(bar->GetMenuLabel(2), "&View");
    EXPECT_EQ(bar->GetMenuLabel(3), "&Mapping");
    c.check(viewer, 0);
  }
  // The second time point of the series shows its own voxels.
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* v = dynamic_cast<brontel::ViewerFrame*>(w); v && v->GetTitle() == "rgb_0.tif") {
      // Moves to the second time point, so the expected voxels are those written with k = 1.
      ASSERT_TRUE(v->GetCanvas()->ShowNextImage());
      ExpectShowsKnownVoxels<RGB8>(v, 1);
    }
}

TEST_F(ViewerCreationTest, RgbAndComplexRefusalsLeaveNoWindow) {
  WriteKnown<RGB8>(sandbox.workDir + "/rgb.tif", 0);
  apptest::WriteImage<unsigned char>(sandbox.workDir + "/gray.tif");
  qub::Image3d<Complex> nothing;  // no finite part: read as zeros, so every part is constant
  nothing.MakeRoom(4, 4, 2);
  for (Complex& v : nothing)
    v = Complex(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
  nothing.SaveImage((sandbox.workDir + "/nothing.ics").c_str());

  const struct {
    const char* what;
    wxArrayString files;
    std::string logged;
  } cases[] = {
      {"RGB then gray", Files({"rgb.tif", "gray.tif"}), sandbox.workDir + "/gray.tif: Formats of images are not same"},
      {"gray then RGB", Files({"gray.tif", "rgb.tif"}), sandbox.workDir + "/rgb.tif: Formats of images are not same"},
      {"complex without a finite part", Files({"nothing.ics"}),
       "brontel::MainFrame::CreateWin: qub exception: Consistency check failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame->GetLogText()->Clear();
    EXPECT_EQ(Open(c.files), nullptr);
    EXPECT_TRUE(Logged(c.logged)) << LogText();
    EXPECT_TRUE(pldtest::PumpUntilIdle());
    EXPECT_EQ(frame->GetViewerCount(), 0);
    // No viewer was opened earlier in this test, so only the main frame may remain.
    EXPECT_EQ(wxTopLevelWindows.size(), 1u) << "a window stayed behind";
  }
}

// Files that declare an axis of no voxels (other extents huge) are refused by name and open nothing.
TEST_F(ViewerCreationTest, ImagesWithoutVoxelsAreRefusedAndOpenNoViewer) {
  // The inputs come from the source tree's fuzz corpus, and only their file names are reused in
  // the sandbox.
  const std::string corpus = std::string(PLD_SOURCE_DIR) + "/tests/qub/fuzz/corpus/";
  for (const char* name : {"ics/zero-slices-huge-plane.ics", "hdf5/zero-slices-huge-plane.h5"}) {
    SCOPED_TRACE(name);
    const std::string file = sandbox.workDir + "/" + std::filesystem::path(name).filename().string();
    // overwrite_existing keeps copy_file from throwing if the target already exists.
    std::filesystem::copy_file(corpus + name, file, std::filesystem::copy_options::overwrite_existing);
    frame->GetLogText()->Clear();
    wxArrayString args;
    args.Add(wxString::FromUTF8(sandbox.workDir + "/-seq"));
    args.Add(wxString::FromUTF8(file));
    frame->OpenFiles(args);
    EXPECT_TRUE(pldtest::PumpUntilIdle());
    EXPECT_EQ(frame->GetViewerCount(), 0);
    EXPECT_EQ(wxTopLevelWindows.size(), 1u) << "a window stayed behind";
    // The record names the copied file's full path and the axis that has no voxels.
    EXPECT_TRUE(Logged(file + ": the image has no voxels (z size is 0)")) << LogText();
  }
}
