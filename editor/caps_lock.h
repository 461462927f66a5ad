// Whether Caps Lock is on. Qt does not say, so it is asked of the X server's keyboard
// extension; where there is none (Wayland, offscreen), it reads as off.
#pragma once

namespace scenara {

bool CapsLockOn();

}  // namespace scenara
