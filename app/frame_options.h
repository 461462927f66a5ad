// The options `render` and `demo` share: where the frames go, their size, the time of the first
// and how many follow at which rate. Every value is checked, and an error names the option.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace scenara {

inline constexpr int kDefaultFrameWidth = 320;
inline constexpr int kDefaultFrameHeight = 240;
inline constexpr int kMaxFrameEdge = 8192;
inline constexpr int kMaxFrameCount = 100000;

struct FrameOptions {
    std::string output;  // OUT.png, or a folder (several frames, or an existing folder)
    int width = kDefaultFrameWidth;
    int height = kDefaultFrameHeight;
    float time = 0.0f;  // seconds, of the first frame
    int frames = 1;
    float fps = 25.0f;
    bool haveFrames = false;
    bool haveFps = false;
};

// When args[i] is one of the shared options, takes it and its value (moving i past it) and
// returns true; `error` is then set when the value is missing or wrong ("--time: 'nan' is not
// ..."). Returns false for any other argument.
bool TakeFrameOption(const std::vector<std::string>& args, std::size_t& i, FrameOptions& o,
                     std::string& error);

// What is wrong with the options as a whole ("--fps needs --frames"), or "".
std::string CheckFrameOptions(const FrameOptions& o);

// True when the frames are written into a folder: more than one frame, or the output is a
// folder already (or ends with '/').
bool WritesIntoFolder(const FrameOptions& o);

// Where frame `f` goes: OUT.png itself, or FOLDER/frameNNNNN.png.
std::string FramePath(const FrameOptions& o, int f);

}  // namespace scenara
