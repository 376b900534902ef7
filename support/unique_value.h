// The one owner of a handle that is a plain value (a Windows kernel object or socket, a POSIX
// file descriptor): `Traits` names its type, the value that means none, which values are open
// and how one is closed.
#pragma once

#include <utility>

template <typename Traits> class unique_value {
public:
    using value_type = typename Traits::value_type;

    unique_value() = default;
    explicit unique_value(value_type value) : value_(value) {}
    unique_value(unique_value&& other) noexcept : value_(other.release()) {}
    unique_value& operator=(unique_value&& other) noexcept {
        reset(other.release());
        return *this;
    }
    unique_value(const unique_value&) = delete;
    unique_value& operator=(const unique_value&) = delete;
    ~unique_value() { reset(); }

    value_type get() const { return value_; }
    explicit operator bool() const { return Traits::valid(value_); }

    value_type release() { return std::exchange(value_, Traits::none); }
    void reset(value_type value = Traits::none) {
        if (*this)
            Traits::close(value_);
        value_ = value;
    }

private:
    value_type value_ = Traits::none;
};
