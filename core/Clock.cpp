// SPDX-License-Identifier: MIT
// The process's real clock.
#include "Clock.h"

const Clock& Clock::system()
{
    static const Clock clock;
    return clock;
}
