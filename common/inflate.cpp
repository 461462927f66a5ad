#include "common/inflate.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <limits>

namespace scenara {
namespace {

// The deflate window: a dictionary longer than this is cut to its end.
constexpr std::size_t kWindow = 32768;

const char* Describe(int rc) {
    switch (rc) {
        case ISAL_INVALID_BLOCK:
            return "invalid block";
        case ISAL_INVALID_SYMBOL:
            return "invalid code";
        case ISAL_INVALID_LOOKBACK:
            return "invalid distance too far back";
        case ISAL_INVALID_WRAPPER:
            return "incorrect header check";
        case ISAL_UNSUPPORTED_METHOD:
            return "unknown compression method";
        case ISAL_INCORRECT_CHECKSUM:
            return "incorrect data check";
        case ISAL_NEED_DICT:
            return "the stream needs a dictionary";
        default:
            return "inflate error";
    }
}

}  // namespace

// Not value-initialised: the state is 87 KB, which zeroing would cost more than inflating a
// small file; isal_inflate_init sets what a stream reads.
InflateStream::InflateStream(Wrapper wrapper) : m_state(new inflate_state), m_wrapper(wrapper) {}

InflateStream::~InflateStream() = default;

bool InflateStream::Start(ByteSpan input, ByteSpan dictionary) {
    isal_inflate_init(m_state.get());
    m_state->crc_flag = m_wrapper == Wrapper::kZlib ? ISAL_ZLIB : ISAL_DEFLATE;
    m_state->next_in = const_cast<std::uint8_t*>(input.data());
    // Callers hand in at most one file's bytes; a larger span would be read only in part and
    // then reported short.
    m_state->avail_in = static_cast<std::uint32_t>(
        std::min<std::size_t>(input.size(), std::numeric_limits<std::uint32_t>::max()));
    m_ended = false;
    m_message = "";
    if (!dictionary.empty()) {
        const std::size_t n = std::min(dictionary.size(), kWindow);
        if (isal_inflate_set_dict(
                m_state.get(), const_cast<std::uint8_t*>(dictionary.data() + dictionary.size() - n),
                static_cast<std::uint32_t>(n)) != COMP_OK)
            return false;
    }
    return true;
}

InflateStream::Step InflateStream::Read(std::uint8_t* out, std::size_t size,
                                        std::size_t* produced) {
    *produced = 0;
    if (m_ended) return m_message[0] ? Step::kBroken : Step::kEnd;
    if (size == 0) return Step::kMore;
    while (size > 0) {
        const auto chunk = static_cast<std::uint32_t>(
            std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
        m_state->next_out = out;
        m_state->avail_out = chunk;
        const std::uint32_t inBefore = m_state->avail_in;
        const int rc = isal_inflate(m_state.get());
        const std::size_t made = chunk - m_state->avail_out;
        *produced += made;
        out += made;
        size -= made;
        if (rc < 0 || rc == ISAL_NEED_DICT) {
            m_ended = true;
            m_message = Describe(rc);
            return Step::kBroken;
        }
        if (m_state->block_state == ISAL_BLOCK_FINISH) {
            m_ended = true;
            return Step::kEnd;
        }
        // Room left without the end: the input ran out (or nothing moved at all).
        if (m_state->avail_out > 0 &&
            (m_state->avail_in == 0 || (made == 0 && inBefore == m_state->avail_in)))
            return Step::kShort;
    }
    // Full. The stream may still end here without more output (its last end-of-block code
    // or its checksum unread): a caller that needs to know reads again.
    return Step::kMore;
}

std::optional<std::size_t> InflateWhole(InflateStream::Wrapper wrapper, ByteSpan input,
                                        std::uint8_t* out, std::size_t size) {
    // The decompressor is a few kilobytes of tables; making one per stream costs far less
    // than inflating even a small block.
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) return std::nullopt;
    std::size_t made = 0;
    const libdeflate_result rc =
        wrapper == InflateStream::Wrapper::kZlib
            ? libdeflate_zlib_decompress(d.get(), input.data(), input.size(), out, size, &made)
            : libdeflate_deflate_decompress(d.get(), input.data(), input.size(), out, size, &made);
    if (rc != LIBDEFLATE_SUCCESS) return std::nullopt;
    return made;
}

}  // namespace scenara
