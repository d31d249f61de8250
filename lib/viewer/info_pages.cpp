#include "viewer/info_pages.h"

#include "viewer/drwin3d.h"
#include "base/view_layout.h"
#include "wdr/info_wdr.h"

#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <cmath>

namespace pld {

namespace {

// The notebook of a shown info frame, else null.
wxWindow* ShownNotebook(wxFrame* infoFrame) {
  if (!infoFrame || !infoFrame->IsShown()) return nullptr;
  return infoFrame->FindWindow(ID_INFO_NOTEBOOK);
}

// The toolkit lays out and draws a text again whenever it is set, even to what it shows already.
void SetInfoText(wxWindow* notebook, int id, const wxString& text) {
  wxStaticText* t = dynamic_cast<wxStaticText*>(notebook->FindWindow(id));
  if (t && t->GetLabel() != text) t->SetLabel(text);
}

void SetSwatch(wxWindow* notebook, const wxColour& colour) {
  wxWindow* w = notebook->FindWindow(ID_INFO_COLOUR_SWATCH);
  if (!w || w->GetBackgroundColour() == colour) return;
  w->SetBackgroundColour(colour);
  w->Refresh();
}

// Whether an item of a page asks for other room than the page was last laid out with: a text
// grown wider, or one of another height (another number of lines). A text that got narrower
// still shows whole where it is.
bool NeedsOtherRoom(wxWindow* page) {
  wxSizer* sizer = page->GetSizer();
  if (!sizer) return false;
  for (const wxSizerItem* item : sizer->GetChildren()) {
    const wxWindow* w = item->GetWindow();
    if (!w) continue;
    const wxSize need = w->GetEffectiveMinSize(), had = item->GetMinSize();
    if (need.x > had.x || need.y != had.y) return true;
  }
  return false;
}

// Nanometres in a voxel of r voxels per micrometre, to the nearest: a size stored in another unit
// arrives a little off (0.3 um as whole pixels per inch is 299.9988 nm). Defined for sizes beyond
// the long range too.
long Nanometres(float r) {
  const double nm = 1000.0 / static_cast<double>(r);
  if (std::isnan(nm)) return 0;
  if (nm >= 9.2e18) return 9223372036854775807L;
  if (nm <= -9.2e18) return -9223372036854775807L;
  return std::lround(nm);
}

// Micrometres in the texts' "%.3f", without the float arithmetic's last-digit noise.
wxString Microns(float v) { return wxString::FromUTF8(FloatText(v, 3)); }

// "[x, y, z]"
wxString Position(const qub::Vector3d<float>& p) {
  return "[" + Microns(p.x) + ", " + Microns(p.y) + ", " + Microns(p.z) + "]";
}

// "x x y x z"
wxString Extent(float x, float y, float z) { return Microns(x) + " x " + Microns(y) + " x " + Microns(z); }
wxString Extent(const qub::Vector3d<float>& s) { return Extent(s.x, s.y, s.z); }

// Asks the display itself for a size of an undecorated top-level window (a mini frame draws its
// own border). The toolkit asks it again only for a size or size hints other than those it asked
// for last: a frame that another program shrank, as nothing stops it without a window manager,
// would stay cut. The functions are in the process already, loaded with the toolkit.
void AskDisplayForSize(wxWindow* top, const wxSize& size) {
  using Window = void* (*)(void*);
  using Resize = void (*)(void*, int, int);
  static const auto window = reinterpret_cast<Window>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto resize = reinterpret_cast<Resize>(dlsym(RTLD_DEFAULT, "gdk_window_resize"));
  void* const shown = window && resize ? window(top->GetHandle()) : nullptr;
  if (shown) resize(shown, size.x, size.y);
}

// Fits the frame to its texts when one of them needs other room than its page gave it; with
// whenShrunk, also when the frame has less room than its texts need.
void Fit(wxFrame* infoFrame, bool whenShrunk) {
  wxNotebook* notebook = infoFrame ? dynamic_cast<wxNotebook*>(infoFrame->FindWindow(ID_INFO_NOTEBOOK)) : nullptr;
  wxSizer* sizer = infoFrame ? infoFrame->GetSizer() : nullptr;
  if (!notebook || !sizer) return;
  // Asked before the frame's need: measuring that takes the texts' sizes in.
  bool needed = false;
  for (size_t i = 0; i < notebook->GetPageCount() && !needed; ++i) needed = NeedsOtherRoom(notebook->GetPage(i));
  // Measuring the frame's need costs the display server requests: not on every pointer move.
  if (!needed && !whenShrunk) return;
  const wxSize need = sizer->ComputeFittingWindowSize(infoFrame), has = infoFrame->GetSize();
  if (!needed && need.x <= has.x && need.y <= has.y) return;
  // The maximum follows the texts: the frame is never larger than they need, nor cuts them.
  if (need != infoFrame->GetMaxSize()) infoFrame->SetMaxSize(need);
  infoFrame->Fit();
  if (has.x < need.x || has.y < need.y) AskDisplayForSize(infoFrame, need);
  // The notebook never asks for less than before, so a text that grew often leaves the frame's
  // size as it was: no size event then lays the pages out again, and the grown text would run
  // under the next one (the swatch beside the colour).
  for (size_t i = 0; i < notebook->GetPageCount(); ++i) notebook->GetPage(i)->Layout();
}

}  // namespace

void pld_InfoPages_Fit(wxFrame* infoFrame) { Fit(infoFrame, false); }

void pld_InfoPages_FitWhenShrunk(wxFrame* infoFrame) { Fit(infoFrame, true); }

pld_DrWin3d* pld_ProjectionUnderPoint(const wxPoint& screen, pld_DrWin3d* window, pld_DrWin3d* otherwise) {
  if (!window || !window->IsShown()) return otherwise;
  const wxPoint c = window->ScreenToClient(screen);
  const wxSize s = window->GetClientSize();
  return c.x >= 0 && c.x < s.x && c.y >= 0 && c.y < s.y ? window : otherwise;
}

bool pld_ViewPixelAt(int v, int x, int y, int W, int H, const bool rev[3], pld_ViewPixel& out) {
  if (v < 0 || v > 2) return false;
  int col, row;
  if (v == 0 || v == 1) {
    if (rev[0]) x = W - 1 - x;
    if (rev[v == 0 ? 1 : 2]) y = H - 1 - y;
    col = x;
    row = y;
  } else {
    if (rev[2]) x = H - 1 - x;
    if (rev[1]) y = W - 1 - y;
    col = y;
    row = x;
  }
  // The window may have been resized since the view was drawn: never past what was drawn.
  if (W <= 0 || H <= 0 || col < 0 || col >= W || row < 0 || row >= H) return false;
  const std::size_t c = static_cast<std::size_t>(col), r = static_cast<std::size_t>(row);
  const std::size_t w = static_cast<std::size_t>(W), h = static_cast<std::size_t>(H);
  out.column = col;
  out.row = row;
  switch (v) {
    case 0:
      out.voxel = {c, r, 0};
      out.sliceSize = {w, h, 1};
      break;
    case 1:
      out.voxel = {c, 0, r};
      out.sliceSize = {w, 1, h};
      break;
    default:
      out.voxel = {0, c, r};
      out.sliceSize = {1, w, h};
      break;
  }
  return true;
}

void pld_InfoPages_UpdatePixel(wxFrame* infoFrame, pld_DrWin3d* const windows[3], const pld_ViewGeometry& geom,
                               const qub::Resolution& resolution, const wxString& noValue,
                               const pld_PixelReadout& readout, const wxString& noVoxel,
                               const wxString* overlayValue) {
  wxNotebook* notebook = dynamic_cast<wxNotebook*>(ShownNotebook(infoFrame));
  if (!notebook || notebook->GetSelection() != 0) return;

  const wxPoint screen = wxGetMousePosition();
  pld_DrWin3d* win = pld_ProjectionUnderPoint(screen, windows[0], nullptr);
  win = pld_ProjectionUnderPoint(screen, windows[1], win);
  win = pld_ProjectionUnderPoint(screen, windows[2], win);

  bool shown = false;
  if (win) {
    const wxPoint c = win->ScreenToClient(screen);
    const qub::Vector3d<float> inWindow(win->WindowToImageX(c.x), win->WindowToImageY(c.y),
                                        Axis(geom.cut, win->DepthAxis()));
    const qub::Vector3d<float> pos = win->PermuteAxes(inWindow);
    wxString text;
    wxColour colour;
    if (geom.imageBox.Contains(pos) && readout(win->GetProjectionType(), c.x, c.y, text, colour)) {
      const qub::Vector3d<float> res = UsableResolution(resolution);
      const qub::Vector3d<float>& o = geom.imageBox.offset;
      SetInfoText(notebook, ID_INFO_POSITION_UM, Position(pos));
      SetInfoText(notebook, ID_INFO_POSITION_PIX,
                  wxString::Format("[%d, %d, %d, %d]", static_cast<int>((pos.x - o.x) * res.x),
                                   static_cast<int>((pos.y - o.y) * res.y), static_cast<int>((pos.z - o.z) * res.z),
                                   static_cast<int>(geom.time)));
      SetInfoText(notebook, ID_INFO_ORIGINAL_VALUE, text);
      SetInfoText(notebook, ID_INFO_MAPPED_COLOUR,
                  wxString::Format("%3d %3d %3d", colour.Red(), colour.Green(), colour.Blue()));
      SetSwatch(notebook, colour);
      shown = true;
    }
  }
  if (!shown) {
    SetInfoText(notebook, ID_INFO_POSITION_UM, "---");
    SetInfoText(notebook, ID_INFO_POSITION_PIX, noVoxel);
    SetInfoText(notebook, ID_INFO_ORIGINAL_VALUE, noValue);
    SetInfoText(notebook, ID_INFO_MAPPED_COLOUR, "---");
    SetSwatch(notebook, wxColour(255, 255, 255, 0));
  }
  if (overlayValue) SetInfoText(notebook, ID_INFO_OVERLAY_VALUE, *overlayValue);
  pld_InfoPages_Fit(infoFrame);
}

void pld_InfoPages_UpdateImage(wxFrame* infoFrame, const wxString& typeName, const qub::Vector3d<std::size_t>& n,
                               std::size_t frames, const qub::Resolution& resolution, const pld_Box& box) {
  wxWindow* notebook = ShownNotebook(infoFrame);
  if (!notebook) return;
  SetInfoText(notebook, ID_INFO_TYPE, typeName);
  SetInfoText(
      notebook, ID_INFO_IMAGE_SIZE_PIX,
      wxString::Format("%3lu x %3lu x %3lu x %3lu", static_cast<unsigned long>(n.x), static_cast<unsigned long>(n.y),
                       static_cast<unsigned long>(n.z), static_cast<unsigned long>(frames)));
  if (resolution.IsDefined()) {
    const qub::Vector3d<float> r = resolution.GetRes();
    SetInfoText(notebook, ID_INFO_IMAGE_SIZE_UM,
                Extent(static_cast<float>(n.x) / r.x, static_cast<float>(n.y) / r.y, static_cast<float>(n.z) / r.z));
    SetInfoText(notebook, ID_INFO_PIXEL_SIZE_NM,
                wxString::Format("%3ld x %3ld x %3ld", Nanometres(r.x), Nanometres(r.y), Nanometres(r.z)));
  } else {
    SetInfoText(notebook, ID_INFO_IMAGE_SIZE_UM, "undef");
    SetInfoText(notebook, ID_INFO_PIXEL_SIZE_NM, "undef");
  }
  SetInfoText(notebook, ID_INFO_BBOX_OFFSET, Position(box.offset));
  SetInfoText(notebook, ID_INFO_BBOX_SIZE, Extent(box.size));
  pld_InfoPages_Fit(infoFrame);
}

void pld_InfoPages_UpdateView(wxFrame* infoFrame, const pld_ViewGeometry& geom) {
  wxWindow* notebook = ShownNotebook(infoFrame);
  if (!notebook) return;
  const pld_Box& vis = geom.visibleBox;
  const qub::Vector3d<float>& cut = geom.cut;
  SetInfoText(notebook, ID_INFO_VISIBLE_OFFSET, Position(vis.offset));
  SetInfoText(notebook, ID_INFO_VISIBLE_SIZE, Extent(vis.size));
  SetInfoText(notebook, ID_INFO_CUT_POSITION, Position(cut));
  pld_InfoPages_Fit(infoFrame);
}

}  // namespace pld
