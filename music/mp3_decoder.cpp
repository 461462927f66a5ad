// MPEG audio through libmpg123. The whole file is handed to the decoder at once (feed mode), so
// "needs more input" means the file has ended, and a damaged or truncated file simply ends early.
// Output is converted to 44100 Hz stereo here.
#include <mpg123.h>

#include <mutex>
#include <vector>

#include "common/file_io.h"
#include "music/music_decoder.h"

namespace scenara {

namespace {

void InitMpg123() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class Mp3Decoder : public MusicDecoder {
public:
    Mp3Decoder() = default;
    ~Mp3Decoder() override {
        if (m_handle) {
            mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    Status Open(ByteSpan data) {
        int err = MPG123_OK;
        m_handle = mpg123_new(nullptr, &err);
        if (!m_handle) return Error{"", "cannot create the MP3 decoder"};
        // Float output at the file's own rate and channel count; Render converts to 44100 Hz
        // stereo, since the library only divides rates by 2 or 4 by itself.
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_format_none(m_handle);
        const long* rates = nullptr;
        std::size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (std::size_t i = 0; i < rateCount; ++i) {
            mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        }
        if (mpg123_open_feed(m_handle) != MPG123_OK) {
            return Error{"", "cannot set up the MP3 decoder"};
        }
        if (!data.empty() && mpg123_feed(m_handle, data.data(), data.size()) != MPG123_OK) {
            return Error{"", "cannot read the MP3 data"};
        }
        if (!UpdateFormat()) return Error{"", "no MPEG audio frame found"};
        return {};
    }

    std::size_t Render(float* out, std::size_t frames) override {
        // Linear interpolation between neighbouring source frames; at 44100 Hz the step is 1 and
        // the source passes through unchanged.
        std::size_t done = 0;
        while (done < frames && !m_ended) {
            std::size_t i0 = static_cast<std::size_t>(m_pos);
            if (i0 > kCompactFrames) {
                m_source.erase(m_source.begin(), m_source.begin() + i0 * kMusicChannels);
                m_pos -= static_cast<double>(i0);
                i0 = 0;
            }
            while (i0 + 1 >= SourceFrames() && Decode()) {
            }
            const std::size_t available = SourceFrames();
            if (i0 >= available) {
                m_ended = true;
                break;
            }
            const float frac = static_cast<float>(m_pos - static_cast<double>(i0));
            const float* a = &m_source[i0 * kMusicChannels];
            const float* b = i0 + 1 < available ? a + kMusicChannels : a;
            for (int c = 0; c < kMusicChannels; ++c) {
                out[done * kMusicChannels + c] = a[c] + (b[c] - a[c]) * frac;
            }
            ++done;
            m_pos += m_step;
        }
        return done;
    }
    bool Ended() const override { return m_ended; }

private:
    static constexpr std::size_t kCompactFrames = 16384;

    std::size_t SourceFrames() const { return m_source.size() / kMusicChannels; }

    bool UpdateFormat() {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
            (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32) {
            return false;
        }
        m_channels = channels;
        m_step = static_cast<double>(rate) / kMusicSampleRate;
        return true;
    }

    // Appends the next decoded piece to m_source as stereo; false once the input is used up.
    bool Decode() {
        if (m_inputEnded) return false;
        float buf[8192];
        // A bounded number of reads that yield nothing (tags, headers) before giving up.
        for (int attempt = 0; attempt < 64; ++attempt) {
            std::size_t got = 0;
            const int r =
                mpg123_read(m_handle, reinterpret_cast<unsigned char*>(buf), sizeof buf, &got);
            const std::size_t frames = got / (sizeof(float) * static_cast<std::size_t>(m_channels));
            for (std::size_t f = 0; f < frames; ++f) {
                const float l = buf[f * m_channels];
                m_source.push_back(l);
                m_source.push_back(m_channels == 2 ? buf[f * m_channels + 1] : l);
            }
            if (r == MPG123_NEW_FORMAT) {
                if (!UpdateFormat()) {
                    m_inputEnded = true;
                    return frames > 0;
                }
            } else if (r != MPG123_OK) {
                // MPG123_NEED_MORE: all the input has been decoded; or a decoding error.
                m_inputEnded = true;
                return frames > 0;
            }
            if (frames > 0) return true;
        }
        m_inputEnded = true;
        return false;
    }

    mpg123_handle* m_handle = nullptr;
    int m_channels = 2;
    double m_step = 1.0;          // source frames per output frame
    double m_pos = 0.0;           // position of the next output frame in m_source, in frames
    std::vector<float> m_source;  // decoded stereo frames not yet passed
    bool m_inputEnded = false;
    bool m_ended = false;
};

}  // namespace

Result<std::unique_ptr<MusicDecoder>> OpenMp3Decoder(ByteSpan data) {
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
