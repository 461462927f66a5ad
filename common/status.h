// Failures as values: an error names the file it concerns and what was wrong with it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace scenara {

struct Error {
    std::string file;    // the file concerned; empty when no file is involved
    std::string reason;  // what was wrong, in words a user can act on

    // "file: reason", or just the reason when no file is named.
    std::string Describe() const { return file.empty() ? reason : file + ": " + reason; }
};

// Success, or an Error.
class Status {
public:
    Status() = default;
    Status(Error e) : error_(std::move(e)) {}  // NOLINT: implicit on purpose, `return Error{...}`

    static Status Ok() { return {}; }
    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }
    std::string Describe() const { return ok() ? std::string("ok") : error_->Describe(); }

private:
    std::optional<Error> error_;
};

// A value, or an Error.
template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(Error e) : v_(std::move(e)) {}      // NOLINT: implicit on purpose

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const Error& error() const { return std::get<1>(v_); }
    Status status() const { return ok() ? Status() : Status(error()); }

private:
    std::variant<T, Error> v_;
};

}  // namespace scenara
