/*
 * Checks that ApplySaverSettings copies the saved mode into the host's full-screen fields, and
 * that a device marker of 0 leaves the chosen device unused while 123 selects device 1.
 */
#include "app/saver_display.h"

#include <gtest/gtest.h>

#include "scripted_system.h"
#include "test_host.h"

namespace scenara::testing {
namespace {

TEST(SaverSettings, TheMarkerDecidesWhetherTheDeviceIsChosen) {
    RecordingHost host({});
    SaverSettings s;
    s.width = 1024;
    s.height = 768;
    s.bitsPerPixel = 16;
    s.adapter = 0;
    s.device = 1;
    s.deviceMarker = 0;
    ApplySaverSettings(s, host);
    EXPECT_EQ(host.m_fullScreenWidth, 1024);
    EXPECT_EQ(host.m_fullScreenHeight, 768);
    EXPECT_EQ(host.m_fullScreenBits, 16);
    EXPECT_FALSE(host.m_useChosenDevice);
    // Only the marker changes between the two calls.
    s.deviceMarker = 123;
    ApplySaverSettings(s, host);
    EXPECT_TRUE(host.m_useChosenDevice);
    EXPECT_EQ(host.m_chosenDevice, 1);
}

}  // namespace
}  // namespace scenara::testing
