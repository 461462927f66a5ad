// The audio libraries are opened on demand, not linked: a program that plays nothing never
// loads them, and one that plays finds every function it calls.
#include "music/audio_libs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace scenara::audio {
namespace {

TEST(AudioLibs, NotLinkedButOpenedWithEveryFunction) {
    // This test program links the music folder as the scenara program does.
    if (std::system("command -v readelf >/dev/null") == 0) {
        std::string needed;
        if (FILE* p = ::popen("readelf -d /proc/self/exe", "r")) {
            char buf[4096];
            while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) needed.append(buf, n);
            ::pclose(p);
        }
        ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
        for (const char* lib : {"openmpt", "fluidsynth", "mpg123", "SDL2"})
            EXPECT_EQ(needed.find(lib), std::string::npos) << lib << " is linked:\n" << needed;
    }

    std::string why;
    EXPECT_TRUE(LoadOpenMpt(&why)) << why;
    EXPECT_TRUE(LoadFluidSynth(&why)) << why;
    EXPECT_TRUE(LoadMpg123(&why)) << why;
    EXPECT_TRUE(LoadSdl(&why)) << why;
    // Asked again, the same answer without opening anything twice.
    EXPECT_TRUE(LoadSdl());
    EXPECT_NE(Sdl().SDL_GetError, nullptr);
    EXPECT_NE(Mpg123().mpg123_param, nullptr);
}

}  // namespace
}  // namespace scenara::audio
