// Asks the X server whether a window exists, before anything is made inside it: a window id
// that names no window (a typo, a window closed meanwhile) must be reported, not handed to the
// toolkit, which does not check it. And whether there is a display at all: the toolkit ends the
// process on one it cannot reach.
#pragma once

#include <cstdint>

#include "common/status.h"

namespace scenara {

// Ok when the X display of $DISPLAY can be reached and `window` is a window on it; otherwise
// the reason ("no X display ...", "window 0x1 does not exist").
Status CheckX11Window(std::uint64_t window);

// Ok when a window can be opened: the toolkit is told its platform (QT_QPA_PLATFORM), a Wayland
// display is named, or the X display of $DISPLAY answers. Otherwise the reason: "DISPLAY is not
// set", or "cannot connect to the X display :5".
Status CheckDisplay();

}  // namespace scenara
