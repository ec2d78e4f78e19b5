// SPDX-License-Identifier: MIT
// user.ini in the installation folder.
#include "Settings.h"

#include "platform/AtomicFile.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString g_installFolder;

QString withDelimiter(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

QString installFolder()
{
    if (!g_installFolder.isEmpty())
        return g_installFolder;
    if (QCoreApplication::instance())
        return withDelimiter(QCoreApplication::applicationDirPath());
    return withDelimiter(QDir::currentPath());
}

void setInstallFolder(const QString& folder)
{
    g_installFolder = folder.isEmpty() ? QString() : withDelimiter(QDir(folder).absolutePath());
}

QString settingsFilePath()
{
    return installFolder() + QStringLiteral("user.ini");
}

QString ReadIniValueIn(const QString& folder, const QString& section, const QString& key,
                       const QString& defaultValue)
{
    const FileRead read = readWholeFile(folder + QStringLiteral("user.ini"));
    if (!read.ok || !read.exists)
        return defaultValue;
    return IniFile::parse(read.bytes).value(section, key).value_or(defaultValue);
}

QString ReadIniValue(const QString& section, const QString& key, const QString& defaultValue)
{
    return ReadIniValueIn(installFolder(), section, key, defaultValue);
}

QString WriteIniValueIn(const QString& folder, const QString& section, const QString& key,
                        const QString& value)
{
    const QString path = folder + QStringLiteral("user.ini");
    const FileRead read = readWholeFile(path);
    if (!read.ok)
        return read.error; // never replace a file whose content we could not see
    IniFile ini = IniFile::parse(read.bytes);
    ini.setValue(section, key, value);
    return writeFileAtomically(path, ini.serialize(), Durability::Durable);
}

QString WriteIniValue(const QString& section, const QString& key, const QString& value)
{
    return WriteIniValueIn(installFolder(), section, key, value);
}
