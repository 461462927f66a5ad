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

void Disconnect(xcb_connection_t* c) {
    if (c) xcb_disconnect(c);
}

// A connection to $DISPLAY. A server that is resetting itself (its last client has just gone)
// drops new connections for a few milliseconds, so a failed attempt is tried again after a
// short pause before the display is taken to be gone.
Connection Connect() {
    for (int attempt = 0;; ++attempt) {
        Connection c(xcb_connect(nullptr, nullptr), Disconnect);
        if (!xcb_connection_has_error(c.get()) || attempt == 4) return c;
        c.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The connection to `display` ($DISPLAY), or why there is none.
Status ConnectTo(const char* display, Connection* connection) {
    *connection = Connect();
    if (xcb_connection_has_error(connection->get()))
        return Error{"", std::string("cannot connect to the X display ") + display};
    return Status::Ok();
}

}  // namespace

DisplayHold::DisplayHold() : m_connection(nullptr, Disconnect) {}
DisplayHold::~DisplayHold() = default;
DisplayHold::DisplayHold(DisplayHold&&) noexcept = default;
DisplayHold& DisplayHold::operator=(DisplayHold&&) noexcept = default;

Status CheckX11Window(std::uint64_t window, DisplayHold* hold) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(window));
    if (window > 0xFFFFFFFFu) return Error{"", std::string("window ") + id + " does not exist"};
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0])
        return Error{"",
                     std::string("no X display to find window ") + id + " on (DISPLAY is not set)"};
    Connection connection(nullptr, Disconnect);
    if (Status s = ConnectTo(display, &connection); !s.ok()) return s;
    xcb_connection_t* c = connection.get();
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), &error);
    std::free(error);
    if (!reply) return Error{"", std::string("window ") + id + " does not exist on " + display};
    std::free(reply);
    if (hold) hold->m_connection = std::move(connection);
    return Status::Ok();
}

Status CheckDisplay(DisplayHold* hold) {
    if (std::getenv("QT_QPA_PLATFORM") || std::getenv("WAYLAND_DISPLAY")) return Status::Ok();
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0]) return Error{"", "DISPLAY is not set"};
    Connection connection(nullptr, Disconnect);
    if (Status s = ConnectTo(display, &connection); !s.ok()) return s;
    if (hold) hold->m_connection = std::move(connection);
    return Status::Ok();
}

}  // namespace scenara
