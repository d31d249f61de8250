// The info frame of viewers opened from files: voxel sizes in the units the formats store, and
// the long texts of a large calibrated image.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../lib/viewer/info_frame_checks.h"
#include "dicom_bytes.h"
#include "main_frame_fixture.h"
#include "program_fixture.h"
#include "x_input.h"
#include "viewer/pld_canvas.h"
#include "wdr/info_wdr.h"

#include <qub/image3d.h>

namespace {

class InfoFrameFiles : public MainFrameTest {
 protected:
  std::string Path(const std::string& name) const { return sandbox.workDir + "/" + name; }
  void Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // The shown info frame of a viewer of the file; null when it did not open.
  wxFrame* InfoOf(const std::string& name, pld::pld_BrontelCanvas** canvas = nullptr) {
    brontel::ViewerFrame* viewer =
        frame->OpenWin(wxArrayString(1, wxString::FromUTF8(Path(name))), wxDefaultPosition, wxDefaultSize, false);
    if (!viewer) return nullptr;
    if (canvas) *canvas = viewer->GetCanvas();
    viewer->GetCanvas()->InfoFrame_Show(true);
    wxFrame* info = viewer->GetCanvas()->InfoFrame_Get();
    return pldtest::PumpUntilOnScreen(info) ? info : nullptr;
  }

  apptest::ProgramSandbox sandbox;
};

// 4 x 3 x 2 8-bit voxels, the in-plane and slice spacing as DICOM decimal strings (millimetres).
dicomtest::Bytes Dicom(const std::string& pixelSpacing, const std::string& sliceSpacing, unsigned columns = 4,
                       unsigned rows = 3, unsigned frames = 2) {
  return dicomtest::DicomBytes("1.2.840.10008.1.2.1", false)
      .Text(0x0018, 0x0088, "DS", sliceSpacing)
      .Image(rows, columns, frames, 1, 8, 8, "MONOCHROME2")
      .Text(0x0028, 0x0030, "DS", pixelSpacing)
      .Native("OB", dicomtest::Bytes(std::size_t(columns) * rows * frames, 100))
      .File();
}

// 4 x 3 x 2 8-bit voxels in one ICS file, each axis scale per unit.
std::vector<unsigned char> Ics(const std::string& scale, const std::string& unit) {
  const std::string header = "\t\nics_version\t2.0\nfilename\tvoxels\nlayout\tparameters\t4\n"
                             "layout\torder\tbits\tx\ty\tz\nlayout\tsizes\t8\t4\t3\t2\nlayout\tsignificant_bits\t8\n"
                             "representation\tformat\tinteger\nrepresentation\tsign\tunsigned\n"
                             "representation\tcompression\tuncompressed\nrepresentation\tbyte_order\t1\n"
                             "parameter\tscale\t1\t" +
                             scale + "\t" + scale + "\t" + scale + "\nparameter\tunits\tbits\t" + unit + "\t" + unit +
                             "\t" + unit + "\nend\t\n";
  std::vector<unsigned char> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), 4 * 3 * 2, 100);
  return bytes;
}

// A one-page TIFF of 4 x 3 8-bit voxels whose resolution is whole pixels per inch, its slices
// 0.3 um apart as its description says.
std::vector<unsigned char> TiffPerInch(std::uint32_t pixelsPerInch) {
  const std::string description = "unit=micron\nspacing=0.3\n";
  std::vector<unsigned char> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto u16 = [&](unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  const std::uint32_t resolution = 8 + 2 + 13 * 12 + 4, pixels = resolution + 16, text = pixels + 12;
  const struct {
    unsigned tag, type;
    std::uint32_t count, value;
  } entries[] = {{256, 3, 1, 4},  {257, 3, 1, 3},      {258, 3, 1, 8},  {259, 3, 1, 1},  {262, 3, 1, 1},
                 {270, 2, std::uint32_t(description.size() + 1), text}, {273, 4, 1, pixels},
                 {277, 3, 1, 1},  {278, 3, 1, 3},      {279, 4, 1, 12}, {282, 5, 1, resolution},
                 {283, 5, 1, resolution + 8},          {296, 3, 1, 2}};
  u16(13);
  for (const auto& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    u32(e.value);
  }
  u32(0);
  for (int axis = 0; axis < 2; ++axis) {
    u32(pixelsPerInch);
    u32(1);
  }
  b.insert(b.end(), 12, 100);
  b.insert(b.end(), description.begin(), description.end());
  b.push_back(0);
  return b;
}

// A voxel of 0.3 um, as each format stores it in each unit it takes, shows as 300 nm.
TEST_F(InfoFrameFiles, AVoxelOfPointThreeMicrometresInEveryUnitShowsAsThreeHundredNanometres) {
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;  // empty: written through the image layer
    const char* nanometres;
  } cases[] = {
      {"millimetres.dcm", Dicom("0.0003\\0.0003", "0.0003"), "300 x 300 x 300"},
      {"millimetres.ics", Ics("0.0003", "mm"), "300 x 300 x 300"},
      {"micrometres.ics", Ics("0.3", "micrometer"), "300 x 300 x 300"},
      {"nanometres.ics", Ics("300", "nm"), "300 x 300 x 300"},
      {"metres.ics", Ics("0.0000003", "m"), "300 x 300 x 300"},
      {"micrometres.h5", {}, "300 x 300 x 300"},
      {"micrometres.tif", {}, "300 x 300 x 300"},
      // 0.2999988 um across: the nearest whole number of pixels per inch.
      {"inches.tif", TiffPerInch(84667), "300 x 300 x 300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes.empty()) {
      qub::Image3d<unsigned char> image;
      image.MakeRoom(4, 3, 2);
      image.SetResolution(qub::Resolution(qub::Vector3d<float>(1 / 0.3f, 1 / 0.3f, 1 / 0.3f), true));
      image.SaveImage(Path(c.name).c_str());
    } else {
      Write(c.name, c.bytes);
    }
    wxFrame* info = InfoOf(c.name);
    ASSERT_NE(info, nullptr) << LogText();
    EXPECT_EQ(info->FindWindow(pld::ID_INFO_PIXEL_SIZE_NM)->GetLabel().ToStdString(), c.nanometres);
  }
}

// Whether each text of the shown page ends within the frame's client area, at the toolkit's
// font, and lies whole in the room its page gives it.
::testing::AssertionResult ShownTextsWhole(wxFrame* info) {
  auto* nb = dynamic_cast<wxNotebook*>(info->FindWindow(pld::ID_INFO_NOTEBOOK));
  const int width = info->GetClientSize().x;
  for (wxWindow* w : nb->GetCurrentPage()->GetChildren()) {
    const auto* text = dynamic_cast<wxStaticText*>(w);
    if (!text) continue;
    wxClientDC dc(info);
    dc.SetFont(text->GetFont());
    const int end = info->ScreenToClient(text->GetScreenPosition()).x + dc.GetMultiLineTextExtent(text->GetLabel()).x;
    if (end > width)
      return ::testing::AssertionFailure() << "\"" << text->GetLabel() << "\" ends at " << end << " of "
                                           << width;
  }
  return pldtest::PageShowsEachTextWhole(info);
}

// A stack of 32 x 38.4 x 30 mm: the frame is as wide as the image page's longest text, and
// keeps it whole when a window manager gives the frame back the size it had before its texts
// were written, as it may when it maps the frame after the fit: the frame fits them again at
// once, and so when a text or the page on view changes, whichever page it shows.
TEST_F(InfoFrameFiles, LongTextsOfAMillimetreStackShowWholeOnEveryPage) {
  Write("large.dcm", Dicom("3.2\\3.2", "3", 10, 12, 10));
  pld::pld_BrontelCanvas* canvas = nullptr;
  wxFrame* info = InfoOf("large.dcm", &canvas);
  ASSERT_NE(info, nullptr) << LogText();
  auto* nb = dynamic_cast<wxNotebook*>(info->FindWindow(pld::ID_INFO_NOTEBOOK));
  EXPECT_EQ(info->FindWindow(pld::ID_INFO_IMAGE_SIZE_UM)->GetLabel(), "32000.000 x 38400.000 x 30000.000");
  const wxSize placeholders = info->GetMinSize();  // fitted to the texts it was made with
  ASSERT_LT(placeholders.x, info->GetSize().x);
  enum class Then { Nothing, PageBroughtToView, CutMoves };
  const struct {
    Then then;
    const char* what;
  } afterwards[] = {
      {Then::Nothing, "nothing else"}, {Then::PageBroughtToView, "brought to view"}, {Then::CutMoves, "the cut moves"}};
  for (int page : {0, 1, 2}) {
    for (const auto& a : afterwards) {
      const Then then = a.then;
      SCOPED_TRACE(std::string(a.what) + " on page " + std::to_string(page));
      nb->SetSelection(then == Then::PageBroughtToView ? (page + 1) % 3 : page);
      ASSERT_TRUE(pldtest::PumpUntilIdle());
      info->SetSize(placeholders);
      ASSERT_TRUE(pldtest::PumpUntilIdle());
      if (then == Then::CutMoves) {
        qub::Vector3d<float> cut = canvas->GetGeometry().cut;
        cut.x += cut.x < 16000.f ? 3200.f : -3200.f;
        canvas->ChangeCut(cut);
      } else if (then == Then::PageBroughtToView) {
        nb->SetSelection(page);
      }
      // The display lays the pages out at the new size a moment later.
      pldtest::PumpUntil([&] { return bool(ShownTextsWhole(info)); });
      EXPECT_TRUE(ShownTextsWhole(info));
    }
  }
}

// Without a window manager another program may give the frame any size (xdotool's windowsize
// does): halved on each page, the frame takes back the size its texts need on the size event of
// that change, before any pointer move.
TEST_F(InfoFrameFiles, AFrameHalvedWithoutAWindowManagerRefitsOnItsSizeEvent) {
  Write("large.dcm", Dicom("3.2\\3.2", "3", 10, 12, 10));
  wxFrame* info = InfoOf("large.dcm");
  ASSERT_NE(info, nullptr) << LogText();
  auto* nb = dynamic_cast<wxNotebook*>(info->FindWindow(pld::ID_INFO_NOTEBOOK));
  pldtest::XInput display;
  const std::string id = pldtest::XidOf(info);
  ASSERT_TRUE(display.ok() && !id.empty());
  auto sizeEvents = std::make_shared<int>(0);
  info->Bind(wxEVT_SIZE, [sizeEvents](wxSizeEvent& e) {
    e.Skip();
    ++*sizeEvents;
  });
  for (int page : {0, 1, 2}) {
    SCOPED_TRACE("page " + std::to_string(page));
    nb->SetSelection(page);
    ASSERT_TRUE(pldtest::PumpUntilIdle());
    int fullW = 0, fullH = 0, w = 0, h = 0;
    ASSERT_TRUE(display.Size(id, fullW, fullH));
    ASSERT_TRUE(ShownTextsWhole(info));
    *sizeEvents = 0;
    ASSERT_TRUE(display.Resize(id, fullW / 2, fullH / 2));
    ASSERT_TRUE(pldtest::PumpUntil([&] { return *sizeEvents > 0; }, 10000)) << "the frame was not told of the change";
    EXPECT_TRUE(pldtest::PumpUntil([&] { return display.Size(id, w, h) && w == fullW && h == fullH; }, 10000))
        << w << " x " << h << ", needs " << fullW << " x " << fullH;
    ASSERT_TRUE(pldtest::PumpUntilIdle());
    // The shrink's, and the refit's.
    EXPECT_LE(*sizeEvents, 2);
    EXPECT_TRUE(ShownTextsWhole(info));
  }
}

}  // namespace
