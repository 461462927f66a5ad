// Device enumeration: which modes each device lists and in what order, which mode and device
// start out current, which behaviours are chosen, and the warnings for software-only systems.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "scripted_system.h"
#include "test_host.h"

namespace scenara::testing {
namespace {

using Mode = std::tuple<std::uint32_t, std::uint32_t, D3DFORMAT>;

class DeviceTablesTest : public ::testing::Test {
protected:
    DeviceTablesTest() : host([this] { return std::make_unique<ScriptedSystem>(&script); }) {
        // acceptAll is on by default; the behaviour test turns it off to get the scene-specific
        // rules.
        host.acceptAll = true;
    }

    // Each call gives the host a fresh system built on the fixture's script before enumerating, so
    // a test can change the script and enumerate again.
    HRESULT Enumerate() {
        host.m_d3d = std::make_unique<ScriptedSystem>(&script);
        return host.EnumerateDevices();
    }
    // Only the first numModes entries of the device's mode array are copied.
    std::vector<Mode> ModesOf(int adapter, int device) {
        std::vector<Mode> out;
        const DeviceInfo& d = host.m_adapters[adapter].devices[device];
        for (int i = 0; i < d.numModes; ++i)
            out.emplace_back(d.modes[i].width, d.modes[i].height, d.modes[i].format);
        return out;
    }
    void SetModes(std::vector<DisplayMode> modes) { script.adapters[0].modes = std::move(modes); }

    Script script;
    RecordingHost host;
};

// Nine listed modes become five. The 75 Hz repeat of 800 x 600 collapses into the 60 Hz one, and
// 320 x 240, 640 x 399 and 639 x 480 fall below the 640 x 400 floor. The rest are ordered by
// format, then width, then height.
TEST_F(DeviceTablesTest, ModesAreFilteredCollapsedAndSortedByFormatThenSize) {
    SetModes({
        {800, 600, 60, D3DFMT_X8R8G8B8},
        {800, 600, 75, D3DFMT_X8R8G8B8},  // another refresh rate of the same mode
        {1024, 768, 60, D3DFMT_X8R8G8B8},
        {640, 480, 60, D3DFMT_R5G6B5},
        {320, 240, 60, D3DFMT_X8R8G8B8},  // below the floor
        {640, 399, 60, D3DFMT_X8R8G8B8},  // below the floor in height only
        {639, 480, 60, D3DFMT_R5G6B5},    // below the floor in width only
        {640, 480, 60, D3DFMT_X8R8G8B8},
        {640, 400, 60, D3DFMT_X8R8G8B8},
    });
    ASSERT_EQ(Enumerate(), kOk);
    const std::vector<Mode> expected{
        {640, 480, D3DFMT_R5G6B5},    // format 23 sorts before 22
        {640, 400, D3DFMT_X8R8G8B8},  // same width: smaller height first
        {640, 480, D3DFMT_X8R8G8B8}, {800, 600, D3DFMT_X8R8G8B8}, {1024, 768, D3DFMT_X8R8G8B8},
    };
    // Both the hardware and the reference device get the same filtered list.
    ASSERT_EQ(host.m_numAdapters, 1);
    ASSERT_EQ(host.m_adapters[0].numDevices, 2);
    EXPECT_EQ(ModesOf(0, 0), expected);
    EXPECT_EQ(ModesOf(0, 1), expected);
    EXPECT_STREQ(host.m_adapters[0].devices[0].description, "HAL");
    EXPECT_STREQ(host.m_adapters[0].devices[1].description, "REF");
    EXPECT_STREQ(host.m_adapters[0].identifier.description, "Screen 0");
}

// The current mode is the one matching the configured width, height and bits. Failing the depth,
// it is the other depth of that size; failing the size, it is the first mode in sorted order, here
// 800 x 600.
TEST_F(DeviceTablesTest, DefaultModeWalk) {
    struct Case {
        const char* what;
        std::vector<DisplayMode> modes;
        int width, height, bits;
        Mode expected;
    };
    const Case cases[] = {
        {"no mode of the configured size: the first mode",
         {{1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}},
         1280,
         1024,
         32,
         {800, 600, D3DFMT_X8R8G8B8}},
        {"16 bits wanted, only a 32-bit mode of that size",
         {{1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}},
         1024,
         768,
         16,
         {1024, 768, D3DFMT_X8R8G8B8}},
        {"32 bits wanted, the 16-bit mode of that size is listed first",
         {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_R5G6B5}},
         1024,
         768,
         32,
         {1024, 768, D3DFMT_X8R8G8B8}},
        {"16 bits wanted and present",
         {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_R5G6B5}},
         1024,
         768,
         16,
         {1024, 768, D3DFMT_R5G6B5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetModes(c.modes);
        host.m_fullScreenWidth = c.width;
        host.m_fullScreenHeight = c.height;
        host.m_fullScreenBits = c.bits;
        ASSERT_EQ(Enumerate(), kOk);
        const DeviceInfo& d = host.m_adapters[0].devices[0];
        const ModeInfo& m = d.modes[d.currentMode];
        EXPECT_EQ(Mode(m.width, m.height, m.format), c.expected);
    }
}

// The first case shows an accept-all host taking hardware vertex processing with a pure device.
// With acceptAll off, hardware lighting is taken as mixed only with directional lights, and
// otherwise as software.
TEST_F(DeviceTablesTest, BehaviourIsTheFirstOneTheApplicationAccepts) {
    struct Case {
        const char* what;
        bool acceptAll;
        std::uint32_t devCaps, vertexCaps, expected;
    };
    const Case cases[] = {
        {"accept-all host takes pure hardware", true,
         kDevCapsHwTransformAndLight | kDevCapsPureDevice, 0,
         kCreateHardwareVertexProcessing | kCreatePureDevice},
        {"accept-all host without pure caps", true, kDevCapsHwTransformAndLight, 0,
         kCreateHardwareVertexProcessing},
        {"scenes: hardware lighting with directional lights is mixed", false,
         kDevCapsHwTransformAndLight | kDevCapsPureDevice, kVtxPCapsDirectionalLights,
         kCreateMixedVertexProcessing},
        {"scenes: hardware lighting without directional lights is software", false,
         kDevCapsHwTransformAndLight, 0, kCreateSoftwareVertexProcessing},
        {"no hardware lighting is software", true, 0, 0, kCreateSoftwareVertexProcessing},
    };
    SetModes({{800, 600, 60, D3DFMT_X8R8G8B8}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.acceptAll = c.acceptAll;
        script.halCaps.devCaps = c.devCaps;
        script.halCaps.vertexProcessingCaps = c.vertexCaps;
        ASSERT_EQ(Enumerate(), kOk);
        EXPECT_EQ(host.m_adapters[0].devices[0].modes[0].behavior, c.expected);
    }
}

// The pick does not follow the list's order. For 16 depth bits with D32 listed before D24S8, D24S8
// is taken. For 16 bits plus 1 stencil bit, D15S1 fails on depth, so D24S8 is taken. With nothing
// meeting 24 depth and 8 stencil bits, the result is kNotAvailable and f ends as D3DFMT_UNKNOWN.
TEST_F(DeviceTablesTest, DepthStencilFormatChoice) {
    struct Case {
        int depth, stencil;
        std::vector<D3DFORMAT> available;
        HRESULT result;
        D3DFORMAT expected;
    };
    const Case cases[] = {
        {16, 0, {D3DFMT_D16, D3DFMT_D24S8}, kOk, D3DFMT_D16},
        {16, 0, {D3DFMT_D32, D3DFMT_D24S8}, kOk, D3DFMT_D24S8},
        {15, 1, {D3DFMT_D15S1, D3DFMT_D24S8}, kOk, D3DFMT_D15S1},
        {16, 1, {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24S8}, kOk, D3DFMT_D24S8},
        {24, 4, {D3DFMT_D24X4S4, D3DFMT_D32}, kOk, D3DFMT_D24X4S4},
        {32, 0, {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32}, kOk, D3DFMT_D32},
        {24, 8, {D3DFMT_D16, D3DFMT_D32}, kNotAvailable, D3DFMT_UNKNOWN},
    };
    host.m_d3d = std::make_unique<ScriptedSystem>(&script);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << " depth bits, " << c.stencil << " stencil");
        script.depthFormats = c.available;
        host.m_minDepthBits = c.depth;
        host.m_minStencilBits = c.stencil;
        D3DFORMAT f = D3DFMT_UNKNOWN;
        EXPECT_EQ(host.PickDepthStencilFormat(0, DevType::kHal, D3DFMT_X8R8G8B8, &f), c.result);
        EXPECT_EQ(f, c.expected);
    }
}

TEST_F(DeviceTablesTest, ModesTakeTheirFormatsDepthStencil) {
    SetModes({{800, 600, 60, D3DFMT_X8R8G8B8}});
    script.depthFormats = {D3DFMT_D24X8};
    ASSERT_EQ(Enumerate(), kOk);
    // Each mode records the depth-stencil format found for it, here the only one offered.
    EXPECT_EQ(host.m_adapters[0].devices[0].modes[0].depthStencilFormat, D3DFMT_D24X8);

    // Without a usable depth-stencil format no format is confirmed, so nothing is listed.
    script.depthFormats.clear();
    EXPECT_EQ(Enumerate(), kErrNoCompatibleDevices);
    // Without a depth buffer, no depth-stencil format is needed, so the same empty list still
    // yields devices.
    host.m_useDepthBuffer = false;
    EXPECT_EQ(Enumerate(), kOk);
}

// Each case starts with no messages and m_windowed off. A successful enumeration always turns
// m_windowed on and leaves the named device current; a software-only outcome adds the
// switch-to-reference suffix.
TEST_F(DeviceTablesTest, DefaultDeviceAndSoftwareOnlyWarnings) {
    const std::string kSuffix =
        "\n\nSwitching to the reference rasterizer,\na software device that implements the "
        "entire\nDirect3D feature set, but runs very slowly.";
    struct Case {
        const char* what;
        bool halPresent;
        bool halHasNoDepthFormat;
        std::uint32_t halCaps2;
        D3DFORMAT desktop;
        std::vector<DisplayMode> modes;
        HRESULT result;
        const char* warning;  // null: none
        const char* currentDevice;
    };
    const std::vector<DisplayMode> kModes{{800, 600, 60, D3DFMT_X8R8G8B8}};
    const Case cases[] = {
        {"hardware renders windowed", true, false, kCaps2CanRenderWindowed, D3DFMT_X8R8G8B8, kModes,
         kOk, nullptr, "HAL"},
        {"no hardware device", false, false, kCaps2CanRenderWindowed, D3DFMT_X8R8G8B8, kModes, kOk,
         "No hardware-accelerated Direct3D devices\nwere found.", "REF"},
        {"hardware cannot render into a window", true, false, 0, D3DFMT_X8R8G8B8, kModes, kOk,
         "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the "
         "app is running to see a\nlist of available devices and modes.",
         "REF"},
        {"hardware device lists no mode", true, true, kCaps2CanRenderWindowed, D3DFMT_X8R8G8B8,
         kModes, kOk,
         "This sample requires functionality that is\nnot available on your Direct3D "
         "hardware\naccelerator.",
         "REF"},
        {"desktop format unusable", true, false, kCaps2CanRenderWindowed, 0, kModes,
         kErrNoWindowableDevices, nullptr, "HAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.messages.messages.clear();
        script.halPresent = c.halPresent;
        script.halHasNoDepthFormat = c.halHasNoDepthFormat;
        script.halCaps.caps2 = c.halCaps2;
        // A desktop format of 0 makes enumeration fail with kErrNoWindowableDevices and no message
        // box.
        script.adapters[0].desktop.format = c.desktop;
        SetModes(c.modes);
        host.m_windowed = false;
        const HRESULT hr = Enumerate();
        EXPECT_EQ(hr, c.result);
        if (c.warning) {
            ASSERT_EQ(host.messages.messages.size(), 1u);
            EXPECT_EQ(host.messages.messages[0], c.warning + kSuffix);
        } else {
            EXPECT_TRUE(host.messages.messages.empty());
        }
        if (hr == kOk) {
            EXPECT_TRUE(host.m_windowed);
            const AdapterInfo& a = host.m_adapters[host.m_currentAdapter];
            EXPECT_STREQ(a.devices[a.currentDevice].description, c.currentDevice);
        }
    }
}

// An adapter is counted only when it yields a device, so the second script adapter becomes adapter
// 0 of the host's tables.
TEST_F(DeviceTablesTest, AdaptersWithoutDevicesAreNotCounted) {
    ScriptedAdapter empty;
    empty.name = "Screen 1";
    script.adapters[0].modes = {};  // no modes at all: no device, no adapter
    ScriptedAdapter second;
    second.name = "Screen 2";
    second.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
    script.adapters = {script.adapters[0], second};
    ASSERT_EQ(Enumerate(), kOk);
    EXPECT_EQ(host.m_numAdapters, 1);
    EXPECT_STREQ(host.m_adapters[0].identifier.description, "Screen 2");

    // With only the fresh adapter, no device is found, so enumeration reports no compatible
    // devices.
    script.adapters = {empty};
    EXPECT_EQ(Enumerate(), kErrNoCompatibleDevices);
}

}  // namespace
}  // namespace scenara::testing
