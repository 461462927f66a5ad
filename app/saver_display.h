// The screen saver's settings as the render host takes them: the full-screen mode and the
// chosen device.
#pragma once

#include "saver/saver_settings.h"

namespace scenara {

class CD3DHost;

// Hands the full-screen mode and, when the marker says so, the chosen device to the host.
void ApplySaverSettings(const SaverSettings& s, CD3DHost& host);

}  // namespace scenara
