// SPDX-License-Identifier: MIT
// Texts that belong to an installation.
#include "InstallationTexts.h"

#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "platform/AtomicFile.h"
#include "platform/FileVersion.h"

#include <QCoreApplication>

QString InstallationTexts::fileName()
{
    return installFolder() + QStringLiteral("contact.ini");
}

QString InstallationTexts::webUrl() const
{
    return QStringLiteral("https://") + WebHost + QStringLiteral("/kirobe/");
}

InstallationTexts InstallationTexts::load()
{
    InstallationTexts texts;
    texts.OrgName = QStringLiteral("ご購入の販売店サポート窓口");
    texts.Address = QStringLiteral("（所在地は販売店にご確認ください）");
    texts.Tel = QStringLiteral("（電話番号は販売店にご確認ください）");
    texts.Hours = QStringLiteral("受付時間：販売店の営業時間内");
    texts.Email = QString();
    // A reserved example domain: an installation names its maker's real host in contact.ini.
    texts.WebHost = QStringLiteral("www.example.com");
    texts.WebText = QStringLiteral("製品情報・よくあるご質問・更新情報をご覧いただけます。");
    texts.Maker = QStringLiteral("ヴェルモラ開発チーム");
    texts.Provider = QStringLiteral("提供：ご購入の販売店");

    const Result<FileContent> read = readWholeFile(fileName());
    if (!read)
        return texts;
    const IniFile ini = IniFile::parse(read->bytes);
    const auto take = [&ini](const char* key, QString& into) {
        const std::optional<QString> value = ini.value(QStringLiteral("CONTACT"), QLatin1String(key));
        if (value)
            into = trimText(*value);
    };
    take("OrgName", texts.OrgName);
    take("Address", texts.Address);
    take("Tel", texts.Tel);
    take("Hours", texts.Hours);
    take("Email", texts.Email);
    take("WebHost", texts.WebHost);
    take("WebText", texts.WebText);
    take("Maker", texts.Maker);
    take("Provider", texts.Provider);
    return texts;
}

QString GetExeVersionText()
{
    return FileVersion::fixedVersionText(QCoreApplication::applicationFilePath());
}
