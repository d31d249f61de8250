#pragma once
// The canvas's copyable view settings and its decoration styles. The program builds these
// records from this header, so the field order and the inline constructors are part of the
// interface between library and program.
#include <qub/vector3d.h>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

namespace pld {

// Bit flags of the projection windows; an OR of them is a mask.
enum pld_ProjectionType {
  pld_PROJECTION_NONE = 0,
  pld_PROJECTION_XY = 1,
  pld_PROJECTION_XZ = 2,
  pld_PROJECTION_YZ = 4,
  pld_PROJECTION_ALL = 7
};

// Window index 0 XY, 1 XZ, 2 YZ of a single window's flag; -1 for none or a mask of several.
constexpr int ViewIndex(pld_ProjectionType view) {
  return view == pld_PROJECTION_XY ? 0 : view == pld_PROJECTION_XZ ? 1 : view == pld_PROJECTION_YZ ? 2 : -1;
}
// The flag of window index 0, 1 or 2.
constexpr pld_ProjectionType ViewMask(int index) { return static_cast<pld_ProjectionType>(1 << index); }

// What a projection window shows.
enum pld_ProjectionContent { pld_CONTENT_SLICE = 0, pld_CONTENT_AUTOFOCUS = 1 };

// Corners of a window's client area that decorations are anchored to; offsets point inwards.
enum pld_Corner {
  pld_CORNER_TOP_LEFT = 0,
  pld_CORNER_TOP_RIGHT = 1,
  pld_CORNER_BOTTOM_LEFT = 2,
  pld_CORNER_BOTTOM_RIGHT = 3
};

struct pld_CutPointerStyle {
  // 0 none, 1 border ticks, 2 circle and ticks, 3 dotted cross, 4 short-dash cross, 5 solid cross.
  int type = 1;
  wxColour colour{0, 255, 0};

  pld_CutPointerStyle() = default;
  pld_CutPointerStyle(int t, const wxColour& c) : type(t), colour(c) {}
};

struct pld_ProjectionAnnotationStyle {
  // Per window, in the order XY, XZ, YZ. An empty name draws no text in that window.
  wxString names[3];
  int corners[3];
  wxPoint offsets[3];
  wxColour colour;  // also the scale bar's and the time bar's text colour
  wxFont font;      // also the time bar's font

  pld_ProjectionAnnotationStyle()
      : pld_ProjectionAnnotationStyle("XY", "XZ", "YZ", 0, 0, 0, wxPoint(5, 5), wxPoint(5, 5), wxPoint(5, 5),
                                      wxColour(255, 255, 255),
                                      wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                                             wxEmptyString, wxFONTENCODING_DEFAULT)) {}
  pld_ProjectionAnnotationStyle(const wxString& nameXY, const wxString& nameXZ, const wxString& nameYZ, int cornerXY,
                                int cornerXZ, int cornerYZ, const wxPoint& offsetXY, const wxPoint& offsetXZ,
                                const wxPoint& offsetYZ, const wxColour& c, const wxFont& f)
      : names{nameXY, nameXZ, nameYZ},
        corners{cornerXY, cornerXZ, cornerYZ},
        offsets{offsetXY, offsetXZ, offsetYZ},
        colour(c),
        font(f) {}
};

struct pld_ScaleBarStyle {
  float length = 1.0f;  // micrometres
  int width = 2;        // pen width; 0 or less hides the bar
  wxColour colour{255, 255, 255};
  int corner = pld_CORNER_BOTTOM_LEFT;
  wxPoint offset{10, 10};

  pld_ScaleBarStyle() = default;
  pld_ScaleBarStyle(float l, int w, const wxColour& c, int cr, const wxPoint& o)
      : length(l), width(w), colour(c), corner(cr), offset(o) {}
};

struct pld_TimeBarStyle {
  int length = 50;  // pixels
  int width = 2;    // pen width; 0 or less hides the bar
  wxColour colour{255, 255, 255};
  int corner = pld_CORNER_BOTTOM_RIGHT;
  wxPoint offset{10, 10};

  pld_TimeBarStyle() = default;
  pld_TimeBarStyle(int l, int w, const wxColour& c, int cr, const wxPoint& o)
      : length(l), width(w), colour(c), corner(cr), offset(o) {}
};

// Leaves and re-enters a canvas through GetSettings/SetSettings. The flags, contents and
// zoom have no meaningful default: every user fills the record with GetSettings first.
struct pld_CanvasSettings {
  bool info = false;
  bool shown[3] = {true, true, true};  // XY, XZ, YZ
  int contents[3] = {pld_CONTENT_SLICE, pld_CONTENT_SLICE, pld_CONTENT_SLICE};
  int zoom = 0;
  qub::Vector3d<float> cut{0.f, 0.f, 0.f};
  qub::Vector3d<float> baseScale{0.f, 0.f, 0.f};  // window pixels per micrometre at zoom 0
  pld_CutPointerStyle pointerStyle;
  bool reversed[3] = {false, false, false};  // x, y, z
  pld_ProjectionAnnotationStyle annotationStyle;
  pld_ScaleBarStyle scaleBarStyle;
  pld_TimeBarStyle timeBarStyle;
};

}  // namespace pld
