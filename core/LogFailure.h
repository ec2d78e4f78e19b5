// SPDX-License-Identifier: MIT
// The log's first failure, kept for the action that reports it (the log never stops work).
#pragma once

#include "base/Result.h"

#include <QString>

#include <optional>

// Keeps the failure of a log line unless an earlier one is kept already.
void keepLogFailure(const Error& failure);

// The first log line that could not be written since the last call (the Error of the failed
// append, which names the file and the reason), and forgets it; nullopt when every line was
// written. An action takes it when it ends and reports it once.
std::optional<Error> takeLogFailure();

// The warning an action shows for a log failure taken from takeLogFailure:
// "ログファイルに書き込めません: <file>（理由: <reason>）".
QString logFailureWarning(const Error& failure);
