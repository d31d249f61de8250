#pragma once
// The canvas's three saves of its shown time point: the 3D frame as it is, the view as the
// windows paint it, and a gallery of XY pictures at a series of slices. Each file goes through
// the image library, which writes under a temporary name and renames only when complete; a
// file error is the library's qub::IOException, naming the file, for the caller to report (an
// export ends on it).
#include "controls/canvas_settings.h"

#include <qub/image3d.h>

#include <wx/string.h>

namespace pld {

class pld_BrontelCanvas;

template <class T>
void SaveFrame(const qub::Image3d<T>& frame, const wxString& name);

// Refuses (message box, nothing written) when no window of mask is shown.
void SaveCanvasView(pld_BrontelCanvas& canvas, const char* name, int gap, pld_ProjectionType mask);

struct GalleryGrid;

// Why a gallery cannot be made, or empty when it can: a step or count below 1, slices outside
// the image, tiles too large to draw, or more memory than one image may take (the page and a
// tile being drawn). layout, when given, receives the grid of a gallery that can be made.
wxString GalleryRefusal(const pld_BrontelCanvas& canvas, int first, int last, int step, bool fixedRows, int count,
                        int gap, GalleryGrid* layout = nullptr);

// Moves the cut through the slices and puts it back where it was, also when the write fails.
// Each tile is the XY window's picture of its whole slice at zoom 0, whatever the views' zoom.
// What GalleryRefusal names is refused with its text in the "Error" box, before anything is
// allocated.
void SaveCanvasGallery(pld_BrontelCanvas& canvas, const char* name, int first, int last, int step, bool fixedRows,
                       int count, int gap);

}  // namespace pld
