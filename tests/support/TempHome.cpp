// SPDX-License-Identifier: MIT
// A throwaway installation folder for one test.
#include "TempHome.h"

#include "core/Settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

TempHome::TempHome()
    : m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    setInstallFolder(m_dir.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

TempHome::~TempHome()
{
    setInstallFolder(QString());
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString TempHome::path() const
{
    return m_dir.path() + QLatin1Char('/');
}

void TempHome::writeFile(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempHome::readFile(const QString& name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList TempHome::logMessages() const
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}:\\d{2} "));
    QStringList messages;
    const QString text = QString::fromUtf8(readFile(QStringLiteral("Log.txt")));
    for (QString line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        line.remove(stamp);
        messages.append(line);
    }
    return messages;
}
