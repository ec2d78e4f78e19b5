// SPDX-License-Identifier: MIT
// user.ini in the installation folder.
#include "Settings.h"

#include "platform/AtomicFile.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <mutex>
#include <sys/stat.h>

namespace {

QString g_installFolder;

// The parsed file of the last read, with the identity of the file it came from. Every read
// still looks at the file on disk: a stat tells whether it is the very same file (device,
// inode, size, modification and change times to the nanosecond); any write, by us (atomic
// replacement gives a new inode) or by another program, makes the next read parse it anew.
struct ParsedIni {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    IniFile ini;
};

std::mutex g_parsedMutex;
QHash<QString, ParsedIni> g_parsed;

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file's current content, parsed; nullopt when it is missing or cannot be read.
std::optional<IniFile> currentIni(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    {
        std::lock_guard lock(g_parsedMutex);
        const auto it = g_parsed.constFind(path);
        if (it != g_parsed.constEnd() && it->device == st.st_dev && it->inode == st.st_ino
            && it->size == st.st_size && sameTime(it->modified, st.st_mtim) && sameTime(it->changed, st.st_ctim))
            return it->ini;
    }
    const FileRead read = readWholeFile(path);
    if (!read.ok || !read.exists)
        return std::nullopt;
    IniFile ini = IniFile::parse(read.bytes);
    struct stat after {};
    // Keep it only when the file did not change while it was read.
    if (::stat(QFile::encodeName(path).constData(), &after) == 0 && after.st_ino == st.st_ino
        && after.st_size == read.bytes.size() && sameTime(after.st_mtim, st.st_mtim)) {
        std::lock_guard lock(g_parsedMutex);
        g_parsed.insert(path, ParsedIni{after.st_dev, after.st_ino, after.st_size, after.st_mtim, after.st_ctim, ini});
    }
    return ini;
}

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
    const std::optional<IniFile> ini = currentIni(folder + QStringLiteral("user.ini"));
    if (!ini)
        return defaultValue;
    return ini->value(section, key).value_or(defaultValue);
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
