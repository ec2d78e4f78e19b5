// SPDX-License-Identifier: MIT
// A clock a test sets by hand.
#pragma once

#include "core/Clock.h"

class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at)
        : current(std::move(at))
    { }
    QDateTime now() const override { return current; }
    QDateTime current;
};
