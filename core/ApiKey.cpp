// SPDX-License-Identifier: MIT
// The API key of [PARAMA] APIKEY, stored protected.
#include "ApiKey.h"

#include "Log.h"
#include "Settings.h"
#include "platform/DataProtection.h"

QString ReadApiKey()
{
    bool undecryptable = false;
    const QString key =
        apiKeyFromStored(ReadIniValue(QStringLiteral("PARAMA"), QStringLiteral("APIKEY"), QString()), &undecryptable);
    // The key must still be answered as empty even when the log cannot be written.
    if (undecryptable)
        WriteLog(undecryptableApiKeyLogLine());
    return key;
}

QString apiKeyFromStored(const QString& stored, bool* undecryptable)
{
    *undecryptable = false;
    if (!DataProtection::isProtectedText(stored))
        return stored;
    if (const auto plain = DataProtection::unprotectText(stored))
        return *plain;
    *undecryptable = true;
    return {};
}

QString undecryptableApiKeyLogLine()
{
    return QStringLiteral("APIKEY: このユーザー・このPCでは復号できないため空のキーを使用します");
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
