// `scenara render FILE.X2|FILE.P3 --video OUT.mp4|OUT.mkv|OUT.webm [--size WxH] [--fps F]
// [--seconds N] [--quality Q]`: exports a video with the music (app/video_export.h), with a
// progress bar on standard error. Ctrl+C stops it and leaves no output file.
#pragma once

#include <string>
#include <vector>

namespace scenara {

// True when the arguments of `render` ask for a video.
bool AsksForVideo(const std::vector<std::string>& args);

int RunVideoCommand(const std::vector<std::string>& args);

}  // namespace scenara
