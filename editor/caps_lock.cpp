#include "editor/caps_lock.h"

#include <QGuiApplication>

// Xlib last: its macros collide with Qt names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace scenara {

bool CapsLockOn() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    // The effective modifiers: Caps Lock locked, or its key held down.
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
    return (state.mods & LockMask) != 0;
}

}  // namespace scenara
