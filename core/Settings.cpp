// SPDX-License-Identifier: MIT
// user.ini in the installation folder.
#include "Settings.h"

#include "SettingsFile.h"

#include "IniFile.h"
#include "PathDelimiter.h"
#include "TextRules.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString g_installFolder;

// The parsed file of the last read, kept with the very bytes it was parsed from. Every read
// still reads the whole file; only when its bytes are the same is the parse reused, so the
// cache never changes a result (file times and identities can miss an edit of the same size).
struct ParsedIni {
    QByteArray bytes;
    IniFile ini;
};

std::mutex g_parsedMutex;
std::atomic<quint64> g_reads{0};
QHash<QString, ParsedIni> g_parsed;

// The whole file, read with plain system calls: QFile's extra checks around the open nearly
// double the cost of a small read.
std::optional<QByteArray> readSettingsBytes(const QString& path)
{
    ++g_reads;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<qsizetype>(n));
    }
    ::close(fd);
    return bytes;
}

// The file's current content, parsed; nullopt when it is missing or cannot be read.
std::optional<IniFile> currentIni(const QString& path)
{
    std::optional<QByteArray> bytes = readSettingsBytes(path);
    if (!bytes)
        return std::nullopt;
    std::lock_guard lock(g_parsedMutex);
    const auto it = g_parsed.constFind(path);
    if (it != g_parsed.constEnd() && it->bytes == *bytes)
        return it->ini;
    IniFile ini = IniFile::parse(*bytes);
    g_parsed.insert(path, ParsedIni{std::move(*bytes), ini});
    return ini;
}

} // namespace

QString installFolder()
{
    if (!g_installFolder.isEmpty())
        return g_installFolder;
    if (QCoreApplication::instance())
        return withTrailingDelimiter(QCoreApplication::applicationDirPath());
    return withTrailingDelimiter(QDir::currentPath());
}

void setInstallFolder(const QString& folder)
{
    g_installFolder = folder.isEmpty() ? QString() : withTrailingDelimiter(QDir(folder).absolutePath());
}

QString settingsFilePath()
{
    return installFolder() + QStringLiteral("user.ini");
}

QString patientCachePath()
{
    return installFolder() + QStringLiteral("PatientCache.csv");
}

QString ReadIniValueIn(const QString& folder, const QString& section, const QString& key, const QString& defaultValue)
{
    const std::optional<IniFile> ini = currentIni(folder + QStringLiteral("user.ini"));
    if (!ini)
        return defaultValue;
    return ini->value(section, key).value_or(defaultValue);
}

QString ReadIniValue(const QString& section, const QString& key, const QString& defaultValue)
{
    return ReadIniValueIn(installFolder(), section, key, defaultValue);
}

std::optional<IniFile> readSettingsFile()
{
    return currentIni(settingsFilePath());
}

quint64 settingsFileReads()
{
    return g_reads.load();
}

Result<void> WriteIniValueIn(const QString& folder, const QString& section, const QString& key, const QString& value)
{
    const QString path = folder + QStringLiteral("user.ini");
    const Result<FileContent> read = readWholeFile(path);
    if (!read)
        return read.error(); // never replace a file whose content we could not see
    IniFile ini = IniFile::parse(read->bytes);
    // Rewriting a file we could not read as text would lose every value in it.
    if (!ini.decodedCleanly())
        return Error{
            ErrorKind::Refused, 0,
            QStringLiteral("%1: 文字コードを読み取れないファイルのため、書き込みませんでした（ファイルは元のままです）")
                .arg(path)};
    ini.setValue(section, key, value);
    const std::optional<QByteArray> bytes = ini.serialize();
    if (!bytes)
        return Error{
            ErrorKind::Refused, 0,
            QStringLiteral(
                "%1: このファイルの文字コードで書けない文字を含むため、書き込みませんでした（ファイルは元のままです）")
                .arg(path)};
    return writeFileAtomically(path, *bytes, Durability::Durable);
}

Result<void> WriteIniValue(const QString& section, const QString& key, const QString& value)
{
    return WriteIniValueIn(installFolder(), section, key, value);
}

QString fileInInstallFolder(const QString& value)
{
    const QString name = trimText(value);
    if (name.isEmpty())
        return name;
    return QDir(installFolder()).absoluteFilePath(name);
}
