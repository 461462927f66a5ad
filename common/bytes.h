// Little-endian byte codecs for every stored format.
//
// ByteReader reads from a span and never looks past its end: a read that would run over
// fails, leaves the reader in the failed state and returns zero values, so a codec can read a
// whole record and check `ok()` once. ByteWriter appends to a growing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scenara {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline void EncodeU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void EncodeU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t DecodeU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t DecodeU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline std::uint32_t FloatBits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float BitsFloat(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(ByteSpan data) : data_(data) {}
    ByteReader(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data), size) {}

    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }

    // True (and nothing consumed) when n more bytes are present; otherwise marks failure.
    bool Has(std::size_t n) {
        if (ok_ && n <= remaining()) return true;
        ok_ = false;
        return false;
    }
    void Seek(std::size_t pos) {
        if (pos > data_.size())
            ok_ = false;
        else
            pos_ = pos;
    }
    void Skip(std::size_t n) {
        if (Has(n)) pos_ += n;
    }

    std::uint8_t U8() { return Has(1) ? data_[pos_++] : 0; }
    std::int8_t I8() { return static_cast<std::int8_t>(U8()); }
    std::uint16_t U16() {
        if (!Has(2)) return 0;
        auto v = DecodeU16(&data_[pos_]);
        pos_ += 2;
        return v;
    }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::uint32_t U32() {
        if (!Has(4)) return 0;
        auto v = DecodeU32(&data_[pos_]);
        pos_ += 4;
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::uint64_t U64() {
        std::uint64_t lo = U32();
        std::uint64_t hi = U32();
        return lo | (hi << 32);
    }
    float F32() { return BitsFloat(U32()); }
    double F64() {
        std::uint64_t u = U64();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // n raw bytes, or an empty span (and failure) when fewer remain.
    ByteSpan Take(std::size_t n) {
        if (!Has(n)) return {};
        ByteSpan s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // A char[n] field: the text up to the first zero byte (or all n bytes).
    std::string FixedString(std::size_t n) {
        ByteSpan s = Take(n);
        std::size_t len = 0;
        while (len < s.size() && s[len] != 0) ++len;
        return std::string(reinterpret_cast<const char*>(s.data()), len);
    }

private:
    ByteSpan data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    const Bytes& bytes() const& { return buf_; }
    Bytes&& Release() && { return std::move(buf_); }
    std::size_t size() const { return buf_.size(); }

    void U8(std::uint8_t v) { buf_.push_back(v); }
    void I8(std::int8_t v) { U8(static_cast<std::uint8_t>(v)); }
    void U16(std::uint16_t v) {
        std::uint8_t b[2];
        EncodeU16(b, v);
        buf_.insert(buf_.end(), b, b + 2);
    }
    void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
    void U32(std::uint32_t v) {
        std::uint8_t b[4];
        EncodeU32(b, v);
        buf_.insert(buf_.end(), b, b + 4);
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void F32(float f) { U32(FloatBits(f)); }
    void Raw(ByteSpan s) { buf_.insert(buf_.end(), s.begin(), s.end()); }
    void Raw(const void* p, std::size_t n) {
        auto* b = static_cast<const std::uint8_t*>(p);
        buf_.insert(buf_.end(), b, b + n);
    }
    void Zeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }
    // A char[n] field: the text cut to n - 1 bytes (at a UTF-8 character boundary), then
    // zeros to fill the field, so a long text never spills into the next field.
    void FixedString(std::string_view s, std::size_t n);
    // Overwrite 4 bytes already written (for sizes known only afterwards).
    void PatchU32(std::size_t at, std::uint32_t v) { EncodeU32(&buf_[at], v); }

private:
    Bytes buf_;
};

// The longest prefix of s of at most max_bytes that does not end inside a UTF-8 sequence.
std::string_view CutAtCharBoundary(std::string_view s, std::size_t max_bytes);

}  // namespace scenara
