// SPDX-License-Identifier: MIT
// The updater's small file services: the backup before a replacement, file versions, free space.
#include "UpdaterFiles.h"

#include "DownloadFiles.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "platform/AtomicFile.h"
#include "platform/FileVersion.h"

#include <QDir>
#include <QFile>

#include <QDirIterator>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Replaces the target as the Windows copy with overwrite does; false when nothing was copied.
bool copyOver(const QString& source, const QString& target)
{
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return false;
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    return QFile::copy(source, target);
}

void backupLog(const QString& message)
{
    const QString folder = installFolder() + QStringLiteral("Log/");
    bool created = false;
    // The backup itself succeeded; a line that cannot be written (the folder is a link or
    // another account's) is dropped.
    if (preparePrivateFolder(folder, &created))
        WriteLog(folder + QStringLiteral("backup.log"), message);
}

} // namespace

int BackupDataFiles(const QString& caption, const QDateTime& now)
{
    const QString db = ReadIniValue(QStringLiteral("Data"), QStringLiteral("DataBaseName"), QString());
    QString bk = ReadIniValue(QStringLiteral("PARAM"), QStringLiteral("BACKUP"), QString());
    if (bk.isEmpty()) {
        // The copies hold the settings and the database: the folder is this user's alone, and
        // one that is a link or another account's is not copied into.
        bk = installFolder() + QStringLiteral("BKData/");
        bool created = false;
        if (const Result<void> folder = preparePrivateFolder(bk, &created); !folder) {
            backupLog(QStringLiteral("バックアップフォルダーを使用できないためバックアップしません: ")
                      + folder.error().message);
            return 1;
        }
    } else if (!QFileInfo(bk).isDir()) {
        // A configured folder is not created: it may lie on a drive that is not there now.
        // Nothing is copied, and no folder appears under a mistyped name.
        return 1;
    }
    const QString stamp = now.toString(QStringLiteral("yyyy'-'MM'-'ddHHmmss"));
    const QString kt = QStringLiteral("KT") + stamp;
    const QString quote = QStringLiteral("\"");
    const QString dbName = QStringLiteral("KT.FDB");

    if (copyOver(db, bk + kt + QStringLiteral(".FDB")))
        backupLog(caption + QStringLiteral(":") + quote + kt + QStringLiteral(".FDB") + quote
                  + QStringLiteral("名でバックアップ完了"));
    QString settings = db;
    settings.replace(dbName, QStringLiteral("user.ini"));
    if (copyOver(settings, bk + kt + QStringLiteral(".ini")))
        backupLog(caption + QStringLiteral(":") + quote + kt + QStringLiteral(".ini") + quote
                  + QStringLiteral("名でバックアップ完了"));

    const QString programs = bk + QStringLiteral("PGM");
    QDir().mkpath(programs);
    for (const QString& program : {QStringLiteral("Calvet"), QStringLiteral("Quorvel")}) {
        const QString exe = program + QStringLiteral(".exe");
        QString source = db;
        source.replace(dbName, exe);
        // The version text is the file's own: it may name no folder.
        const QString version = safeFileNamePart(GetFileVersionString(installFolder() + exe));
        if (copyOver(source, programs + QStringLiteral("/") + program + QStringLiteral("_") + version))
            backupLog(caption + QStringLiteral(":") + quote + exe + QStringLiteral("バックアップ完了"));
    }
    return 1;
}

QString GetFileVersionString(const QString& path)
{
    return FileVersion::fileVersionString(path);
}

qint64 DiskFreeBytes(const QString& root)
{
    struct statvfs info { };
    if (::statvfs(QFile::encodeName(root).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

Result<void> ReplaceMainProgramFile(const QByteArray& verified)
{
    return writeFileAtomically(installFolder() + QStringLiteral("Tolvane.exe"), verified, Durability::Durable, 0755);
}

int removeOldInstallerFolders(const QString& tempFolder, const QDateTime& now)
{
    int removed = 0;
    QDirIterator entries(tempFolder, {QStringLiteral("quorvel-setup-*")},
                         QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // Only real folders of this user: never a link, never someone else's entry.
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        if (QDateTime::fromSecsSinceEpoch(info.st_mtime).secsTo(now) <= 24 * 60 * 60)
            continue;
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}
