#pragma once
#include "base/view_geometry.h"

namespace pldtest {

// A 200 x 160 x 40 um image from (10, 20, 30) with a 50 x 40 x 10 um part on view; every axis has
// its own steps and scale, so that a component taken from the wrong axis shows.
inline pld::pld_ViewGeometry SampleGeometry() {
  pld::pld_ViewGeometry g;
  g.imageBox = {{10, 20, 30}, {200, 160, 40}};
  g.visibleBox = {{60, 70, 40}, {50, 40, 10}};
  g.scale = {2, 3, 4};
  g.scrollStep = {10, 8, 2};
  g.depthStep = {1, 0.5f, 2};
  g.cut = {100, 90, 50};
  return g;
}

}  // namespace pldtest
