// SPDX-License-Identifier: MIT
// The one exception: an Error thrown where no Result can be returned.
#pragma once

#include "Result.h"

#include <QByteArray>

#include <exception>
#include <utility>

// An Error carried as an exception, for the few places that cannot return a Result (a log
// line that cannot be written stops the action from deep inside it). Caught only at the
// handler boundary, which shows the Error, and where a caller deliberately goes on without
// the log.
struct ErrorException : std::exception {
    explicit ErrorException(Error e)
        : error(std::move(e))
        , m_what(error.message.toUtf8())
    { }

    const char* what() const noexcept override { return m_what.constData(); }

    Error error;

private:
    QByteArray m_what;
};
