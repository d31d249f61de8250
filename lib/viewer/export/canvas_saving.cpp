/*
 * Builds the pictures the canvas saves, as RGB images on a white page. A view save repaints the
 * back buffers of the selected shown windows and pastes their pictures where ComposeView puts
 * them. A gallery save moves the cut through the slices, paints the XY window's whole picture at
 * each one and copies it into its grid tile, with CutRestorer putting the cut back afterwards.
 * SaveFrame writes a 3D frame as it is and is instantiated for each canvas type.
 */
#include "viewer/export/canvas_saving.h"

#include "base/canvas_types.h"
#include "viewer/drwin3d.h"
#include "viewer/export/picture_layout.h"
#include "viewer/pld_canvas.h"

#include <qub/exceptions.h>
#include <qub/memory_budget.h>
#include <qub/rgb.h>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <cstring>

namespace pld {

namespace {

using RgbImage = qub::Image3d<qub::RGB_generic<unsigned char>>;
// Bytes, MakeWhite and CopyPictureBlock treat voxels as packed three-byte RGB, so a page of n
// voxels is n * 3 bytes.
static_assert(sizeof(qub::RGB_generic<unsigned char>) == 3, "RGB voxels are copied as packed bytes");

unsigned char* Bytes(RgbImage& image) { return reinterpret_cast<unsigned char*>(image.GetFirstVoxelAddr()); }

// A white RGB image of w x h x 1, default offset and resolution.
void MakeWhite(RgbImage& image, int w, int h) {
  image.MakeRoom(static_cast<std::size_t>(w), static_cast<std::size_t>(h), 1);
  if (image.GetNumVoxels()) std::memset(Bytes(image), 255, image.GetNumVoxels() * 3);
}

void Paste(const wxImage& picture, int w, int h, RgbImage& image, int w0, int h0, const PicturePlace& at) {
  // An excluded place, or a window with no picture, leaves its region white.
  if (!at.included || !picture.IsOk()) return;
  CopyPictureBlock(picture.GetData(), picture.GetWidth(), picture.GetHeight(), w, h, Bytes(image), w0, h0, at.x, at.y);
}

}  // namespace

template <class T>
void SaveFrame(const qub::Image3d<T>& frame, const wxString& name) {
  wxLogMessage("Saving: %s", name);
  frame.SaveImage(name.fn_str(), qub::FF_AUTO, true);
}

// The template is defined only here, so each canvas type gets an explicit instantiation.
#define PLD_SAVE_FRAME(T) template void SaveFrame(const qub::Image3d<T>&, const wxString&);
PLD_FOR_EACH_CANVAS_TYPE(PLD_SAVE_FRAME)
#undef PLD_SAVE_FRAME

void SaveCanvasView(pld_BrontelCanvas& canvas, const char* name, int gap, pld_ProjectionType mask) {
  bool in[3];
  wxImage pictures[3];
  for (int i = 0; i < 3; ++i) {
    const pld_ProjectionType view = ViewMask(i);
    in[i] = canvas.IsDrWinShown(view) && (mask == view || mask == pld_PROJECTION_ALL);
    pld_DrWin3d* win = canvas.GetDrWin(view);
    // Hidden windows keep their last picture; only their sizes are read.
    if (in[i]) win->RenderBackBuffer();
    pictures[i] = win->GetViewImage();
  }
  if (!in[0] && !in[1] && !in[2]) {
    wxMessageBox("Selected projection(s) can not be saved\nbecause they are not visible!", "Error", wxOK | wxICON_ERROR,
                 nullptr);
    return;
  }
  // The layout takes width and height from the XY picture and depth from the XZ picture's height,
  // whether or not those windows are included. An XY of 400 x 300 and an XZ of 400 x 80 give w
  // 400, h 300 and d 80, and the YZ picture is pasted as 80 x 300.
  const int w = pictures[0].IsOk() ? pictures[0].GetWidth() : 0;
  const int h = pictures[0].IsOk() ? pictures[0].GetHeight() : 0;
  const int d = pictures[1].IsOk() ? pictures[1].GetHeight() : 0;
  const ViewComposition c = ComposeView(w, h, d, gap, in[0], in[1], in[2]);

  RgbImage image;
  MakeWhite(image, c.width, c.height);
  Paste(pictures[0], w, h, image, c.width, c.height, c.xy);
  Paste(pictures[1], w, d, image, c.width, c.height, c.xz);
  Paste(pictures[2], d, h, image, c.width, c.height, c.yz);
  image.SaveImage(name, qub::FF_AUTO, true);
}

namespace {

// Puts the cut back however the gallery ends.
class CutRestorer {
 public:
  // The cut is captured when the restorer is made. Restore changes it back once only, so the
  // explicit call before the write and the destructor after a throw never both apply it.
  explicit CutRestorer(pld_BrontelCanvas& canvas) : m_canvas(canvas), m_cut(canvas.GetGeometry().cut) {}
  ~CutRestorer() { Restore(); }
  void Restore() {
    if (m_done) return;
    m_done = true;
    m_canvas.ChangeCut(m_cut);
  }

 private:
  pld_BrontelCanvas& m_canvas;
  qub::Vector3d<float> m_cut;
  bool m_done = false;
};

}  // namespace

wxString GalleryRefusal(const pld_BrontelCanvas& canvas, int first, int last, int step, bool fixedRows, int count,
                        int gap, GalleryGrid* layout) {
  const int sz = static_cast<int>(canvas.GetImageSize().z);
  // Each tile holds its slice whole, as the XY window shows it at zoom 0 with room enough (one
  // pixel per voxel at the image's own scale), whatever the views' zoom and place.
  const wxSize tile = canvas.WholePictureSize(pld_PROJECTION_XY);
  // The checks run in order (tile size, then slice range and grid, then memory), and the first
  // failure's text is returned; layout is written only for a gallery that passes all three.
  if (!pld_PictureSizeFits(tile))
    return wxString::Format(
        "The gallery's slices would be %d x %d pixels at this viewer's scale: too large to be drawn.", tile.x, tile.y);
  GalleryGrid grid;
  if (first < 0 || last >= sz || !ComputeGalleryGrid(first, last, step, fixedRows, count, gap, tile.x, tile.y, grid))
    return wxString::Format(
        "The gallery needs slices from 0 to %d, the starting slice not above the ending one, and a step and "
        "row/column count of at least 1.",
        sz - 1);
  // The whole gallery, before any of it is allocated: a page that fits may still leave no room
  // for drawing its tiles.
  const std::uint64_t bytes = GalleryPeakBytes(grid, tile.x, tile.y), budget = qub::MemoryBudget();
  if (bytes > budget)
    return wxString::Format(
        "The gallery would be %d x %d pixels at this viewer's scale and take %s of memory while it is made, more "
        "than the %s one image may take.",
        grid.width, grid.height, wxString(qub::FormatBytes(bytes)), wxString(qub::FormatBytes(budget)));
  if (layout) *layout = grid;
  return wxString();
}

void SaveCanvasGallery(pld_BrontelCanvas& canvas, const char* name, int first, int last, int step, bool fixedRows,
                       int count, int gap) {
  GalleryGrid grid;
  const wxString refusal = GalleryRefusal(canvas, first, last, step, fixedRows, count, gap, &grid);
  if (!refusal.empty()) {
    wxMessageBox(refusal, "Error", wxOK | wxICON_ERROR, nullptr);
    return;
  }
  const wxSize tile = canvas.WholePictureSize(pld_PROJECTION_XY);
  const int sx = tile.x, sy = tile.y;
  // A negative gap is placed as 0.
  if (gap < 0) gap = 0;

  RgbImage image;
  MakeWhite(image, grid.width, grid.height);
  const pld_ViewGeometry& geom = canvas.GetGeometry();
  CutRestorer restorer(canvas);
  const qub::Vector3d<float> c0 = geom.cut;
  int i = 0;
  // k is long long so that k += step cannot overflow past a last slice near INT_MAX; i counts
  // tiles for the grid position.
  for (long long k = first; k <= last; k += step, ++i) {
    // The centre of slice k.
    const double z = static_cast<double>(geom.imageBox.offset.z) +
                     (static_cast<double>(k) + 0.5) * static_cast<double>(geom.depthStep.z);
    // Only z changes, while x and y stay at the starting cut: an offset of 0, a depth step of 2
    // and k 3 give z = 7.
    canvas.ChangeCut(qub::Vector3d<float>(c0.x, c0.y, static_cast<float>(z)));
    const wxImage picture = canvas.PaintWholePicture(pld_PROJECTION_XY);
    // A tile whose picture fails stays white.
    if (picture.IsOk())
      CopyPictureBlock(picture.GetData(), picture.GetWidth(), picture.GetHeight(), sx, sy, Bytes(image), grid.width,
                       grid.height, grid.TileX(i, sx, gap), grid.TileY(i, sy, gap));
  }
  // The cut is back before the write, so the destructor then does nothing.
  restorer.Restore();
  image.SaveImage(name, qub::FF_AUTO, true);
}

}  // namespace pld
