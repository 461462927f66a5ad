// Each reference scene replayed through the OpenGL device, headless, and compared with what a
// real Direct3D 8 drew. A failing case writes its frame as NAME.actual.png (and a difference
// image NAME.diff.png, 4x amplified) to SCENARA_TEST_OUTPUT_DIR; with
// SCENARA_REFERENCE_ALWAYS_WRITE set, every case does. The measured difference is recorded as
// the test property "difference" (see --gtest_output=xml).
#include "tests/reference/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "images/load.h"
#include "tests/reference/cases.h"
#include "tests/reference/compare.h"

namespace scenara::reference {
namespace {

// A non-empty SCENARA_TEST_OUTPUT_DIR in the environment wins. An unset or empty one falls back to
// the macro of the same name, fixed at build time.
std::string OutputDir() {
    const char* env = std::getenv("SCENARA_TEST_OUTPUT_DIR");
    return env && *env ? env : SCENARA_TEST_OUTPUT_DIR;
}

// The reference PNG as RGBA8, top row first.
std::vector<std::uint8_t> ReadReference(const std::string& path, int* width, int* height) {
    // If the load fails, the result is empty and width and height keep the caller's values. The
    // size assertions in MatchesDirect3D8 then stop the test.
    Result<images::Image> img = images::LoadImageFile(path, images::MipChain::kAsStored);
    if (!img) return {};
    *width = img->width;
    *height = img->height;
    std::vector<std::uint8_t> rgba;
    // Each texel arrives as 0xAARRGGBB and is split into R, G, B, A bytes, so 0x80FF4020 becomes
    // FF 40 20 80.
    for (std::uint32_t t : images::LevelToArgb(*img, 0)) {
        rgba.insert(rgba.end(), {std::uint8_t(t >> 16), std::uint8_t(t >> 8), std::uint8_t(t),
                                 std::uint8_t(t >> 24)});
    }
    return rgba;
}

TEST(FrameCompare, ToleranceEdges) {
    const int w = 10, h = 10;
    std::vector<std::uint8_t> ref(w * h * 4, 100);
    struct Case {
        const char* name;
        int changed_pixels;  // first n pixels' red channel raised by `by`
        int by;
        bool within;
    };
    // Each case raises the red byte of the first changed_pixels of the 100 pixels. The table pins
    // both sides of each limit: a uniform +2 passes and +3 fails, 2 pixels off by 9 pass and 3
    // fail, and 2 pixels off by 120 fail while 1 pixel off by 155 passes.
    const Case cases[] = {
        {"identical", 0, 0, true},
        {"all off by 2", 100, 2, true},
        {"all off by 3", 100, 3, false},
        {"2% far off", 2, 9, true},
        {"3% far off", 3, 9, false},
        {"one pixel very far", 1, 155, true},
        {"mean pushed over by few pixels", 2, 120, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> actual = ref;
        // Byte i*4 is the red of pixel i in RGBA order, and 100 + 155 is still 255, so no case
        // wraps.
        for (int i = 0; i < c.changed_pixels; ++i) actual[i * 4] = std::uint8_t(100 + c.by);
        FrameDifference d = CompareFrames(actual, ref, w, h);
        EXPECT_EQ(d.Within(), c.within) << c.name << ": " << d.Describe();
    }
    // An empty frame compared with a full reference must not pass.
    EXPECT_FALSE(CompareFrames({}, ref, w, h).Within());
}

class ReferenceReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceReplay, MatchesDirect3D8) {
    const std::string name = GetParam();
    const std::string base = CasesDir() + "/" + name;
    Result<Trace> trace = LoadTrace(base + ".calls.txt");
    ASSERT_TRUE(trace.ok()) << trace.error().Describe();

    Error error;
    std::unique_ptr<gfx::Device> device =
        gfx::CreateHeadlessDevice(trace->width, trace->height, &error);
    ASSERT_TRUE(device) << error.Describe();
    std::vector<std::uint8_t> actual;
    gfx::UINT w = 0, h = 0;
    {
        // These braces end the assets' lifetime once the render target has been read, while the
        // device lives to the end of the test.
        Result<ReplayAssets> assets = LoadReplayAssets(*device, CasesDir(), base + ".X2");
        ASSERT_TRUE(assets.ok()) << assets.error().Describe();
        Status replayed = ReplayTrace(*trace, *device, *assets, base + ".calls.txt");
        ASSERT_TRUE(replayed.ok()) << replayed.Describe();
        ASSERT_EQ(device->ReadRenderTarget(&actual, &w, &h), gfx::D3D_OK);
    }

    int rw = 0, rh = 0;
    const std::vector<std::uint8_t> expected = ReadReference(base + ".png", &rw, &rh);
    ASSERT_EQ(rw, int(w));
    ASSERT_EQ(rh, int(h));
    const FrameDifference d = CompareFrames(actual, expected, rw, rh);
    // SCENARA_REFERENCE_ALWAYS_WRITE counts as set with any value, even an empty one.
    if (std::getenv("SCENARA_REFERENCE_ALWAYS_WRITE") || !d.Within()) {
        // The difference image keeps alpha at 255 and sets each colour byte to four times the
        // absolute difference, capped at 255: 10 against 40 gives 120, and 100 against 200 gives
        // 255.
        std::vector<std::uint8_t> diff(actual.size(), 255);
        for (std::size_t i = 0; i < actual.size(); ++i) {
            if (i % 4 != 3)
                diff[i] = std::uint8_t(std::min(255, 4 * std::abs(actual[i] - expected[i])));
        }
        const std::string out = OutputDir() + "/" + name;
        gfx::WritePng(out + ".actual.png", rw, rh, actual.data());
        gfx::WritePng(out + ".diff.png", rw, rh, diff.data());
    }
    // This is recorded for passing cases too, so every run's XML holds the measured difference.
    RecordProperty("difference", d.Describe());
    EXPECT_TRUE(d.Within()) << name << ": " << d.Describe();
}

// There is one instance per case name, and the name doubles as the gtest test name, so case names
// must be valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ReferenceReplay, ::testing::ValuesIn(CaseNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace scenara::reference
