/*
 * Builds int images in which each voxel's value encodes its x, y, z and time point, together with
 * a mapper that turns that value into a colour whose red, green and blue are x + 1, y + 1 and z +
 * 1. The fixture opens a ProbeCanvas in a frame over such an image and draws a view into a bitmap.
 * It can also pan the visible box by whole voxels. ShowsVoxels then checks every pixel against the
 * colour of the voxel that the geometry's zoom, pan and reversal put there, expecting black
 * outside the image.
 */
#include "typed_canvas_fixture.h"

#include "gui_test.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <cmath>

namespace pldtest {

// Each coordinate gets 1 added so that no voxel codes to black, the colour expected outside the
// image; e.g. (2, 0, 1) at t 0 gives 3 + 1000 + 2000000 = 2001003.
int VoxelCode(int x, int y, int z, int t) { return (x + 1) + 1000 * (y + 1) + 1000000 * (z + 1) + kTimeCode * t; }

// Counts each call, then drops multiples of kTimeCode and splits the rest into decimal groups:
// 2001003 maps to red 3, green 1, blue 2. Each index must stay below 255 to fit a channel.
void CodeMapper::Map(const int* voxels, pld::Buffer2d<qub::RGB_generic<unsigned char>>& out) const {
  ++calls;
  const long n = static_cast<long>(out.width) * out.height;
  for (long i = 0; i < n; ++i) {
    const int c = voxels[i] % kTimeCode;
    out.pixels[i] = qub::RGB_generic<unsigned char>(static_cast<unsigned char>(c % 1000),
                                                    static_cast<unsigned char>(c / 1000 % 1000),
                                                    static_cast<unsigned char>(c / 1000000));
  }
}

std::unique_ptr<hyx::Image4d<int>> MakeCodedImage(const qub::Vector3d<std::size_t>& size, int count,
                                                  const qub::Vector3d<float>& offset, const qub::Vector3d<float>& res) {
  const qub::Resolution r(res, true);
  auto img = std::make_unique<hyx::Image4d<int>>(&offset, &r);
  img->MakeRoom(size, static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    // The pointer walk fills x fastest, then y, then z, which is the order of the image's
    // contiguous voxels.
    int* v = img->GetFirstVoxelAddr(t);
    for (std::size_t z = 0; z < size.z; ++z)
      for (std::size_t y = 0; y < size.y; ++y)
        for (std::size_t x = 0; x < size.x; ++x) *v++ = VoxelCode(int(x), int(y), int(z), t);
    img->SetImageName(t, wxString::Format("/data/run/cell_t%d.tif", t));
  }
  return img;
}

// Gives the image axes shown horizontally, vertically and along depth; YZ, and any view not named,
// puts z across and y down.
ViewAxes AxesOf(pld::pld_ProjectionType view) {
  switch (view) {
    case pld::pld_PROJECTION_XY:
      return {0, 1, 2};
    case pld::pld_PROJECTION_XZ:
      return {0, 2, 1};
    default:
      return {2, 1, 0};
  }
}

void TypedCanvasTest::TearDown() { DestroyAllTopLevels(); }

// The canvas takes the image, while image keeps a plain pointer for the checks. The visible box is
// recomputed only after the client reaches the asked size, so it matches the final window.
void TypedCanvasTest::Open(std::unique_ptr<hyx::Image4d<int>> img, const wxSize& client) {
  frame = new wxFrame(nullptr, wxID_ANY, "typed canvas test", wxPoint(40, 40), wxDefaultSize);
  frame->SetClientSize(client);
  image = img.get();
  canvas = new ProbeCanvas(frame, mapper, img.release(), true);
  canvas->SetSize(frame->GetClientSize());
  canvas->SetPointerStyle(pld::pld_CutPointerStyle(0, wxColour(0, 255, 0)));
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return canvas->GetClientSize() == client; }));
  canvas->RecomputeVisible();
  ASSERT_TRUE(PumpUntilOnScreen(frame));
}

wxImage TypedCanvasTest::DrawView(pld::pld_ProjectionType view) {
  const wxSize s = canvas->GetDrWin(view)->GetClientSize();
  wxBitmap bmp(s.x, s.y, 24);
  {
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    canvas->Draw(dc, view);
  }
  return bmp.ConvertToImage();
}

// Sets each axis of the visible offset to k voxels past the image offset, dividing by the
// per-micron resolution: k.x = 3 at 2 per micron moves 1.5 microns. The canvas is then told the
// visible box changed.
void TypedCanvasTest::PanToVoxels(const qub::Vector3d<int>& k) {
  pld::pld_ViewGeometry& g = canvas->Geom();
  const qub::Vector3d<float> res = image->GetResolution().GetRes();
  for (int a = 0; a < 3; ++a)
    pld::Axis(g.visibleBox.offset, a) = pld::Axis(g.imageBox.offset, a) + float(a == 0   ? k.x
                                                                                : a == 1 ? k.y
                                                                                         : k.z) /
                                                                              pld::Axis(res, a);
  canvas->OnVis3dChange(pld::pld_PROJECTION_ALL);
}

qub::Vector3d<int> TypedCanvasTest::MaxPan() const {
  const pld::pld_ViewGeometry& g = canvas->GetGeometry();
  const qub::Vector3d<float> res = image->GetResolution().GetRes();
  int k[3];
  for (int a = 0; a < 3; ++a) {
    const float room = (pld::Axis(g.imageBox.size, a) - pld::Axis(g.visibleBox.size, a)) * pld::Axis(res, a);
    k[a] = room > 0.f ? static_cast<int>(std::floor(room + 1e-3f)) : 0;
  }
  return {k[0], k[1], k[2]};
}

::testing::AssertionResult TypedCanvasTest::ShowsVoxels(const wxImage& picture, pld::pld_ProjectionType view,
                                                        const qub::Vector3d<int>& pan, int depthVoxel,
                                                        int cornerCut) const {
  const pld::pld_ViewGeometry& g = canvas->GetGeometry();
  const ViewAxes ax = AxesOf(view);
  const int n[3] = {int(image->GetSizeX()), int(image->GetSizeY()), int(image->GetSizeZ())};
  const int k[3] = {pan.x, pan.y, pan.z};
  const int W = picture.GetWidth(), H = picture.GetHeight();
  if (W < 2 || H < 2) return ::testing::AssertionFailure() << "picture " << W << " x " << H;
  // Voxel under pixel p along image axis a: pan + p / f, f = zoom + 1 or 1 / (1 - zoom).
  auto voxel = [&](int a, int p) {
    // At zoom 1, f is 2 and pixel 5 shows pan + 2; at zoom -1 each pixel skips 2 voxels and pixel
    // 5 shows pan + 10. Indices past the image come back as -1.
    const int v = g.zoom >= 0 ? k[a] + p / (g.zoom + 1) : k[a] + p * (1 - g.zoom);
    return v < n[a] ? v : -1;
  };
  int bad = 0;
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      // Skips pixels whose summed distance to the nearest corner is below cornerCut.
      if (std::min(c, W - 1 - c) + std::min(r, H - 1 - r) < cornerCut) continue;
      int idx[3];
      // A reversed axis reads the pixel column or row from the far side.
      idx[ax.h] = voxel(ax.h, g.reversed[ax.h] ? W - 1 - c : c);
      idx[ax.v] = voxel(ax.v, g.reversed[ax.v] ? H - 1 - r : r);
      idx[ax.d] = depthVoxel;
      const bool inside = idx[0] >= 0 && idx[1] >= 0 && idx[2] >= 0;
      const wxColour want = inside ? ColourOf(idx[0], idx[1], idx[2]) : wxColour(0, 0, 0);
      const wxColour got(picture.GetRed(c, r), picture.GetGreen(c, r), picture.GetBlue(c, r));
      // Every mismatch is counted, but only the first three are described.
      if (got != want && bad++ < 3)
        result << "pixel (" << c << ", " << r << ") of " << W << " x " << H << ": got "
               << got.GetAsString(wxC2S_CSS_SYNTAX) << ", want " << want.GetAsString(wxC2S_CSS_SYNTAX) << "; ";
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  return result << bad << " pixels differ";
}

}  // namespace pldtest
