#pragma once
// The pages of the info frame ("Pixel info", "Image info", "View info"), written from plain
// values so that the typed and the labeled canvases fill them alike. Every update does nothing
// while the frame is absent or hidden, and afterwards fits the frame to its texts where one of
// them needs other room.
#include "controls/canvas_settings.h"
#include "base/view_geometry.h"

#include <qub/resolution.h>
#include <qub/vector3d.h>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstddef>
#include <functional>

class wxFrame;

namespace pld {

class pld_DrWin3d;

// Value text and mapped colour under client point (x, y) of a projection window, as the last
// drawing left them; false for a point outside what was drawn.
using pld_PixelReadout = std::function<bool(pld_ProjectionType, int x, int y, wxString& text, wxColour& colour)>;

// window when it is shown and the screen point lies over its client area, else otherwise.
pld_DrWin3d* pld_ProjectionUnderPoint(const wxPoint& screen, pld_DrWin3d* window, pld_DrWin3d* otherwise);

// Where client point (x, y) of a view (0 XY, 1 XZ, 2 YZ) lands in its W x H view buffer
// (column, row) and in its slice image (voxel), the windows' mirroring undone; false outside
// the buffer.
struct pld_ViewPixel {
  int column = 0, row = 0;
  qub::Vector3d<std::size_t> voxel{0, 0, 0};
  qub::Vector3d<std::size_t> sliceSize{0, 0, 0};  // what the slice image holds for this buffer
};
bool pld_ViewPixelAt(int view, int x, int y, int W, int H, const bool reversed[3], pld_ViewPixel& out);

// Pixel page, only while it is the selected page: position under the mouse in micrometres and
// voxels (resolution: the image's), value text and colour from readout, or "---", noVoxel (the
// voxel position row) and noValue outside the image. overlayValue, when given, goes into the
// overlay row once readout has run (the readout may set it).
void pld_InfoPages_UpdatePixel(wxFrame* infoFrame, pld_DrWin3d* const windows[3], const pld_ViewGeometry& geom,
                               const qub::Resolution& resolution, const wxString& noValue,
                               const pld_PixelReadout& readout, const wxString& noVoxel = "---",
                               const wxString* overlayValue = nullptr);
// Image page and the image box rows of the view page.
void pld_InfoPages_UpdateImage(wxFrame* infoFrame, const wxString& typeName, const qub::Vector3d<std::size_t>& size,
                               std::size_t frames, const qub::Resolution& resolution, const pld_Box& imageBox);
// Visible box and cut point rows of the view page.
void pld_InfoPages_UpdateView(wxFrame* infoFrame, const pld_ViewGeometry& geom);
// After texts were written: when a text needs other room than its page gave it (it grew wider, or
// has another number of lines), the frame fits them and every page shows each text whole, beside
// (not under) its neighbours; otherwise nothing is measured, fitted or laid out.
void pld_InfoPages_Fit(wxFrame* infoFrame);
// After the frame's size changed or a page was brought to view: as pld_InfoPages_Fit, and the frame
// also fits its texts when it has less room than they need (a window manager gave it back an
// older size).
void pld_InfoPages_FitWhenShrunk(wxFrame* infoFrame);

}  // namespace pld
