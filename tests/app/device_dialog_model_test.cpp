/*
 * Tests the device dialog model on a scripted system with two adapters. The fixture enumerates
 * devices into a RecordingHost, and each test builds a DeviceDialogModel over that host, reads its
 * adapter, device and mode lists and changes selections. Ok writes the selection back into the
 * host's adapter and device tables, and StoreDeviceChoice then copies the host's current choice
 * into saver settings.
 */
#include "app/device_dialog_model.h"

#include <gtest/gtest.h>

#include "saver/saver_settings.h"
#include "scripted_system.h"
#include "test_host.h"

namespace scenara::testing {
namespace {

using Items = std::vector<std::string>;

class DeviceDialogTest : public ::testing::Test {
protected:
    DeviceDialogTest() : host([this] { return std::make_unique<ScriptedSystem>(&script); }) {
        ScriptedAdapter second;
        second.name = "Screen 1";
        second.modes = {{1280, 1024, 60, D3DFMT_X8R8G8B8}};
        // The first adapter lists 800 x 600 before 640 x 480, but the dialog shows 640 x 480 x 16
        // first, in the enumerated order.
        script.adapters[0].modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5}};
        script.adapters.push_back(second);
        // The host needs a system before EnumerateDevices can fill its adapter tables.
        host.m_d3d = std::make_unique<ScriptedSystem>(&script);
        EXPECT_EQ(host.EnumerateDevices(), kOk);
    }
    Script script;
    RecordingHost host;
};

TEST_F(DeviceDialogTest, ListsAndOpeningChoosesFullScreen) {
    DeviceDialogModel dialog(host);
    EXPECT_EQ(dialog.AdapterItems(), (Items{"Screen 0", "Screen 1"}));
    EXPECT_EQ(dialog.DeviceItems(), (Items{"HAL", "REF"}));
    EXPECT_EQ(dialog.ModeItems(), (Items{"640 x 480 x 16", "800 x 600 x 32"}));
    // Opening the dialog on the first adapter turns the hardware device's windowed flag off, so
    // the dialog starts on full screen.
    EXPECT_FALSE(host.m_adapters[0].devices[0].windowed);
    EXPECT_FALSE(dialog.windowed());
    EXPECT_TRUE(dialog.modeListEnabled());
    EXPECT_TRUE(dialog.windowedChoiceEnabled());
    // Cancelling leaves the device's windowed flag off all the same.
    EXPECT_FALSE(dialog.Ok());
    EXPECT_FALSE(host.m_adapters[0].devices[0].windowed);
}

TEST_F(DeviceDialogTest, OkWritesTheSelectionAndTheSetupDialogStoresIt) {
    DeviceDialogModel dialog(host);
    dialog.SelectAdapter(1);
    // Switching adapter reloads the mode list from that adapter's device: one 1280 x 1024 mode.
    EXPECT_EQ(dialog.ModeItems(), (Items{"1280 x 1024 x 32"}));
    EXPECT_TRUE(dialog.windowed());  // the other adapter's device keeps its own flag
    dialog.SelectAdapter(0);
    dialog.SelectDevice(1);
    dialog.SelectMode(0);
    dialog.SelectMode(9);  // not in the list: ignored
    EXPECT_EQ(dialog.selectedMode(), 0);
    ASSERT_TRUE(dialog.Ok());
    EXPECT_EQ(host.m_currentAdapter, 0);
    EXPECT_EQ(host.m_adapters[0].currentDevice, 1);

    SaverSettings s;
    // The marker starts at 0, so reading 123 afterwards shows StoreDeviceChoice wrote it.
    s.deviceMarker = 0;
    StoreDeviceChoice(host, &s);
    // Mode 0 of the reference device is the first listed one, 640 x 480 at 16 bits.
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.bitsPerPixel, 16);
    EXPECT_EQ(s.deviceMarker, 123);
    EXPECT_EQ(s.adapter, 0);
    EXPECT_EQ(s.device, 1);
    EXPECT_EQ(DisplayModeLabel(s), " 640 x 480 Pixels  16-bit Color Deph");
}

// ChooseDevice on a host without tables enumerates first, then runs the overridden dialog. The
// chosen adapter 1 is current when it opens, so the dialog's device 1 choice lands on that
// adapter.
TEST_F(DeviceDialogTest, ChooseDeviceWithoutADeviceEnumeratesAndRunsTheDialog) {
    struct DialogHost : RecordingHost {
        using RecordingHost::RecordingHost;
        bool RunDeviceDialog() override {
            DeviceDialogModel dialog(*this);
            dialog.SelectDevice(1);
            return dialog.Ok();
        }
    };
    DialogHost setup([this] { return std::make_unique<ScriptedSystem>(&script); });
    setup.m_useChosenDevice = true;
    setup.m_chosenAdapter = 1;
    setup.m_chosenDevice = 0;
    EXPECT_EQ(setup.ChooseDevice(), kOk);
    EXPECT_EQ(setup.m_currentAdapter, 1);
    EXPECT_EQ(setup.m_adapters[1].currentDevice, 1);
    EXPECT_EQ(setup.m_device, nullptr);  // no device is created by choosing
}

}  // namespace
}  // namespace scenara::testing
