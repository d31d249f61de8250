#pragma once
// Command ids of the viewer frame's menus and its private notifications, defined once: the frame,
// the canvas and the program all use these. 6017 and 6036 belong to no item.
#include "model/export.h"

namespace pld {

struct PLD_EXPORT pld_CommandIds {
  static constexpr int ID_ZOOM_IN = 5999;
  static constexpr int ID_ZOOM_OUT = 6000;
  static constexpr int ID_NORMAL_ZOOM = 6001;
  static constexpr int ID_STOP_BROWSING = 6002;
  static constexpr int ID_SET_BROWSING_RANGE = 6003;
  static constexpr int ID_INCREASE_SPEED = 6004;
  static constexpr int ID_DECREASE_SPEED = 6005;
  static constexpr int ID_INCREASE_STEP = 6006;
  static constexpr int ID_DECREASE_STEP = 6007;
  static constexpr int ID_PREFERENCES = 6008;
  static constexpr int ID_AXIS_MENU = 6009;
  static constexpr int ID_WINDOW_MENU = 6010;
  static constexpr int ID_SAVE_3D_DATA = 6011;
  static constexpr int ID_SAVE_VIEW = 6012;
  static constexpr int ID_SAVE_GALLERY = 6013;
  static constexpr int ID_ADJUST_FRAME_SIZE = 6014;
  static constexpr int ID_AUTO_ADJUST_FRAME_SIZE = 6015;
  static constexpr int ID_VOLUME_VIEW = 6016;
  static constexpr int ID_BROWSE_FORWARD = 6018;
  static constexpr int ID_BROWSE_BACKWARD = 6019;
  static constexpr int ID_LOOP_MODE = 6020;
  static constexpr int ID_OSCILLATION_MODE = 6021;
  static constexpr int ID_SHOW_XY = 6022;
  static constexpr int ID_SHOW_XZ = 6023;
  static constexpr int ID_SHOW_YZ = 6024;
  static constexpr int ID_AUTOFOCUS_ALL = 6025;
  static constexpr int ID_SHOW_ANNOTATION = 6026;
  static constexpr int ID_SHOW_INFO = 6027;
  static constexpr int ID_REVERSE_X = 6028;
  static constexpr int ID_REVERSE_Y = 6029;
  static constexpr int ID_REVERSE_Z = 6030;
  static constexpr int ID_AUTOFOCUS_XY = 6031;
  static constexpr int ID_AUTOFOCUS_XZ = 6032;
  static constexpr int ID_AUTOFOCUS_YZ = 6033;
  static constexpr int ID_AUTOFOCUS_MENU = 6034;
  // Private notifications, sent as wxUpdateUIEvent: the canvas asks for new icons (queued on
  // the canvas, it reaches the frame by propagation); a frame tells its parent it is gone,
  // with itself as client data.
  static constexpr int ID_REFRESH_ICON = 6035;
  static constexpr int ID_FRAME_GONE = 6037;
  // The id counter of a new frame: the first module numbers its menu from 6039 on.
  static constexpr int ID_LAST_FRAME_ID = 6038;
};

}  // namespace pld
