// The render host's state machine on a scripted graphics system: creation, the frame loop,
// resets, window switches, pauses and the fall-backs to the software device.
#include <gtest/gtest.h>

#include <memory>

#include "scripted_system.h"
#include "test_host.h"

namespace scenara::testing {
namespace {

using Calls = std::vector<std::string>;

// Each test gets a RecordingHost whose graphics-system factory points at the fixture's Script. A
// test can change script fields before creation or between host calls (failures, cooperative
// level, adapter modes) and expect the host to react.
class HostTest : public ::testing::Test {
protected:
    // The factory lambda captures this, so every system the host builds reads this fixture's
    // script. Script, window and appWindow are declared before host, so they exist before the host
    // and outlive it.
    HostTest() : host([this] { return std::make_unique<ScriptedSystem>(&script); }) {
        // Three 60 Hz 32-bit modes on the first adapter; the full-screen tests pick 800 x 600 from
        // these.
        script.adapters[0].modes = {{640, 480, 60, D3DFMT_X8R8G8B8},
                                    {800, 600, 60, D3DFMT_X8R8G8B8},
                                    {1024, 768, 60, D3DFMT_X8R8G8B8}};
        window.bounds = {10, 20, 330, 260};
        // Handing the host an application window makes it render there instead of building a
        // framework window of its own.
        host.m_deviceWindow = &appWindow;
    }

    // The hook calls recorded during creation are cleared, so later call-list assertions see only
    // what follows creation.
    HRESULT Create() {
        HRESULT hr = host.CreateHost();
        host.calls.clear();
        return hr;
    }
    // Moves the clock on and draws one frame.
    HRESULT Frame(double seconds = 0.02) {
        // host.clock is what the host's timer reads, so advancing it before DrawFrame sets that
        // frame's elapsed time; Frame(0.0) leaves it unchanged.
        host.clock += seconds;
        return host.DrawFrame();
    }

    Script script;
    ScriptedWindowState window;
    ScriptedWindow appWindow{&window};
    RecordingHost host;
};

// With nothing chosen in a setup dialog, creation tries the hardware device first, and the three
// hooks run once each in this order.
TEST_F(HostTest, CreateBuildsTheDeviceInTheWindowAndRunsTheHooksInOrder) {
    ASSERT_EQ(host.CreateHost(), kOk);
    EXPECT_EQ(host.calls, (Calls{"OneTimeSceneInit", "InitDeviceObjects", "RestoreDeviceObjects"}));
    EXPECT_TRUE(host.m_ready);
    EXPECT_TRUE(host.m_active);
    EXPECT_TRUE(host.m_windowed);
    EXPECT_EQ(script.lastCreatedType, DevType::kHal);
    // Windowed: the back buffer is the window's client area in the desktop format.
    EXPECT_TRUE(script.lastParams.windowed);
    // The fixture's window bounds (10,20)-(330,260) give 330-10 = 320 by 260-20 = 240, and the
    // windowed back buffer takes that size.
    EXPECT_EQ(script.lastParams.backBufferWidth, 320u);
    EXPECT_EQ(script.lastParams.backBufferHeight, 240u);
    EXPECT_EQ(script.lastParams.backBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(script.lastParams.autoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(host.m_backBufferDesc.width, 320u);
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.fullScreenStyle);
    // A clean creation shows no message box.
    EXPECT_TRUE(host.messages.messages.empty());
}

TEST_F(HostTest, WithoutAnApplicationWindowTheHostMakesItsOwn) {
    host.m_deviceWindow = nullptr;
    ASSERT_EQ(Create(), kOk);
    // Without an application window, the framework window is made 1600 x 1200 at the origin, and
    // the back buffer follows its size.
    EXPECT_EQ(script.frameworkWindow.bounds, (WindowRect{0, 0, 1600, 1200}));
    EXPECT_EQ(script.lastParams.backBufferWidth, 1600u);
    // The window the host made also becomes its focus window.
    EXPECT_EQ(host.m_focusWindow, host.m_deviceWindow);
}

TEST_F(HostTest, ZeroElapsedTimeDrawsNothingWhileFrameMoving) {
    ASSERT_EQ(Create(), kOk);
    ASSERT_EQ(Frame(), kOk);
    EXPECT_EQ(host.rendered, 1);
    EXPECT_EQ(script.presents, 1);
    ASSERT_EQ(Frame(0.0), kOk);  // the clock has not moved
    EXPECT_EQ(host.rendered, 1);
    EXPECT_EQ(script.presents, 1);
    // Three frames gave two animation steps: the first frame and this one, with the zero-time
    // frame skipped.
    ASSERT_EQ(Frame(0.5), kOk);
    EXPECT_EQ(host.animated, 2);
    // The elapsed time is only the last 0.5 s step, not 0.52: the zero-time frame already consumed
    // the first 0.02.
    EXPECT_FLOAT_EQ(host.m_elapsedTime, 0.5f);
}

TEST_F(HostTest, WithFrameMovingOffAResetAnimatesExactlyOneFrame) {
    ASSERT_EQ(Create(), kOk);
    host.m_frameMoving = false;
    ASSERT_EQ(host.ResetDevice(), kOk);
    EXPECT_EQ(host.calls, (Calls{"InvalidateDeviceObjects", "RestoreDeviceObjects"}));
    // With frame moving off, the reset lets through one animation step: three frames give animated
    // 1 but rendered 3.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Frame(), kOk);
    EXPECT_EQ(host.animated, 1);
    EXPECT_EQ(host.rendered, 3);  // the still scene is still drawn every frame
}

// Pauses are counted. Two pauses need two resumes before m_ready returns, and a resume at a count
// of zero does not bank a resume for the next pause.
TEST_F(HostTest, PausesNest) {
    ASSERT_EQ(Create(), kOk);
    host.SetPaused(true);
    host.SetPaused(true);
    EXPECT_FALSE(host.m_ready);
    host.clock += 1.0;  // the timer is stopped while paused
    host.SetPaused(false);
    EXPECT_FALSE(host.m_ready);
    host.SetPaused(false);
    EXPECT_TRUE(host.m_ready);
    host.SetPaused(false);  // an extra resume changes nothing
    EXPECT_TRUE(host.m_ready);
    host.SetPaused(true);
    EXPECT_FALSE(host.m_ready);
    host.SetPaused(false);
    // The clock only moved while paused, so app time reads 0: the paused second was never counted.
    EXPECT_EQ(host.timer.Run(TimerCommand::kAppTime), 0.0f);
}

// A menu loop pauses the host, while a size-move only stops its timer; the 3 s spent sizing are
// not counted in app time.
TEST_F(HostTest, MenuLoopPausesAndSizeMoveStopsTheTimer) {
    ASSERT_EQ(Create(), kOk);
    host.HandleMessage(HostMessage::kEnterMenuLoop);
    EXPECT_FALSE(host.m_ready);
    host.HandleMessage(HostMessage::kExitMenuLoop);
    EXPECT_TRUE(host.m_ready);
    host.HandleMessage(HostMessage::kEnterSizeMove);
    host.clock += 3.0;
    host.HandleMessage(HostMessage::kExitSizeMove);
    EXPECT_FLOAT_EQ(host.timer.Run(TimerCommand::kAppTime), 0.0f);
}

// Resize resets the device only when the host is active and windowed; otherwise it returns kOk
// with the reset count unchanged.
TEST_F(HostTest, ResizeResetsOnlyWhenActiveAndWindowed) {
    ASSERT_EQ(Create(), kOk);
    ASSERT_EQ(host.ResizeBackBuffer(200, 150), kOk);
    EXPECT_EQ(script.resets, 1);
    EXPECT_EQ(host.m_backBufferDesc.width, 200u);
    EXPECT_EQ(host.m_backBufferDesc.height, 150u);
    EXPECT_TRUE(host.m_ready);

    // Minimizing makes the host inactive, so the next resize is skipped without a reset.
    host.HandleMessage(HostMessage::kSizeMinimized);
    EXPECT_EQ(host.ResizeBackBuffer(100, 75), kOk);
    EXPECT_EQ(script.resets, 1);
    host.HandleMessage(HostMessage::kSizeRestored);

    ASSERT_EQ(host.ToggleFullScreen(), kOk);
    // The toggle itself resets the device, so the count is taken after it.
    const int resets = script.resets;
    EXPECT_EQ(host.ResizeBackBuffer(100, 75), kOk);
    EXPECT_EQ(script.resets, resets);
}

// A failed reset during resize gives a must-exit message, one close request to the window, and a
// host that is no longer ready.
TEST_F(HostTest, FailedResizeIsAMustExitError) {
    ASSERT_EQ(Create(), kOk);
    script.resetFails = true;
    EXPECT_EQ(host.ResizeBackBuffer(200, 150), kErrResetFailed);
    ASSERT_EQ(host.messages.messages.size(), 1u);
    EXPECT_EQ(host.messages.messages[0],
              "Could not reset the Direct3D device.\n\nThis sample will now exit.");
    EXPECT_EQ(window.closeRequests, 1);
    EXPECT_FALSE(host.m_ready);
}

TEST_F(HostTest, ToggleFullScreenResetsIntoTheModeAndBack) {
    host.m_fullScreenWidth = 800;
    host.m_fullScreenHeight = 600;
    ASSERT_EQ(Create(), kOk);
    ASSERT_EQ(host.ToggleFullScreen(), kOk);
    // Toggling goes through invalidate and restore only, so the device is reset rather than
    // recreated.
    EXPECT_EQ(host.calls, (Calls{"InvalidateDeviceObjects", "RestoreDeviceObjects"}));
    EXPECT_FALSE(host.m_windowed);
    EXPECT_TRUE(window.fullScreenStyle);
    EXPECT_FALSE(script.lastParams.windowed);
    EXPECT_EQ(script.lastParams.backBufferWidth, 800u);
    EXPECT_EQ(script.lastParams.backBufferHeight, 600u);
    EXPECT_TRUE(host.m_ready);

    // Full screen, the cursor is hidden when the window asks.
    EXPECT_EQ(host.HandleMessage(HostMessage::kSetCursor), 1);
    EXPECT_FALSE(window.cursorVisible);

    // Back in a window, the back buffer returns to 320 wide and the window gets its original
    // bounds back.
    ASSERT_EQ(host.ToggleFullScreen(), kOk);
    EXPECT_TRUE(host.m_windowed);
    EXPECT_FALSE(window.fullScreenStyle);
    EXPECT_EQ(script.lastParams.backBufferWidth, 320u);
    EXPECT_EQ(window.bounds, (WindowRect{10, 20, 330, 260}));
}

// A lost device skips drawing. A device that only needs a reset is reset on the next frame, using
// the desktop's current format, and that frame draws nothing. Drawing resumes on the frame after.
TEST_F(HostTest, LostDeviceSkipsFramesAndAResettableOneIsResetFirst) {
    ASSERT_EQ(Create(), kOk);
    script.cooperativeLevel = kDeviceLost;
    ASSERT_EQ(Frame(), kOk);
    EXPECT_EQ(host.rendered, 0);
    script.cooperativeLevel = kDeviceNotReset;
    script.adapters[0].desktop.format = D3DFMT_R5G6B5;  // the desktop changed meanwhile
    ASSERT_EQ(Frame(), kOk);
    EXPECT_EQ(host.calls, (Calls{"InvalidateDeviceObjects", "RestoreDeviceObjects"}));
    EXPECT_EQ(script.lastParams.backBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(host.rendered, 0);
    ASSERT_EQ(Frame(), kOk);
    EXPECT_EQ(host.rendered, 1);
}

// In saver mode the configured full-screen size and bit depth are looked up in the adapter's
// modes. If the size exists but not the depth, the other depth of that size is taken; if the size
// is missing, the current mode is kept.
TEST_F(HostTest, SaverModeTakesTheConfiguredModeOrKeepsTheCurrentOne) {
    struct Case {
        const char* what;
        std::vector<DisplayMode> modes;
        std::uint32_t width, height;
        D3DFORMAT format;
    };
    const Case cases[] = {
        {"16 bits wanted, only a 32-bit 1024x768",
         {{800, 600, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_X8R8G8B8}},
         1024,
         768,
         D3DFMT_X8R8G8B8},
        {"16 bits wanted and present",
         {{1024, 768, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_X8R8G8B8}},
         1024,
         768,
         D3DFMT_R5G6B5},
        {"no 1024x768 at all: the current mode stays",
         {{800, 600, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8}},
         800,
         600,
         D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own script and host, so no adapter table or mode choice carries over
        // between cases.
        Script s;
        s.adapters[0].modes = c.modes;
        RecordingHost saver([&] { return std::make_unique<ScriptedSystem>(&s); });
        saver.m_deviceWindow = &appWindow;
        saver.m_saverMode = true;
        saver.m_fullScreenWanted = true;
        saver.m_fullScreenWidth = 1024;
        saver.m_fullScreenHeight = 768;
        saver.m_fullScreenBits = 16;
        ASSERT_EQ(saver.CreateHost(), kOk);
        EXPECT_FALSE(s.lastParams.windowed);
        EXPECT_EQ(s.lastParams.backBufferWidth, c.width);
        EXPECT_EQ(s.lastParams.backBufferHeight, c.height);
        EXPECT_EQ(s.lastParams.backBufferFormat, c.format);
        // The host writes the mode it actually took back into its full-screen size; in the third
        // case that is 800 x 600, not the configured 1024 x 768.
        EXPECT_EQ(saver.m_fullScreenWidth, static_cast<int>(c.width));
        EXPECT_EQ(saver.m_fullScreenHeight, static_cast<int>(c.height));
    }
}

// When the hardware device fails to be created, the host retries with the reference device and
// shows a switched-to-reference warning rather than exiting.
TEST_F(HostTest, FailingHardwareDeviceFallsBackToTheSoftwareDevice) {
    script.halCreateFails = true;
    host.m_useChosenDevice = true;  // the hardware device was chosen in the setup dialog
    host.m_chosenAdapter = 0;
    host.m_chosenDevice = 0;
    ASSERT_EQ(Create(), kOk);
    EXPECT_EQ(script.lastCreatedType, DevType::kRef);
    ASSERT_EQ(host.messages.messages.size(), 1u);
    EXPECT_EQ(host.messages.messages[0],
              "Not enough video memory.\n\nSwitching to the reference rasterizer,\na software "
              "device that implements the entire\nDirect3D feature set, but runs very slowly.");
    EXPECT_TRUE(host.m_ready);
}

// With both devices failing, the host shows the switch warning and then the must-exit text,
// requests one close, and releases both the device and the system.
TEST_F(HostTest, NoUsableDeviceIsAMustExitErrorAndEndsCleanly) {
    script.halCreateFails = true;
    script.refCreateFails = true;
    EXPECT_EQ(host.CreateHost(), kOutOfVideoMemory);
    ASSERT_EQ(host.messages.messages.size(), 2u);  // the switch warning, then the exit
    EXPECT_EQ(host.messages.messages[1], "Not enough video memory.\n\nThis sample will now exit.");
    EXPECT_EQ(window.closeRequests, 1);
    EXPECT_FALSE(host.m_ready);
    EXPECT_EQ(host.m_device, nullptr);
    EXPECT_EQ(host.m_d3d, nullptr);
    EXPECT_EQ(host.DrawFrame(), kFail);  // drawing without a device does nothing
}

TEST_F(HostTest, NoGraphicsSystemIsAMustExitError) {
    // A factory that yields no system makes creation fail with kErrNoDirect3D; only the message's
    // first 38 characters and its exit suffix are checked.
    RecordingHost none([] { return std::unique_ptr<D3DSystem>(); });
    none.m_deviceWindow = &appWindow;
    EXPECT_EQ(none.CreateHost(), kErrNoDirect3D);
    ASSERT_EQ(none.messages.messages.size(), 1u);
    EXPECT_EQ(none.messages.messages[0].substr(0, 38), "Could not initialize Direct3D. You may");
    EXPECT_NE(none.messages.messages[0].find("\n\nThis sample will now exit."), std::string::npos);
}

TEST_F(HostTest, FailingInitHookReleasesTheDevice) {
    script.halPresent = false;  // only the software device: no second attempt
    // The init hook fails after the device exists. Invalidate and delete still run even though
    // restore never did, and the device is released.
    host.initFails = true;
    EXPECT_EQ(host.CreateHost(), kFail);
    EXPECT_EQ(host.calls, (Calls{"OneTimeSceneInit", "InitDeviceObjects", "InvalidateDeviceObjects",
                                 "DeleteDeviceObjects"}));
    EXPECT_EQ(host.m_device, nullptr);
}

// Adapter 7 and device 3 lie outside the enumerated tables, so the choice is ignored and the
// default hardware device is built.
TEST_F(HostTest, ChosenDeviceOutsideTheTablesIsIgnored) {
    host.m_useChosenDevice = true;
    host.m_chosenAdapter = 7;
    host.m_chosenDevice = 3;
    ASSERT_EQ(Create(), kOk);
    EXPECT_EQ(script.lastCreatedType, DevType::kHal);

    // A second host whose chosen device index 1 is in range gets that entry, the reference device.
    RecordingHost chosen([this] { return std::make_unique<ScriptedSystem>(&script); });
    chosen.m_deviceWindow = &appWindow;
    chosen.m_useChosenDevice = true;
    chosen.m_chosenDevice = 1;
    ASSERT_EQ(chosen.CreateHost(), kOk);
    EXPECT_EQ(script.lastCreatedType, DevType::kRef);
}

// Closing tears the device down in the order invalidate, delete, final cleanup, then posts quit
// and leaves the host neither ready nor active.
TEST_F(HostTest, CloseStopsTheDeviceAndQuits) {
    ASSERT_EQ(Create(), kOk);
    host.HandleMessage(HostMessage::kClose);
    EXPECT_EQ(host.calls,
              (Calls{"InvalidateDeviceObjects", "DeleteDeviceObjects", "FinalCleanup"}));
    EXPECT_TRUE(host.m_quitPosted);
    EXPECT_FALSE(host.m_ready);
    EXPECT_FALSE(host.m_active);
}

// When Idle finds a lost full-screen device, the host drops to a window and rebuilds the device
// with delete then init, not a reset. The next Idle after 0.1 s draws normally.
TEST_F(HostTest, IdleDropsALostFullScreenDeviceToAWindow) {
    ASSERT_EQ(Create(), kOk);
    ASSERT_EQ(host.ToggleFullScreen(), kOk);
    host.calls.clear();
    script.cooperativeLevel = kDeviceLost;
    host.Idle();
    EXPECT_TRUE(host.m_windowed);
    EXPECT_EQ(host.calls, (Calls{"InvalidateDeviceObjects", "DeleteDeviceObjects",
                                 "InitDeviceObjects", "RestoreDeviceObjects"}));
    EXPECT_TRUE(host.m_ready);
    host.clock += 0.1;
    host.Idle();
    EXPECT_EQ(host.rendered, 1);
}

// A full-screen device that only needs a reset is reset in place; the host stays full screen and
// draws on the next Idle.
TEST_F(HostTest, IdleResetsAFullScreenDeviceThatOnlyNeedsAReset) {
    ASSERT_EQ(Create(), kOk);
    ASSERT_EQ(host.ToggleFullScreen(), kOk);
    host.calls.clear();
    script.cooperativeLevel = kDeviceNotReset;
    host.Idle();
    EXPECT_FALSE(host.m_windowed);
    EXPECT_EQ(host.calls, (Calls{"InvalidateDeviceObjects", "RestoreDeviceObjects"}));
    host.clock += 0.1;
    host.Idle();
    EXPECT_EQ(host.rendered, 1);
}

TEST_F(HostTest, ApplicationWithTwoWindowsRendersIntoTheOneForTheCurrentPresentation) {
    // Overriding SwitchDeviceWindow with SwitchBetweenWindows lets the host move the device
    // between the windowed window and the full-screen one.
    struct TwoWindowHost : RecordingHost {
        using RecordingHost::RecordingHost;
        HRESULT SwitchDeviceWindow() override { return SwitchBetweenWindows(); }
    };
    ScriptedWindowState fullState;
    // The full-screen window starts minimized; the toggle must restore and show it.
    fullState.minimized = true;
    ScriptedWindow fullWindow(&fullState);
    TwoWindowHost app([this] { return std::make_unique<ScriptedSystem>(&script); });
    app.m_windowedWindow = &appWindow;
    app.m_fullScreenWindow = &fullWindow;
    app.m_deviceWindow = &appWindow;
    app.m_focusWindow = &fullWindow;
    ASSERT_EQ(app.CreateHost(), kOk);
    EXPECT_EQ(app.m_deviceWindow, &appWindow);
    EXPECT_FALSE(fullState.visible);

    ASSERT_EQ(app.ToggleFullScreen(), kOk);
    EXPECT_EQ(app.m_deviceWindow, &fullWindow);
    EXPECT_EQ(script.lastParams.deviceWindow, &fullWindow);
    EXPECT_FALSE(fullState.minimized);
    EXPECT_TRUE(fullState.visible);
    EXPECT_TRUE(fullState.fullScreenStyle);

    // Returning to a window puts the device back in the application window and hides the
    // full-screen one again.
    ASSERT_EQ(app.ToggleFullScreen(), kOk);
    EXPECT_EQ(app.m_deviceWindow, &appWindow);
    EXPECT_FALSE(fullState.visible);
}

}  // namespace
}  // namespace scenara::testing
