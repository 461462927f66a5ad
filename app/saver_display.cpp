/*
 * Copies the saver's full-screen mode into the host, and the chosen adapter and device only when
 * the settings carry kDeviceChoiceMarker.
 */
#include "app/saver_display.h"

#include "app/d3d_host.h"

namespace scenara {

void ApplySaverSettings(const SaverSettings& s, CD3DHost& host) {
    host.m_fullScreenWidth = s.width;
    host.m_fullScreenHeight = s.height;
    host.m_fullScreenBits = s.bitsPerPixel;
    if (s.deviceMarker == kDeviceChoiceMarker) {
        host.m_useChosenDevice = true;
        host.m_chosenAdapter = s.adapter;
        host.m_chosenDevice = s.device;
    }
}

}  // namespace scenara
