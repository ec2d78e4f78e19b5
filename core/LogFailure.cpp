// SPDX-License-Identifier: MIT
// The log's first failure.
#include "LogFailure.h"

#include <mutex>
#include <utility>

namespace {
std::mutex g_failureMutex;
std::optional<Error> g_firstFailure;
} // namespace

void keepLogFailure(const Error& failure)
{
    const std::lock_guard lock(g_failureMutex);
    if (!g_firstFailure)
        g_firstFailure = failure;
}

std::optional<Error> takeLogFailure()
{
    const std::lock_guard lock(g_failureMutex);
    return std::exchange(g_firstFailure, std::nullopt);
}

QString logFailureWarning(const Error& failure)
{
    // The append's message names the file and the reason after the words for a file that could
    // not be saved; the warning says which file that is.
    static const QString saved = QStringLiteral("ファイルを保存できませんでした: ");
    const QString what = QStringLiteral("ログファイルに書き込めません: ");
    if (failure.message.startsWith(saved))
        return what + failure.message.mid(saved.size());
    return what + failure.message;
}
