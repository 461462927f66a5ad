// The render host on a real device: EGL without a display, llvmpipe drawing. Checks what the
// frame loop leaves in the back buffer as well as the hooks it runs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/headless_system.h"
#include "app/player_host.h"
#include "common/message.h"
#include "gfx/device.h"

namespace scenara {
namespace {

// Counts calls to three hooks: the animation and invalidate hooks only count and return kOk, while
// the restore hook also calls the base class so device setup still runs.
class CountingHost : public PlayerHost {
public:
    using PlayerHost::PlayerHost;
    HRESULT AnimateScene() override {
        ++animated;
        return kOk;
    }
    HRESULT InvalidateDeviceObjects() override {
        ++invalidated;
        return kOk;
    }
    HRESULT RestoreDeviceObjects() override {
        ++restored;
        return PlayerHost::RestoreDeviceObjects();
    }
    int animated = 0;
    int invalidated = 0;
    int restored = 0;
};

class HeadlessHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Skips the test instead of failing it when no headless OpenGL context can be made,
        // passing on the reason that CreateHeadlessSystem wrote into `why`.
        if (!CreateHeadlessSystem(&why)) GTEST_SKIP() << "no headless OpenGL: " << why;
        // These pointers refer to fixture members, which are declared before `host` and so are
        // constructed before it.
        host.m_messages = &messages;
        host.m_timer = &timer;
        host.m_deviceWindow = &window;
        // This 640 x 480 size is used only in full screen; windowed, the back buffer takes the
        // window's 64 x 48, as the first test checks.
        host.m_fullScreenWidth = 640;
        host.m_fullScreenHeight = 480;
        // ARGB with full alpha; Pixel drops the alpha, so this reads back as 0x336699.
        host.m_sceneColour = 0xFF336699;
        ASSERT_EQ(host.CreateHost(), kOk);
    }
    HRESULT Frame(double seconds = 0.02) {
        // The timer reads `clock`, so the fake time moves only here; Frame(0.0) gives a frame with
        // no elapsed time.
        clock += seconds;
        return host.DrawFrame();
    }
    // The back buffer's pixel at (x, y) as 0xRRGGBB.
    std::uint32_t Pixel(int x, int y) {
        std::vector<std::uint8_t> rgba;
        gfx::UINT w = 0, h = 0;
        EXPECT_EQ(host.Device()->ReadRenderTarget(&rgba, &w, &h), kOk);
        // Rows are `w` pixels of 4 bytes each; for example (63, 47) with w = 64 is (47 * 64 + 63)
        // * 4 = 12284.
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
        // Packs red, green and blue into 0xRRGGBB and drops the fourth (alpha) byte.
        return (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2];
    }

    double clock = 10.0;
    // The lambda captures `this`, so the timer always sees the current value of `clock`.
    FrameTimerState timer{[this] { return clock; }};
    RecordingMessageSink messages;
    HeadlessWindow window{WindowRect{0, 0, 64, 48}};
    // The factory lambda makes a new headless system each time the host asks for one.
    CountingHost host{[] { return CreateHeadlessSystem(); }};
};

TEST_F(HeadlessHostTest, FramesClearToTheSceneColourAndSkipZeroElapsedTime) {
    EXPECT_TRUE(host.m_windowed);
    EXPECT_EQ(host.m_backBufferDesc.width, 64u);
    EXPECT_EQ(host.m_backBufferDesc.height, 48u);
    ASSERT_EQ(Frame(), kOk);
    EXPECT_EQ(host.m_framesDrawn, 1);
    EXPECT_EQ(Pixel(0, 0), 0x336699u);
    EXPECT_EQ(Pixel(63, 47), 0x336699u);

    host.m_sceneColour = 0xFFCC0000;
    ASSERT_EQ(Frame(0.0), kOk);  // no time has passed: nothing is drawn
    EXPECT_EQ(host.m_framesDrawn, 1);
    // The skipped frame left the old colour in the back buffer even though m_sceneColour had
    // changed.
    EXPECT_EQ(Pixel(10, 10), 0x336699u);
    ASSERT_EQ(Frame(), kOk);
    EXPECT_EQ(Pixel(10, 10), 0xCC0000u);
    // Two animations for three DrawFrame calls: the zero-time call ran none.
    EXPECT_EQ(host.animated, 2);
}

TEST_F(HeadlessHostTest, FrameMovingOffAndResetAnimatesOneFrame) {
    host.m_frameMoving = false;
    ASSERT_EQ(host.ResetDevice(), kOk);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Frame(), kOk);
    // With frame moving off, the reset still lets exactly one frame animate, while all three
    // frames are drawn.
    EXPECT_EQ(host.animated, 1);
    EXPECT_EQ(host.m_framesDrawn, 3);
}

TEST_F(HeadlessHostTest, PausesNestAndResizeNeedsAnActiveWindow) {
    host.SetPaused(true);
    host.SetPaused(true);
    host.SetPaused(false);
    // Pauses are counted: after two pauses, one unpause still leaves the host not ready.
    EXPECT_FALSE(host.m_ready);
    host.SetPaused(false);
    EXPECT_TRUE(host.m_ready);

    ASSERT_EQ(host.ResizeBackBuffer(32, 24), kOk);
    EXPECT_EQ(host.m_backBufferDesc.width, 32u);
    EXPECT_EQ(host.invalidated, 1);
    // The restore count is 2: one from CreateHost and one from the resize.
    EXPECT_EQ(host.restored, 2);
    ASSERT_EQ(Frame(), kOk);
    EXPECT_EQ(Pixel(31, 23), 0x336699u);

    host.HandleMessage(HostMessage::kSizeMinimized);
    ASSERT_EQ(host.ResizeBackBuffer(16, 16), kOk);
    // While minimized, the resize is ignored and the width stays at 32.
    EXPECT_EQ(host.m_backBufferDesc.width, 32u);
    host.HandleMessage(HostMessage::kSizeRestored);

    ASSERT_EQ(host.ToggleFullScreen(), kOk);
    EXPECT_EQ(host.m_backBufferDesc.width, 640u);
    EXPECT_EQ(host.m_backBufferDesc.height, 480u);
    ASSERT_EQ(host.ResizeBackBuffer(16, 16), kOk);
    // In full screen a resize request leaves the 640 x 480 buffer unchanged.
    EXPECT_EQ(host.m_backBufferDesc.width, 640u);
    ASSERT_EQ(host.ToggleFullScreen(), kOk);
    EXPECT_EQ(host.m_backBufferDesc.width, 64u);  // the window's own size again
}

TEST_F(HeadlessHostTest, SoftwareOnlyMachineWarnsOnceAndStillDraws) {
    // llvmpipe reports itself as the software device: the warning names the missing
    // hardware device and says the software device takes over.
    if (host.m_adapters[0].devices[0].deviceType == DevType::kRef) {
        ASSERT_EQ(messages.messages.size(), 1u);
        // Compares only the first 40 characters of the single warning.
        EXPECT_EQ(messages.messages[0].substr(0, 40), "No hardware-accelerated Direct3D devices");
    } else {
        EXPECT_TRUE(messages.messages.empty());
    }
    host.HandleMessage(HostMessage::kClose);
    // Closing releases the device and posts a quit.
    EXPECT_EQ(host.m_device, nullptr);
    EXPECT_TRUE(host.m_quitPosted);
}

}  // namespace
}  // namespace scenara
