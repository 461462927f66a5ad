// JPEG decoding with libjpeg's error manager replaced: an error long-jumps back here with the
// library's own message instead of ending the process.
#include <setjmp.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "images/codecs.h"
#include "images/image.h"

namespace scenara::images {
namespace {

// A progressive file may hold any number of scans; real ones have about ten. Many tiny scans
// over a large picture are a known way to make decoding take minutes.
constexpr int kMaxScans = 100;

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool truncated = false;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Warnings are kept quiet; a premature end is remembered, for a cut file must fail.
void OnMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level >= 0) return;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) err->truncated = true;
    ++cinfo->err->num_warnings;
}

void OnProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
        longjmp(err->jump, 1);
    }
}

struct Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    jpeg_progress_mgr progress{};
    std::vector<std::uint8_t> row;
    Rgba8 out;
    std::string why;
    bool created = false;
    ~Decoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// The part that may long-jump: every object it changes lives in `d`, in the caller's frame, so
// no destructor is skipped and no value is left only in a register across the jump.
bool Run(Decoder& d, ByteSpan bytes) {
    if (setjmp(d.err.jump)) {
        d.why = std::string("corrupt JPEG file (") + d.err.message + ")";
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.progress.progress_monitor = OnProgress;
    d.cinfo.progress = &d.progress;
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) {
        d.why = "corrupt JPEG header";
        return false;
    }
    if (!IsSupportedSize(d.cinfo.image_width, d.cinfo.image_height)) {
        d.why = UnsupportedSize(d.cinfo.image_width, d.cinfo.image_height);
        return false;
    }
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d.cinfo);
    const std::size_t w = d.cinfo.output_width, h = d.cinfo.output_height;
    const int n = d.cinfo.output_components;
    if (w != d.cinfo.image_width || h != d.cinfo.image_height || n != (cmyk ? 4 : 3)) {
        d.why = "corrupt JPEG file (unexpected output layout)";
        return false;
    }
    d.out.width = static_cast<int>(w);
    d.out.height = static_cast<int>(h);
    d.out.pixels.resize(w * h * 4);
    d.row.resize(w * n);
    while (d.cinfo.output_scanline < d.cinfo.output_height && !d.err.truncated) {
        std::uint8_t* dst = d.out.pixels.data() + std::size_t(d.cinfo.output_scanline) * w * 4;
        JSAMPROW rows[1] = {d.row.data()};
        if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1) break;
        for (std::size_t x = 0; x < w; ++x, dst += 4) {
            const std::uint8_t* s = d.row.data() + x * n;
            if (cmyk) {
                // Adobe writes CMYK inverted: each channel is 255 - ink.
                const unsigned k = s[3];
                dst[0] = static_cast<std::uint8_t>(s[0] * k / 255);
                dst[1] = static_cast<std::uint8_t>(s[1] * k / 255);
                dst[2] = static_cast<std::uint8_t>(s[2] * k / 255);
            } else {
                dst[0] = s[0];
                dst[1] = s[1];
                dst[2] = s[2];
            }
            dst[3] = 0xFF;
        }
    }
    if (d.err.truncated || d.cinfo.output_scanline < d.cinfo.output_height) {
        d.why = "truncated JPEG file";
        return false;
    }
    jpeg_finish_decompress(&d.cinfo);
    if (d.err.truncated) {
        d.why = "truncated JPEG file";
        return false;
    }
    return true;
}

}  // namespace

Result<Rgba8> DecodeJpeg(ByteSpan bytes, const std::string& file) {
    Decoder d;
    d.cinfo.err = jpeg_std_error(&d.err.base);
    d.err.base.error_exit = OnError;
    d.err.base.emit_message = OnMessage;
    if (!Run(d, bytes)) return Error{file, d.why};
    return std::move(d.out);
}

}  // namespace scenara::images
