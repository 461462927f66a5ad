// A scene file or project exported as a video with its music: the frames are drawn headless on
// a device of the export's own, in the steps `render` plays them (app/render.h), and encoded with
// the project's music rendered by the decoders playback uses (video/video_encoder.h). Frame k
// shows time k / fps; the sound starts with frame 0, as the music starts when a saver plays. A
// project without music, or whose music cannot be decoded, gets a silent sound track.
//
// It needs no display and touches nothing but what it makes, so it may run on a worker thread
// (the editor runs it there); `cancel` stops it between frames.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/status.h"
#include "music/music_player.h"
#include "video/video_encoder.h"

namespace scenara {

class MessageSink;

struct VideoExportRequest {
    std::string input;   // the scene or project file
    std::string output;  // OUT.mp4, OUT.mkv or OUT.webm
    int width = 640;
    int height = 480;
    double fps = 30.0;
    float seconds = 0.0f;  // how long; 0 or less: the project's (or scene's) length
    int quality = kDefaultVideoQuality;
    std::string h264Preset = "veryfast";
    MusicOptions music;               // the soundfont for MIDI music
    MessageSink* messages = nullptr;  // what opening the file tells; standard error when null
    const std::atomic<bool>* cancel = nullptr;
    // Called after each frame is encoded with the frames done and the frames in all.
    std::function<void(int done, int total)> onProgress;
};

// What the export made.
struct VideoExportInfo {
    int frames = 0;
    double seconds = 0.0;
    std::string musicFile;  // the music encoded, or "" for a silent track
};

// The reason of the error an export stopped by `cancel` returns.
inline constexpr const char* kVideoExportCancelled = "cancelled; no file written";

// Exports the video. On any failure, or when cancelled, no output file is left (a file that was
// there before stays as it was). Files the project names that cannot be found, and music that
// cannot be decoded, go to `warnings`.
Result<VideoExportInfo> ExportVideo(const VideoExportRequest& request,
                                    std::vector<Error>* warnings = nullptr);

// How many frames an export of `seconds` at `fps` has: at least one.
int VideoFrameCount(double seconds, double fps);

}  // namespace scenara
