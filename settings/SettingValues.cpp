// SPDX-License-Identifier: MIT
// The values of the settings window, as plain data, with their load defaults and save rules.
#include "SettingValues.h"

#include "core/ApiKey.h"
#include "core/PathDelimiter.h"
#include "core/Settings.h"
#include "core/TextRules.h"

namespace {

// Moves the window's values between the settings store and plain strings. load reads each key and
// replaces a blank address, request path or interval by its default; save writes the values back
// one by one and gathers the failures instead of stopping at the first. The two must stay in step:
// a key or code changed in one has to change in the other.
const QString kParama = QStringLiteral("PARAMA");

QString readParama(const QString& key)
{
    return ReadIniValue(kParama, key, QString());
}

// Adds a line such as "URL: reason" for a failed write and nothing for a successful one, so an
// empty list means that everything was saved.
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

// The fields not set here keep their initial values: empty texts, no connection kind and automatic
// updates.
SettingValues SettingValues::defaults()
{
    SettingValues v;
    v.URL = proposedCloudUrl();
    v.API = defaultApiPath();
    v.REFRESH = QStringLiteral("60");
    return v;
}

SettingValues SettingValues::load()
{
    SettingValues v;
    v.URL = readParama(QStringLiteral("URL"));
    if (isBlank(v.URL))
        v.URL = proposedCloudUrl();
    v.API = readParama(QStringLiteral("API"));
    if (isBlank(v.API))
        v.API = defaultApiPath();
    v.APIKEY = ReadApiKey();
    v.APIUSER = readParama(QStringLiteral("APIUSER"));
    v.SAVETXT = readParama(QStringLiteral("SAVETXT"));
    v.IPADR = readParama(QStringLiteral("IPADR"));
    v.KIKANCD = readParama(QStringLiteral("KIKANCD"));
    v.REFRESH = ReadIniValue(kParama, QStringLiteral("REFRESH"), QStringLiteral("60"));
    // The default passed above does not cover a key that is present but blank, so that case is
    // caught here.
    if (isBlank(v.REFRESH))
        v.REFRESH = QStringLiteral("60");

    v.CHCK = connectionKindOf(ReadIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QString()));

    const QString mode = trimText(ReadIniValue(QStringLiteral("UPDATE"), QStringLiteral("MODE"), QString()));
    // Only "1", after trimming, means manual; a missing or unknown value falls back to automatic.
    v.MODE = mode == QLatin1String("1") ? UpdateMode::Manual : UpdateMode::Automatic;
    return v;
}

QStringList SettingValues::save() const
{
    QStringList errors;
    collect(errors, QStringLiteral("APIKEY"), WriteApiKey(APIKEY));
    collect(errors, QStringLiteral("API"), WriteIniValue(kParama, QStringLiteral("API"), API));
    collect(errors, QStringLiteral("URL"), WriteIniValue(kParama, QStringLiteral("URL"), URL));
    collect(errors, QStringLiteral("APIUSER"), WriteIniValue(kParama, QStringLiteral("APIUSER"), APIUSER));
    collect(errors, QStringLiteral("SAVETXT"),
            WriteIniValue(kParama, QStringLiteral("SAVETXT"), pdfFolderForSaving(SAVETXT)));
    collect(errors, QStringLiteral("IPADR"), WriteIniValue(kParama, QStringLiteral("IPADR"), IPADR));
    collect(errors, QStringLiteral("KIKANCD"), WriteIniValue(kParama, QStringLiteral("KIKANCD"), KIKANCD));
    collect(errors, QStringLiteral("REFRESH"), WriteIniValue(kParama, QStringLiteral("REFRESH"), REFRESH));
    // This must stay after the IPADR write above, because for the cloud the empty address has to
    // be the last one written. An unset kind writes no CHCK, which leaves an unknown stored value
    // as it was.
    if (CHCK == ConnectionKind::Cloud) {
        // The cloud has no on-premises address: a stale one must not redirect the requests.
        collect(errors, QStringLiteral("CHCK"),
                WriteIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QStringLiteral("1")));
        collect(errors, QStringLiteral("IPADR"), WriteIniValue(kParama, QStringLiteral("IPADR"), QString()));
    } else if (CHCK == ConnectionKind::OnPremises) {
        collect(errors, QStringLiteral("CHCK"),
                WriteIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QStringLiteral("2")));
    }
    collect(errors, QStringLiteral("MODE"),
            WriteIniValue(QStringLiteral("UPDATE"), QStringLiteral("MODE"),
                          MODE == UpdateMode::Manual ? QStringLiteral("1") : QStringLiteral("0")));
    return errors;
}

bool SettingValues::addressMissing() const
{
    return CHCK == ConnectionKind::OnPremises && isBlank(IPADR);
}

QString SettingValues::addressMissingMessage()
{
    return QStringLiteral("IPアドレスを設定してください");
}

// For example, " C:\pdf " is saved as "C:\pdf\", while a text of blanks only stays empty and does
// not become a lone delimiter.
QString SettingValues::pdfFolderForSaving(const QString& text)
{
    return withTrailingDelimiter(trimText(text));
}
