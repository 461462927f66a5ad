// Asks the X server whether a window exists, before anything is made inside it: a window id
// that names no window (a typo, a window closed meanwhile) must be reported, not handed to the
// toolkit, which does not check it. And whether there is a display at all: the toolkit ends the
// process on one it cannot reach.
#pragma once

#include <cstdint>
#include <memory>

#include "common/status.h"

struct xcb_connection_t;

namespace scenara {

// The connection a check made, kept open until the toolkit has opened its own. An X server
// that loses its last client resets itself and drops the connections that arrive meanwhile, so
// a check that closed its connection just before the toolkit connected could make the toolkit
// fail, and abort, on a display that works.
class DisplayHold {
public:
    DisplayHold();
    ~DisplayHold();
    DisplayHold(DisplayHold&&) noexcept;
    DisplayHold& operator=(DisplayHold&&) noexcept;

private:
    friend Status CheckX11Window(std::uint64_t, DisplayHold*);
    friend Status CheckDisplay(DisplayHold*);
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> m_connection;
};

// Ok when the X display of $DISPLAY can be reached and `window` is a window on it; otherwise
// the reason ("no X display ...", "window 0x1 does not exist"). With `hold`, the connection
// stays open in it.
Status CheckX11Window(std::uint64_t window, DisplayHold* hold = nullptr);

// Ok when a window can be opened: the toolkit is told its platform (QT_QPA_PLATFORM), a Wayland
// display is named, or the X display of $DISPLAY answers. Otherwise the reason: "DISPLAY is not
// set", or "cannot connect to the X display :5". With `hold`, the connection stays open in it.
Status CheckDisplay(DisplayHold* hold = nullptr);

}  // namespace scenara
