// The editor side as the DNC host enters it: the station's menu with punching
// and loading bound to the host's line.
#pragma once

#include "dnc/host.h"
#include "dncedit/editor_menu.h"

namespace ncw {

// F10 while scanning: the editor side until F10 in its menu. The settings
// (the data drive) stay for the next visit.
void RunEditorSide(DncHost& h, StationSettings& settings);

}  // namespace ncw
