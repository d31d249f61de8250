#pragma once
// What the canvas keeps to itself, for fixtures that set a view up by hand.
#include "viewer/pld_canvas.h"

namespace pld {

class pld_CanvasTestAccess {
 public:
  static pld_ViewGeometry& Geom(pld_BrontelCanvas& c) { return c.m_geom; }
  static const pld_ViewGeometry& Geom(const pld_BrontelCanvas& c) { return c.m_geom; }
  static pld_Playback& Playback(pld_BrontelCanvas& c) { return c.m_playback; }
  static const pld_Playback& Playback(const pld_BrontelCanvas& c) { return c.m_playback; }
  static int BorderWidth(const pld_BrontelCanvas& c) { return c.m_borderWidth; }
};

}  // namespace pld
