// SPDX-License-Identifier: MIT
// A result or the reason there is none: the one shape every layer reports errors in.
#pragma once

#include <QString>

#include <cassert>
#include <utility>
#include <variant>

// What kind of failure an Error is; `code` is read by its kind, never parsed out of `message`.
enum class ErrorKind {
    Transport,  // no answer came: connection, TLS, time-out (code: the Windows HTTP error number)
    HttpStatus, // the server answered with another status than 200 (code: the HTTP status)
    Answer,     // an answer that cannot be used (code: 0, or the answer's own result code)
    File,       // reading or writing a file or a device (code: the errno, 0 when none)
    Refused,    // a check refused to go on: nothing to do, not allowed, not trusted (code: 0)
    Unexpected, // what nobody expected (an exception caught at a boundary; code: 0)
};

// Why something could not be done: the kind, its number (see ErrorKind) and the text a
// window shows or the log records.
struct Error {
    ErrorKind kind = ErrorKind::Unexpected;
    int code = 0;
    QString message;
};

// Either a value or an Error. Header-only, below every library, so that each can use it.
template <typename T>
class [[nodiscard]] Result final {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    { }
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    { }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const&
    {
        assert(ok());
        return std::get<0>(m_state);
    }
    T& value() &
    {
        assert(ok());
        return std::get<0>(m_state);
    }
    T&& value() &&
    {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    // The value, or `fallback` when there is none.
    T valueOr(T fallback) const { return ok() ? std::get<0>(m_state) : std::move(fallback); }

    const Error& error() const
    {
        assert(!ok());
        return std::get<1>(m_state);
    }

private:
    std::variant<T, Error> m_state;
};

// Success without a value, or an Error.
template <>
class [[nodiscard]] Result<void> final {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true)
    { }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }

    const Error& error() const
    {
        assert(m_failed);
        return m_error;
    }

private:
    Error m_error;
    bool m_failed = false;
};
