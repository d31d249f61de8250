#pragma once
// A typed canvas over a synthetic int image whose voxels encode their own position and time
// point, drawn through a mapper that turns the code into a colour, so that every picture
// pixel tells which voxel it shows.
#include "canvas_access.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_imagecanvas3d.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <memory>
#include <vector>

namespace pldtest {

// Voxel (x, y, z) of time point t holds (x+1) + 1000 (y+1) + 1000000 (z+1) + kTimeCode t.
constexpr int kTimeCode = 300000000;
int VoxelCode(int x, int y, int z, int t = 0);

// Colour (x+1, y+1, z+1) for a code; 0 (no voxel) is black. Counts its calls.
class CodeMapper : public pld::pld_Mapper<int> {
 public:
  void Map(const int* voxels, pld::Buffer2d<qub::RGB_generic<unsigned char>>& out) const override;
  mutable int calls = 0;
};

// An image of the given size and time points with the codes above; frame t is named
// "/data/run/cell_t<t>.tif".
std::unique_ptr<hyx::Image4d<int>> MakeCodedImage(const qub::Vector3d<std::size_t>& size, int count,
                                                  const qub::Vector3d<float>& offset, const qub::Vector3d<float>& res);

class ProbeCanvas : public pld::pld_ImageBrontelCanvas<int> {
 public:
  ProbeCanvas(wxWindow* parent, const pld::pld_Mapper<int>& mapper, hyx::Image4d<int>* image, bool own)
      : pld::pld_ImageBrontelCanvas<int>(parent, mapper, image, own, wxID_ANY, wxDefaultPosition, wxDefaultSize) {}
  pld::pld_ViewGeometry& Geom() { return pld::pld_CanvasTestAccess::Geom(*this); }
  hyx::ImageIterator& Iterator() { return pld::pld_CanvasTestAccess::Playback(*this).Iterator(); }
  const wxTimer& Timer() const { return pld::pld_CanvasTestAccess::Playback(*this).Timer(); }
  bool SliceDirty(int v) const { return m_views[v].sliceDirty; }
  const pld::Buffer2d<qub::RGB_generic<unsigned char>>& ViewBuffer(int v) const { return m_views[v].buffer; }
  using pld::pld_ImageBrontelCanvas<int>::GetColourInfo;
  using pld::pld_ImageBrontelCanvas<int>::InfoFrame_UpdatePixelInfo;
  using pld::pld_ImageBrontelCanvas<int>::RecomputeVisible;

  void OnTimeChange() override {
    pld::pld_ImageBrontelCanvas<int>::OnTimeChange();
    times.push_back(GetTime());
  }
  std::vector<int> times;  // the time point after each OnTimeChange
};

// The view's image axes: horizontal, vertical, depth.
struct ViewAxes {
  int h, v, d;
};
ViewAxes AxesOf(pld::pld_ProjectionType view);

// A frame at (40, 40) whose client area the canvas fills; no cut pointer is drawn.
class TypedCanvasTest : public ::testing::Test {
 protected:
  void TearDown() override;
  // Builds the frame and the canvas (owning the image) and shows them.
  void Open(std::unique_ptr<hyx::Image4d<int>> image, const wxSize& client);
  // Draw of one view into a black bitmap of the window's client size.
  wxImage DrawView(pld::pld_ProjectionType view);
  // Sets the visible box offset to whole voxels (k per axis from the image box offset) and
  // marks every view dirty.
  void PanToVoxels(const qub::Vector3d<int>& k);
  // Largest whole-voxel pan per axis at the current zoom.
  qub::Vector3d<int> MaxPan() const;
  // Every pixel of picture shows the voxel that the window's geometry puts there: pixel p along
  // an axis shows voxel pan + p / f (f the zoom factor; mirrored for reversed axes), the depth
  // voxel is depth (or the last voxel for a projection of this monotone code), time point t.
  // Pixels within cornerCut (city-block distance) of a corner are not compared: the sunken
  // border's rounded corners reach into screenshots.
  ::testing::AssertionResult ShowsVoxels(const wxImage& picture, pld::pld_ProjectionType view,
                                         const qub::Vector3d<int>& pan, int depthVoxel, int cornerCut = 0) const;
  // The colour a voxel maps to.
  static wxColour ColourOf(int x, int y, int z) { return wxColour(x + 1, y + 1, z + 1); }

  wxFrame* frame = nullptr;
  ProbeCanvas* canvas = nullptr;
  hyx::Image4d<int>* image = nullptr;  // owned by the canvas
  CodeMapper mapper;
};

}  // namespace pldtest
