// MPEG audio through libmpg123. The whole file is handed to the decoder at once (feed mode), so
// "needs more input" means the file has ended, and a damaged or truncated file simply ends early.

#include <mutex>

#include "common/file_io.h"
#include "music/audio_libs.h"
#include "music/music_decoder.h"
#include "music/rate_converter.h"

namespace scenara {

namespace {

void InitMpg123() {
    static std::once_flag once;
    std::call_once(once, [] { audio::Mpg123().mpg123_init(); });
}

class Mp3Decoder : public MusicDecoder {
public:
    Mp3Decoder() = default;
    ~Mp3Decoder() override {
        if (m_handle) {
            audio::Mpg123().mpg123_close(m_handle);
            audio::Mpg123().mpg123_delete(m_handle);
        }
    }
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    Status Open(ByteSpan data) {
        int err = MPG123_OK;
        m_handle = audio::Mpg123().mpg123_new(nullptr, &err);
        if (!m_handle) return Error{"", "cannot create the MP3 decoder"};
        // Float output at the file's own rate and channel count; Render converts to 44100 Hz
        // stereo, since the library only divides rates by 2 or 4 by itself.
        audio::Mpg123().mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        audio::Mpg123().mpg123_format_none(m_handle);
        const long* rates = nullptr;
        std::size_t rateCount = 0;
        audio::Mpg123().mpg123_rates(&rates, &rateCount);
        for (std::size_t i = 0; i < rateCount; ++i) {
            audio::Mpg123().mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO,
                                          MPG123_ENC_FLOAT_32);
        }
        if (audio::Mpg123().mpg123_open_feed(m_handle) != MPG123_OK) {
            return Error{"", "cannot set up the MP3 decoder"};
        }
        if (!data.empty() &&
            audio::Mpg123().mpg123_feed(m_handle, data.data(), data.size()) != MPG123_OK) {
            return Error{"", "cannot read the MP3 data"};
        }
        if (!UpdateFormat()) return Error{"", "no MPEG audio frame found"};
        return {};
    }

    std::size_t Render(float* out, std::size_t frames) override {
        std::size_t done = 0;
        while (done < frames && !m_ended) {
            done += m_converter.Pull(out + done * kMusicChannels, frames - done, m_inputEnded);
            if (done == frames) break;
            if (m_inputEnded)
                m_ended = true;
            else
                Decode();
        }
        return done;
    }
    bool Ended() const override { return m_ended; }

private:
    bool UpdateFormat() {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (audio::Mpg123().mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK ||
            rate <= 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32) {
            return false;
        }
        m_channels = channels;
        m_converter.SetSourceRate(rate);
        return true;
    }

    // Hands the next decoded piece to the converter; sets m_inputEnded once the input is used
    // up or cannot be decoded further.
    void Decode() {
        float buf[8192];
        // A bounded number of reads that yield nothing (tags, headers) before giving up.
        for (int attempt = 0; attempt < 64; ++attempt) {
            std::size_t got = 0;
            const int r = audio::Mpg123().mpg123_read(
                m_handle, reinterpret_cast<unsigned char*>(buf), sizeof buf, &got);
            const std::size_t frames = got / (sizeof(float) * static_cast<std::size_t>(m_channels));
            m_converter.Push(buf, frames, m_channels);
            if (r == MPG123_NEW_FORMAT) {
                if (!UpdateFormat()) m_inputEnded = true;
            } else if (r != MPG123_OK) {
                // MPG123_NEED_MORE: all the input has been decoded; or a decoding error.
                m_inputEnded = true;
            }
            if (frames > 0 || m_inputEnded) return;
        }
        m_inputEnded = true;
    }

    mpg123_handle* m_handle = nullptr;
    int m_channels = 2;
    RateConverter m_converter;
    bool m_inputEnded = false;
    bool m_ended = false;
};

}  // namespace

Result<std::unique_ptr<MusicDecoder>> OpenMp3Decoder(ByteSpan data) {
    if (std::string why; !audio::LoadMpg123(&why)) return Error{"", why};
    InitMpg123();
    auto decoder = std::make_unique<Mp3Decoder>();
    if (Status s = decoder->Open(data); !s) return s.error();
    return std::unique_ptr<MusicDecoder>(std::move(decoder));
}

Result<std::unique_ptr<MusicDecoder>> OpenMp3Decoder(const std::string& path) {
    Result<Bytes> bytes = ReadWholeFile(path);
    if (!bytes) return bytes.error();
    Result<std::unique_ptr<MusicDecoder>> r = OpenMp3Decoder(*bytes);
    if (!r) return Error{path, r.error().reason};
    return r;
}

}  // namespace scenara
