// SPDX-License-Identifier: MIT
// A Result as text for assertions: empty on success, the error's message otherwise.
#pragma once

#include "base/Result.h"

#include <QString>

inline QString errorText(const Result<void>& result)
{
    return result ? QString() : result.error().message;
}
