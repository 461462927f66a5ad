#include "app/x11_window.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace scenara {

Status CheckX11Window(std::uint64_t window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(window));
    if (window > 0xFFFFFFFFu) return Error{"", std::string("window ") + id + " does not exist"};
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0])
        return Error{"",
                     std::string("no X display to find window ") + id + " on (DISPLAY is not set)"};
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closer(c, xcb_disconnect);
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

}  // namespace scenara
