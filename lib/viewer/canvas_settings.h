#pragma once
// The settings record lives with the preferences dialog that edits it; the viewer's units keep
// including it from here.
#include "controls/canvas_settings.h"
