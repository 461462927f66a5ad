// Helpers for the .X tests: corpus paths and a writer of binary token streams.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"

namespace scenara::xtest {

inline std::string CorpusPath(const std::string& name) {
    return std::string(SCENARA_SHARED_DIR) + "/corpus/x/" + name;
}

// Views the string's bytes without copying, so the string must outlive the span.
inline ByteSpan AsBytes(std::string_view s) {
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Writes binary .X tokens.
class BinaryX {
public:
    // The header ends in "00" plus the float width, so 32 gives "0032" and 64 gives "0064".
    explicit BinaryX(int float_bits = 32) : float_bits_(float_bits) {
        std::string h = "xof 0303bin 00" + std::to_string(float_bits);
        w_.Raw(h.data(), h.size());
    }
    BinaryX& Token(std::uint16_t t) {
        w_.U16(t);
        return *this;
    }
    // Token 1, a 32-bit length, then the raw characters with no terminator.
    BinaryX& Name(std::string_view s) {
        w_.U16(1);
        w_.U32(static_cast<std::uint32_t>(s.size()));
        w_.Raw(s.data(), s.size());
        return *this;
    }
    // Token 2, length and characters, followed by a further 16-bit token 20.
    BinaryX& String(std::string_view s) {
        w_.U16(2);
        w_.U32(static_cast<std::uint32_t>(s.size()));
        w_.Raw(s.data(), s.size());
        w_.U16(20);
        return *this;
    }
    BinaryX& Ints(std::initializer_list<std::uint32_t> v) {
        w_.U16(6);
        w_.U32(static_cast<std::uint32_t>(v.size()));
        for (auto i : v) w_.U32(i);
        return *this;
    }
    // In 64-bit mode each double is written as its low 32-bit word, then its high word.
    BinaryX& Floats(std::initializer_list<double> v) {
        w_.U16(7);
        w_.U32(static_cast<std::uint32_t>(v.size()));
        for (double d : v) {
            if (float_bits_ == 64) {
                std::uint64_t u;
                std::memcpy(&u, &d, 8);
                w_.U32(static_cast<std::uint32_t>(u));
                w_.U32(static_cast<std::uint32_t>(u >> 32));
            } else {
                w_.F32(static_cast<float>(d));
            }
        }
        return *this;
    }
    BinaryX& Open() { return Token(10); }
    BinaryX& Close() { return Token(11); }
    // Gives direct access to the writer, so tests can add bytes that no well-formed token would
    // produce.
    ByteWriter& raw() { return w_; }
    const Bytes& bytes() const { return w_.bytes(); }

private:
    int float_bits_;
    ByteWriter w_;
};

}  // namespace scenara::xtest
