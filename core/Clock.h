// SPDX-License-Identifier: MIT
// The time source of the logic, injectable so tests can fix "today" and "now".
#pragma once

#include <QDate>
#include <QDateTime>

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    QDate today() const { return now().date(); }

    // The process's real clock.
    static const Clock& system();
};
