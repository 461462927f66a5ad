#include "app/x11_window.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace scenara {

namespace {

using Connection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

// A connection to $DISPLAY. An X server resets a connection made within a millisecond or so of
// another client's disconnecting (Xvfb does about one time in five), so a failed attempt is
// tried again after a short pause before the display is taken to be gone.
Connection Connect() {
    for (int attempt = 0;; ++attempt) {
        Connection c(xcb_connect(nullptr, nullptr), xcb_disconnect);
        if (!xcb_connection_has_error(c.get()) || attempt == 2) return c;
        c.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

Status CheckX11Window(std::uint64_t window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(window));
    if (window > 0xFFFFFFFFu) return Error{"", std::string("window ") + id + " does not exist"};
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0])
        return Error{"",
                     std::string("no X display to find window ") + id + " on (DISPLAY is not set)"};
    const Connection connection = Connect();
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c))
        return Error{"", std::string("cannot connect to the X display ") + display};
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), &error);
    std::free(error);
    if (!reply) return Error{"", std::string("window ") + id + " does not exist on " + display};
    std::free(reply);
    return Status::Ok();
}

Status CheckDisplay() {
    if (std::getenv("QT_QPA_PLATFORM") || std::getenv("WAYLAND_DISPLAY")) return Status::Ok();
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0]) return Error{"", "DISPLAY is not set"};
    if (xcb_connection_has_error(Connect().get()))
        return Error{"", std::string("cannot connect to the X display ") + display};
    return Status::Ok();
}

}  // namespace scenara
