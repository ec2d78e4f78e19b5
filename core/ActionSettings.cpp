// SPDX-License-Identifier: MIT
// The settings of one user action.
#include "ActionSettings.h"

#include "ApiKey.h"
#include "IniFile.h"
#include "Log.h"
#include "Settings.h"
#include "SettingsFile.h"
#include "TextRules.h"

#include <QDebug>

namespace {

thread_local const ActionSettings* t_current = nullptr;

ActionSettings readFrom(const std::optional<IniFile>& ini, bool withApiKey)
{
    const auto value = [&ini](const char* section, const char* key, const QString& fallback = QString()) {
        if (!ini)
            return fallback;
        return ini->value(QString::fromLatin1(section), QString::fromLatin1(key)).value_or(fallback);
    };
    ActionSettings s;
    s.url = value("PARAMA", "URL");
    s.apiUser = value("PARAMA", "APIUSER");
    s.caFile = fileInInstallFolder(value("PARAMA", "CAFILE"));
    s.connectionKind = value("COKBN", "CHCK");
    s.onPremisesAddress = value("PARAMA", "IPADR");
    s.institutionCode = trimText(value("PARAMA", "KIKANCD"));
    s.institutionName = value("PARAMA", "KIKANNAME");
    s.pdfFolder = value("PARAMA", "SAVETXT");
    s.duplicateHintShown = trimText(value("PARAMA", "DUPCHECK")) != u"0";
    s.refresh = value("PARAMA", "REFRESH", QStringLiteral("60"));
    s.connections = connectionsFromSetting(value("PARAMA", "CONNECTIONS"));
    s.logPath = resolveLogPath(value("FIRST", "LOG"));
    if (withApiKey) {
        bool undecryptable = false;
        s.apiKey = apiKeyFromStored(value("PARAMA", "APIKEY"), &undecryptable);
        if (undecryptable) {
            // The key must still be answered as empty even when the log cannot be written.
            WriteLog(s.logPath, undecryptableApiKeyLogLine());
        }
    }
    return s;
}

} // namespace

ActionSettings ActionSettings::read()
{
    return readFrom(readSettingsFile(), true);
}

ActionSettings ActionSettings::readWithoutApiKey()
{
    return readFrom(readSettingsFile(), false);
}

QDebug operator<<(QDebug debug, const ActionSettings& s)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "ActionSettings(url=" << s.url << ", apiUser=" << s.apiUser
                    << ", apiKey=" << (s.apiKey.isEmpty() ? "(empty)" : "(hidden)") << ", caFile=" << s.caFile
                    << ", connectionKind=" << s.connectionKind << ", onPremisesAddress=" << s.onPremisesAddress
                    << ", institutionCode=" << s.institutionCode << ", institutionName=" << s.institutionName
                    << ", pdfFolder=" << s.pdfFolder << ", duplicateHintShown=" << s.duplicateHintShown
                    << ", refresh=" << s.refresh << ", connections=" << s.connections << ", logPath=" << s.logPath
                    << ')';
    return debug;
}

ActionScope::ActionScope(const ActionSettings& settings)
    : m_outer(t_current)
{
    t_current = &settings;
}

ActionScope::~ActionScope()
{
    t_current = m_outer;
}

ActionSettings currentActionSettings()
{
    if (t_current)
        return *t_current;
    return ActionSettings::readWithoutApiKey();
}

const ActionSettings* runningAction()
{
    return t_current;
}

int connectionsFromSetting(const QString& value)
{
    bool isNumber = false;
    const int n = trimText(value).toInt(&isNumber, 10);
    return isNumber && n >= 1 && n <= 8 ? n : 4;
}
