// FFmpeg's libraries, opened when a video is first exported rather than when the program starts
// (as music/audio_libs.h does for the audio libraries): linked in, libavcodec and the encoders it
// depends on would be loaded and relocated by every command and by every screen saver before its
// first frame. Each library is the system's own, opened by the soname of the version the build
// compiled against, so the structures of the headers match the code that is loaded.
//
// The table holds the functions this folder calls, typed after FFmpeg's own headers. LoadFfmpeg
// opens the libraries once (later calls return the same answer) and is safe from any thread.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace scenara::video {

// X(library, function): the library is one of avutil, avcodec, avformat, swscale, swresample.
#define SCENARA_FFMPEG_FUNCTIONS(X)             \
    X(avutil, av_log_set_level)                 \
    X(avutil, av_strerror)                      \
    X(avutil, av_malloc)                        \
    X(avutil, av_free)                          \
    X(avutil, av_dict_set)                      \
    X(avutil, av_dict_free)                     \
    X(avutil, av_frame_alloc)                   \
    X(avutil, av_frame_free)                    \
    X(avutil, av_frame_unref)                   \
    X(avutil, av_frame_get_buffer)              \
    X(avutil, av_frame_make_writable)           \
    X(avutil, av_channel_layout_default)        \
    X(avutil, av_channel_layout_copy)           \
    X(avutil, av_channel_layout_uninit)         \
    X(avcodec, avcodec_find_encoder_by_name)    \
    X(avcodec, avcodec_alloc_context3)          \
    X(avcodec, avcodec_free_context)            \
    X(avcodec, avcodec_open2)                   \
    X(avcodec, avcodec_parameters_from_context) \
    X(avcodec, avcodec_send_frame)              \
    X(avcodec, avcodec_receive_packet)          \
    X(avcodec, av_packet_alloc)                 \
    X(avcodec, av_packet_free)                  \
    X(avcodec, av_packet_rescale_ts)            \
    X(avformat, avformat_alloc_output_context2) \
    X(avformat, avformat_free_context)          \
    X(avformat, avformat_new_stream)            \
    X(avformat, avformat_write_header)          \
    X(avformat, av_interleaved_write_frame)     \
    X(avformat, av_write_trailer)               \
    X(avformat, avio_alloc_context)             \
    X(avformat, avio_context_free)              \
    X(avformat, avio_flush)                     \
    X(swscale, sws_getContext)                  \
    X(swscale, sws_scale)                       \
    X(swscale, sws_freeContext)                 \
    X(swresample, swr_alloc_set_opts2)          \
    X(swresample, swr_init)                     \
    X(swresample, swr_convert)                  \
    X(swresample, swr_free)

#define SCENARA_FFMPEG_POINTER(lib, name) decltype(&::name) name = nullptr;
struct FfmpegApi {
    SCENARA_FFMPEG_FUNCTIONS(SCENARA_FFMPEG_POINTER)
};
#undef SCENARA_FFMPEG_POINTER

// True when every library and every function of the table were found; otherwise `error` (may be
// null) names the library and what the dynamic loader said.
bool LoadFfmpeg(std::string* error = nullptr);

// The table; only after LoadFfmpeg returned true.
const FfmpegApi& Ffmpeg();

// FFmpeg's text for an error code ("Invalid argument"); needs a loaded table.
std::string FfmpegErrorText(int code);

}  // namespace scenara::video
