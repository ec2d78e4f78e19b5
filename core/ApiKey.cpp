// SPDX-License-Identifier: MIT
// The API key of [PARAMA] APIKEY, stored protected.
#include "ApiKey.h"

#include "Log.h"
#include "Settings.h"
#include "platform/DataProtection.h"

QString ReadApiKey()
{
    const QString stored = ReadIniValue(QStringLiteral("PARAMA"), QStringLiteral("APIKEY"), QString());
    if (!DataProtection::isProtectedText(stored))
        return stored;
    if (const auto plain = DataProtection::unprotectText(stored))
        return *plain;
    // The key must still be answered as empty even when the log cannot be written.
    tryLogLine(QStringLiteral("APIKEY: このユーザー・このPCでは復号できないため空のキーを使用します"));
    return {};
}

Result<void> WriteApiKey(const QString& plainKey)
{
    if (plainKey.isEmpty())
        return WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("APIKEY"), QString());
    const auto stored = DataProtection::protectText(plainKey);
    if (!stored)
        return Error{ErrorKind::Unexpected, 0, QStringLiteral("APIキーを保護できませんでした")};
    return WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("APIKEY"), *stored);
}
