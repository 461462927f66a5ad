// Decompression of deflate streams, with or without the zlib wrapper: piece by piece through
// ISA-L's igzip, or a whole stream at once through libdeflate. Both read the same streams as
// zlib's inflate (what compress2 and deflate write), faster; writing stays with zlib, so the
// bytes written do not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/bytes.h"

struct inflate_state;

namespace scenara {

class InflateStream {
public:
    enum class Wrapper {
        kZlib,  // zlib header and Adler-32 trailer, both checked
        kRaw,   // bare deflate blocks (a preset dictionary may be given)
    };
    enum class Step {
        kMore,    // the output is full and the stream goes on
        kEnd,     // the stream ended
        kShort,   // the input ran out before the stream ended
        kBroken,  // the data is not a valid stream (Message says why)
    };

    explicit InflateStream(Wrapper wrapper);
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // Starts a new stream over `input`, which must stay alive while the stream is read, with
    // `dictionary` as the preceding output (only its last 32 KiB count). False when the
    // dictionary is refused.
    bool Start(ByteSpan input, ByteSpan dictionary = {});

    // Inflates into `out` until it is full or the stream ends or breaks; `produced` gets the
    // bytes written. kMore with a full `out` does not promise more output: a stream whose
    // output fills `out` exactly may still report kEnd on the next call.
    Step Read(std::uint8_t* out, std::size_t size, std::size_t* produced);

    const char* Message() const { return m_message; }

private:
    std::unique_ptr<inflate_state> m_state;
    Wrapper m_wrapper;
    bool m_ended = false;
    const char* m_message = "";
};

// Inflates a whole stream, all of it in `input`, into `out` (room for `size` bytes) in one call,
// without a dictionary: the fastest way when the stream and a bound of its output are known.
// Returns the bytes produced when the stream is valid and ends within `size` (bytes after its
// end are ignored); nullopt otherwise, without saying why: a stream that is short, broken or
// longer than `size` is read again with InflateStream, which tells these apart and names the
// fault.
std::optional<std::size_t> InflateWhole(InflateStream::Wrapper wrapper, ByteSpan input,
                                        std::uint8_t* out, std::size_t size);

}  // namespace scenara
