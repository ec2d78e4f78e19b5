// SPDX-License-Identifier: MIT
// The values of the settings window, as plain data, with their load defaults and save rules.
#include "SettingValues.h"

#include "core/ApiKey.h"
#include "core/PathDelimiter.h"
#include "core/Settings.h"
#include "core/TextRules.h"

namespace {

const QString kParama = QStringLiteral("PARAMA");

QString readParama(const QString& key)
{
    return ReadIniValue(kParama, key, QString());
}

void collect(QStringList& errors, const QString& key, const Result<void>& written)
{
    if (!written)
        errors.append(key + QStringLiteral(": ") + written.error().message);
}

} // namespace

QString SettingValues::proposedCloudUrl()
{
    // A host of the reserved example domain: the clinic types the address ORCA gave it.
    return QStringLiteral("https://weborca.example.jp:443/api/");
}

QString SettingValues::defaultApiPath()
{
    return QStringLiteral("api01rv2/patientgetv2?id=00001");
}

SettingValues SettingValues::defaults()
{
    SettingValues v;
    v.Edit1 = proposedCloudUrl();
    v.Edit8 = defaultApiPath();
    v.Edit12 = QStringLiteral("60");
    return v;
}

SettingValues SettingValues::load()
{
    SettingValues v;
    v.Edit1 = readParama(QStringLiteral("URL"));
    if (isBlank(v.Edit1))
        v.Edit1 = proposedCloudUrl();
    v.Edit8 = readParama(QStringLiteral("API"));
    if (isBlank(v.Edit8))
        v.Edit8 = defaultApiPath();
    v.Edit6 = ReadApiKey();
    v.Edit5 = readParama(QStringLiteral("APIUSER"));
    v.Edit9 = readParama(QStringLiteral("SAVETXT"));
    v.Edit10 = readParama(QStringLiteral("IPADR"));
    v.Edit11 = readParama(QStringLiteral("KIKANCD"));
    v.Edit12 = ReadIniValue(kParama, QStringLiteral("REFRESH"), QStringLiteral("60"));
    if (isBlank(v.Edit12))
        v.Edit12 = QStringLiteral("60");

    const QString kind = trimText(ReadIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QString()));
    v.RadioButton1 = kind == QLatin1String("1");
    v.RadioButton2 = kind == QLatin1String("2");

    const QString mode = trimText(ReadIniValue(QStringLiteral("UPDATE"), QStringLiteral("MODE"), QString()));
    v.RbUpdManual = mode == QLatin1String("1");
    v.RbUpdAuto = !v.RbUpdManual;
    return v;
}

QStringList SettingValues::save() const
{
    QStringList errors;
    collect(errors, QStringLiteral("APIKEY"), WriteApiKey(Edit6));
    collect(errors, QStringLiteral("API"), WriteIniValue(kParama, QStringLiteral("API"), Edit8));
    collect(errors, QStringLiteral("URL"), WriteIniValue(kParama, QStringLiteral("URL"), Edit1));
    collect(errors, QStringLiteral("APIUSER"), WriteIniValue(kParama, QStringLiteral("APIUSER"), Edit5));
    collect(errors, QStringLiteral("SAVETXT"),
            WriteIniValue(kParama, QStringLiteral("SAVETXT"), pdfFolderForSaving(Edit9)));
    collect(errors, QStringLiteral("IPADR"), WriteIniValue(kParama, QStringLiteral("IPADR"), Edit10));
    collect(errors, QStringLiteral("KIKANCD"), WriteIniValue(kParama, QStringLiteral("KIKANCD"), Edit11));
    collect(errors, QStringLiteral("REFRESH"), WriteIniValue(kParama, QStringLiteral("REFRESH"), Edit12));
    if (RadioButton1) {
        // The cloud has no on-premises address: a stale one must not redirect the requests.
        collect(errors, QStringLiteral("CHCK"), WriteIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QStringLiteral("1")));
        collect(errors, QStringLiteral("IPADR"), WriteIniValue(kParama, QStringLiteral("IPADR"), QString()));
    } else if (RadioButton2) {
        collect(errors, QStringLiteral("CHCK"), WriteIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QStringLiteral("2")));
    }
    collect(errors, QStringLiteral("MODE"),
            WriteIniValue(QStringLiteral("UPDATE"), QStringLiteral("MODE"),
                          RbUpdManual ? QStringLiteral("1") : QStringLiteral("0")));
    return errors;
}

bool SettingValues::addressMissing() const
{
    return RadioButton2 && isBlank(Edit10);
}

QString SettingValues::addressMissingMessage()
{
    return QStringLiteral("IPアドレスを設定してください");
}

QString SettingValues::pdfFolderForSaving(const QString& text)
{
    return withTrailingDelimiter(trimText(text));
}
