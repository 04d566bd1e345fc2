// Failures are values: an operation that can fail answers a Result instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace sv {

// Only the error text is kept; the value stays empty, so ok() reports failure even when that text
// is empty.
struct Error {
    std::string message;
};

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error e) : error_(std::move(e.message)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Each value accessor requires ok(): it dereferences the optional without checking.
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const std::string& error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

} // namespace sv
