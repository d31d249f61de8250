/*
 * Paints one orthogonal projection of the canvas's volume, and turns key and mouse input in it
 * into changes of view, cut and time. Every picture goes through Paint. OnPaint and
 * RenderBackBuffer paint the back buffer at the client size, while RenderPicture sets m_offScreen
 * so that PictureSize gives its own size. Paint lets the canvas draw the data, then adds the cut
 * pointer and the labels through one LabelPlacer, whose rooms are kept for GetLabelRooms. Key
 * handlers change m_view and then tell the canvas which projection masks must follow.
 */
#include "viewer/drwin3d.h"

#include "controls/mouse_events.h"
#include "viewer/playback.h"
#include "viewer/menu_accelerator.h"
#include "viewer/pld_canvas.h"
#include "viewer/pld_events.h"
#include "base/view_layout.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/pen.h>
#include <wx/brush.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <climits>

namespace pld {

namespace {

const char* const kCrossCursor[] = {
    "15 15 3 1",       "  c None",        "a c Black",       "b c #FFFFFF",     "       a       ",
    "      aba      ", "      aba      ", "      aba      ", "      aba      ", "      aba      ",
    " aaaaab baaaaa ", "abbbbb   bbbbba", " aaaaab baaaaa ", "      aba      ", "      aba      ",
    "      aba      ", "      aba      ", "      aba      ", "       a       ",
};

// Length in pixels of each edge tick drawn by cut pointer styles 1 and 2.
const int kTickLength = 10;

}  // namespace

// Sides must be 1 to 32767 and the area at most INT_MAX / 4, so that four bytes a pixel still
// count within an int; the area is multiplied in long long so it cannot overflow first. 20000 x
// 20000 = 4e8 passes, while 30000 x 30000 = 9e8 is refused.
bool pld_PictureSizeFits(const wxSize& size) {
  constexpr int kLargestSide = 32767;
  return size.x > 0 && size.y > 0 && size.x <= kLargestSide && size.y <= kLargestSide &&
         static_cast<long long>(size.x) * size.y <= INT_MAX / 4;
}

wxCursor pld_CreateCrossCursor(bool none) {
  if (none) return wxNullCursor;
  wxImage image(kCrossCursor);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 8);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 8);
  return wxCursor(image);
}

// The 10 x 10 buffer is replaced at the first render by one of the client size, and wxWANTS_CHARS
// lets arrow keys reach OnKeyDown.
pld_DrWin3d::pld_DrWin3d(pld_BrontelCanvas* canvas, pld_ViewGeometry& g, pld_Playback& playback, int horizontal,
                         int vertical, int depth)
    : wxWindow(canvas, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN | wxWANTS_CHARS),
      m_backBuffer(10, 10, -1),
      m_canvas(canvas),
      m_playback(playback),
      m_view(g, horizontal, vertical, depth) {
  Bind(wxEVT_PAINT, &pld_DrWin3d::OnPaint, this);
  // The erase handler does nothing, because the blit of a whole client-sized buffer covers the
  // client area anyway.
  Bind(wxEVT_ERASE_BACKGROUND, &pld_DrWin3d::OnEraseBackground, this);
  Bind(wxEVT_KEY_DOWN, &pld_DrWin3d::OnKeyDown, this);
  // Every mouse event, the magnify gesture among them (once: the canvas zooms once a step).
  BindEveryMouseEvent(this, &pld_DrWin3d::OnMouse);
  Bind(wxEVT_SET_FOCUS, &pld_DrWin3d::OnSetFocus, this);
  Bind(wxEVT_KILL_FOCUS, &pld_DrWin3d::OnKillFocus, this);
}

pld_DrWin3d::~pld_DrWin3d() = default;

wxSize pld_DrWin3d::GetZoomedImageSize() const {
  return wxSize(m_view.ZoomedLength(pld_HORIZONTAL), m_view.ZoomedLength(pld_VERTICAL));
}

float pld_DrWin3d::WindowToImageX(int x) const { return m_view.WindowToImage(pld_HORIZONTAL, x, GetClientSize().x); }

float pld_DrWin3d::WindowToImageY(int y) const { return m_view.WindowToImage(pld_VERTICAL, y, GetClientSize().y); }

void pld_DrWin3d::CenterOn(float h, float v) { m_view.CenterOn(h, v); }

wxImage pld_DrWin3d::GetViewImage() const { return m_backBuffer.ConvertToImage(); }

// Negative view indices become 0, so the per-window style arrays are never indexed below 0.
int pld_DrWin3d::WindowIndex() const {
  const int i = ViewIndex(GetProjectionType());
  return i < 0 ? 0 : i;
}

void pld_DrWin3d::OnPaint(wxPaintEvent&) {
  // The paint DC is made even when nothing is drawn, as wx needs one in every paint handler.
  wxPaintDC paintDC(this);
  if (!RenderBackBuffer()) return;
  wxMemoryDC mem(m_backBuffer);
  paintDC.Blit(0, 0, m_backBuffer.GetWidth(), m_backBuffer.GetHeight(), &mem, 0, 0, wxCOPY);
  mem.SelectObject(wxNullBitmap);
}

bool pld_DrWin3d::RenderBackBuffer() {
  const wxSize client = GetClientSize();
  // A window laid out to nothing has nothing to draw, and no bitmap can be that small.
  if (client.x <= 0 || client.y <= 0) return false;
  // The buffer is reallocated only on a size change: a 10 x 10 buffer under a 400 x 300 client
  // becomes a 400 x 300 bitmap, and later paints at that size reuse it.
  if (!m_backBuffer.IsOk() || m_backBuffer.GetWidth() != client.x || m_backBuffer.GetHeight() != client.y)
    m_backBuffer = wxBitmap(client.x, client.y, -1);
  Paint(m_backBuffer);
  return true;
}

// Unfit sizes and bitmaps that cannot be made give an empty image. m_offScreen is cleared on the
// normal and the throwing path alike, so later screen paints never keep the off-screen size. The
// label rooms of this picture still replace the last ones.
wxImage pld_DrWin3d::RenderPicture(const wxSize& size) {
  if (!pld_PictureSizeFits(size)) return wxImage();
  wxBitmap picture(size.x, size.y, -1);
  if (!picture.IsOk()) return wxImage();
  m_offScreen = true;
  m_offScreenSize = size;
  try {
    Paint(picture);
  } catch (...) {
    m_offScreen = false;
    throw;
  }
  m_offScreen = false;
  return picture.ConvertToImage();
}

// The drawing order sets the priority in the LabelPlacer: the time bar (XY only) takes room first,
// then the scale bar, then the name. The cut pointer is drawn over the canvas's data.
void pld_DrWin3d::Paint(wxBitmap& target) {
  const wxSize size = PictureSize();
  wxMemoryDC mem(target);
  mem.SetBackground(*wxBLACK_BRUSH);
  mem.Clear();
  m_canvas->Draw(mem, GetProjectionType());
  DrawCutPointer(mem);
  LabelPlacer labels(size.x, size.y);
  if (GetProjectionType() == pld_PROJECTION_XY) DrawTimeBar(mem, labels);
  if (m_canvas->GetInfoFlag()) {
    // The name's font is the one the scale bar's text is written in, yet the name takes its room
    // last: it gives way to the measurements.
    const bool named = SetUpAnnotation(mem);
    DrawScaleBar(mem, labels);
    if (named) DrawAnnotation(mem, labels);
  }
  m_labelRooms = labels.Taken();
  mem.SelectObject(wxNullBitmap);
}

// Style 1 draws kTickLength ticks where the cut lines meet the four edges, and style 2 adds a
// circle of radius 10. Styles 3 and 4 draw full dotted or dashed lines, style 5 full solid lines,
// and other types draw nothing. In a 400-wide picture a row tick runs from x 0 to 10 and from 390
// to 400.
void pld_DrWin3d::DrawCutPointer(wxDC& dc) {
  const pld_CutPointerStyle& style = m_canvas->GetPointerStyle();
  const wxSize size = PictureSize();
  const int w = size.x, h = size.y;
  const int x = m_view.CutToWindow(pld_HORIZONTAL, w);
  const int y = m_view.CutToWindow(pld_VERTICAL, h);

  wxPenStyle penStyle = wxPENSTYLE_SOLID;
  switch (style.type) {
    case 1:
    case 2:
    case 5:
      break;
    case 3:
      penStyle = wxPENSTYLE_DOT;
      break;
    case 4:
      penStyle = wxPENSTYLE_SHORT_DASH;
      break;
    default:
      return;
  }
  dc.SetPen(wxPen(style.colour, 1, penStyle));
  if (style.type == 1 || style.type == 2) {
    if (style.type == 2) {
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawCircle(x + 1, y + 1, 10);
    }
    dc.DrawLine(0, y, kTickLength, y);
    dc.DrawLine(w - kTickLength, y, w, y);
    dc.DrawLine(x, 0, x, kTickLength);
    dc.DrawLine(x, h - kTickLength, x, h);
  } else {
    dc.DrawLine(0, y, w, y);
    dc.DrawLine(x, 0, x, h);
  }
  dc.SetPen(wxNullPen);
}

bool pld_DrWin3d::SetUpAnnotation(wxDC& dc) {
  const pld_ProjectionAnnotationStyle& style = m_canvas->GetProjectionAnnotationStyle();
  if (style.names[WindowIndex()].empty()) return false;
  dc.SetTextForeground(style.colour);
  dc.SetFont(style.font);
  return true;
}

// SetUpAnnotation runs again so that the font and colour are the name's, whatever was drawn since.
// The placer may move the box or refuse it; the text goes where the box was placed, or nowhere.
void pld_DrWin3d::DrawAnnotation(wxDC& dc, LabelPlacer& labels) {
  const pld_ProjectionAnnotationStyle& style = m_canvas->GetProjectionAnnotationStyle();
  const int i = WindowIndex();
  const wxString& name = style.names[i];
  if (!SetUpAnnotation(dc)) return;
  const wxSize client = PictureSize();
  wxCoord tw = 0, th = 0;
  dc.GetTextExtent(name, &tw, &th);
  const Point2 p =
      AnnotationPosition(style.corners[i], client.x, client.y, tw, th, style.offsets[i].x, style.offsets[i].y);
  LabelBox room{p.x, p.y, tw, th};
  if (labels.Place(room, style.corners[i])) dc.DrawText(name, room.x, room.y);
}

void pld_DrWin3d::DrawScaleBar(wxDC& dc, LabelPlacer& labels) {
  const pld_ScaleBarStyle& style = m_canvas->GetScaleBarStyle();
  // A width below 1 turns the bar off. In voxels, a scale of 2 divided by an axis resolution of 4
  // gives 0.5, so a length of 100 draws a 50-pixel leg; with a defined resolution the scale is
  // used as it is.
  if (style.width <= 0) return;
  // The legs show the length at the scale the window draws with. Without a known resolution the
  // micrometres of the geometry are only stand-ins: the bar is measured in voxels of each axis.
  const qub::Resolution resolution = m_canvas->GetResolution();
  const bool inVoxels = !resolution.IsDefined();
  float hScale = m_view.Scale(pld_HORIZONTAL), vScale = m_view.Scale(pld_VERTICAL);
  if (inVoxels) {
    const qub::Vector3d<float> perMicron = UsableResolution(resolution);
    hScale /= Axis(perMicron, HorizontalAxis());
    vScale /= Axis(perMicron, VerticalAxis());
  }
  const wxString text = wxString::FromUTF8(ScaleBarText(style.length, inVoxels));
  const int hLen = TruncToInt(style.length * hScale);
  const int vLen = TruncToInt(style.length * vScale);

  dc.SetPen(wxPen(style.colour, style.width, wxPENSTYLE_SOLID));
  dc.SetTextForeground(m_canvas->GetProjectionAnnotationStyle().colour);
  const wxSize client = PictureSize();
  wxCoord tw = 0, th = 0;
  dc.GetTextExtent(text, &tw, &th);
  // Lying where there is room for it, else upright (a narrow window), else not at all.
  for (bool upright : {false, true}) {
    ScaleBarGeometry g = (upright ? ComputeUprightScaleBar : ComputeScaleBar)(
        style.corner, client.x, client.y, tw, th, style.width, hLen, vLen, style.offset.x, style.offset.y);
    if (!g.draw) break;
    LabelBox room = g.box;
    if (!labels.Place(room, style.corner)) continue;
    g.Shift(room.x - g.box.x, room.y - g.box.y);
    if (g.upright)
      dc.DrawRotatedText(text, g.text.x, g.text.y, 90);
    else
      dc.DrawText(text, g.text.x, g.text.y);
    dc.DrawLine(g.origin.x, g.origin.y, g.hEnd.x, g.hEnd.y);
    dc.DrawLine(g.origin.x, g.origin.y, g.vEnd.x, g.vEnd.y);
    break;
  }
  dc.SetPen(wxNullPen);
}

void pld_DrWin3d::DrawTimeBar(wxDC& dc, LabelPlacer& labels) {
  const pld_TimeBarStyle& style = m_canvas->GetTimeBarStyle();
  const int count = m_canvas->GetImageCount();
  // Nothing is drawn with a width below 1 or with fewer than two images.
  if (style.width <= 0 || count < 2) return;
  const pld_ProjectionAnnotationStyle& annotation = m_canvas->GetProjectionAnnotationStyle();
  dc.SetFont(annotation.font);
  dc.SetTextForeground(annotation.colour);
  dc.SetPen(wxPen(style.colour, style.width, wxPENSTYLE_SOLID));
  const wxString text = "Time: ";
  wxCoord tw = 0, th = 0;
  dc.GetTextExtent(text, &tw, &th);
  const wxSize client = PictureSize();
  TimeBarGeometry g = ComputeTimeBar(style.corner, client.x, client.y, tw, th, style.width, style.length,
                                     style.offset.x, style.offset.y, m_canvas->GetTime(), count);
  LabelBox room = g.box;
  if (labels.Place(room, style.corner)) {
    g.Shift(room.x - g.box.x, room.y - g.box.y);
    dc.DrawText(text, g.text.x, g.text.y);
    dc.DrawLine(g.start.x, g.start.y, g.end.x, g.end.y);
    dc.DrawLine(g.marker.x, g.marker.y, g.markerTop.x, g.markerTop.y);
  }
  dc.SetPen(wxNullPen);
}

// Returns true only when this window is under the pointer and the position falls in the client
// rectangle; pos is set only after the first test passes.
bool pld_DrWin3d::PointerInside(wxPoint& pos) const {
  wxPoint screen;
  wxWindow* under = wxFindWindowAtPointer(screen);
  if (under != this) return false;
  pos = ScreenToClient(screen);
  const wxSize client = GetClientSize();
  return pos.x >= 0 && pos.x < client.x && pos.y >= 0 && pos.y < client.y;
}

void pld_DrWin3d::OnKeyDown(wxKeyEvent& event) {
  wxPoint mouse;
  const bool inside = PointerInside(mouse);

  switch (event.GetKeyCode()) {
    case WXK_HOME:
      m_playback.Rewind();
      break;
    case WXK_END:
      m_playback.ToEnd();
      break;
    case WXK_LEFT:
      Scrolled(pld_HORIZONTAL, m_view.Scroll(pld_HORIZONTAL, -1));
      break;
    case WXK_RIGHT:
      Scrolled(pld_HORIZONTAL, m_view.Scroll(pld_HORIZONTAL, 1));
      break;
    case WXK_UP:
      Scrolled(pld_VERTICAL, m_view.Scroll(pld_VERTICAL, -1));
      break;
    case WXK_DOWN:
      Scrolled(pld_VERTICAL, m_view.Scroll(pld_VERTICAL, 1));
      break;
    case WXK_PAGEUP:
    case WXK_PAGEDOWN:
      // The canvas is told, with this window's own projection, only when StepDepth reports a move.
      if (m_view.StepDepth(event.GetKeyCode() == WXK_PAGEUP ? -1 : 1)) m_canvas->OnCutChange(GetProjectionType());
      break;
    case WXK_NUMPAD_ADD:
    case '=':
      m_playback.Step(1);
      break;
    case WXK_NUMPAD_SUBTRACT:
    case '-':
      m_playback.Step(-1);
      break;
    case WXK_SPACE:
      if (inside) {
        // The cut moves to the pointer's image position, and the windows that show this window's
        // depth axis follow.
        m_view.SetCut(WindowToImageX(mouse.x), WindowToImageY(mouse.y));
        m_canvas->OnCutChange(GetDepthAxisProjections());
      }
      break;
    case 'C':
    case 'c':
      // Ctrl+C is skipped on for a handler further up, Alt+C centres the whole view, and plain C
      // centres on the pointer, doing nothing when the pointer is outside.
      if (event.ControlDown()) {
        event.Skip();
      } else if (event.AltDown()) {
        m_canvas->CenterView();
        m_canvas->OnVis3dChange(pld_PROJECTION_ALL);
      } else if (inside) {
        CenterOn(WindowToImageX(mouse.x), WindowToImageY(mouse.y));
        m_canvas->OnVis3dChange(pld_PROJECTION_ALL);
      }
      break;
    default:
      // Keys the window does not use run the menu accelerators they name, which GTK would
      // otherwise swallow as text input while this window has the focus.
      if (!RunMenuAccelerator(this, event)) event.Skip();
      break;
  }
}

void pld_DrWin3d::Scrolled(pld_WindowAxis w, bool moved) {
  // A horizontal scroll refreshes the windows that share the horizontal axis, and a vertical one
  // those that share the vertical axis.
  if (moved)
    m_canvas->OnVis3dChange(w == pld_HORIZONTAL ? GetHorizontalAxisProjections() : GetVerticalAxisProjections());
}

void pld_DrWin3d::OnMouse(wxMouseEvent& event) {
  // The canvas's event handler processes the wrapped event at once; the original is still skipped
  // for default handling.
  pld_Mouse3dEvent e(pld_EVT_MOUSE3D, event.GetId(), this, event);
  e.SetEventObject(this);
  m_canvas->GetEventHandler()->ProcessEvent(e);
  event.Skip();
}

void pld_DrWin3d::OnSetFocus(wxFocusEvent& event) {
  // The crosshair shows only while the window has the focus; both focus handlers skip so that
  // default handling still runs.
  SetCursor(pld_CreateCrossCursor(false));
  event.Skip();
}

void pld_DrWin3d::OnKillFocus(wxFocusEvent& event) {
  SetCursor(wxNullCursor);
  event.Skip();
}

}  // namespace pld
