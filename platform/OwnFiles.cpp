// SPDX-License-Identifier: MIT
// Files and folders only this user controls.
#include "OwnFiles.h"

#include "AtomicFile.h"
#include "DataProtection.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The path without the trailing "/" the program's folder paths carry, so that lstat looks at
// the entry itself and not at what a link names.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

Error refusedWrite(const QString& path, int code, const QString& reason)
{
    return Error{
        ErrorKind::File, code,
        QStringLiteral("ファイルを保存できませんでした: %1（理由: %2）").arg(QDir::toNativeSeparators(path), reason)};
}

// The group of a file that belongs to its owner alone: root's group for root, otherwise the
// owner's private group (its own name, the owner's primary group, no further members).
bool isOwnersPrivateGroup(uid_t owner, gid_t group)
{
    if (owner == 0)
        return group == 0;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd account { };
    struct passwd* found = nullptr;
    if (::getpwuid_r(owner, &account, buffer.data(), buffer.size(), &found) != 0 || !found || found->pw_gid != group)
        return false;
    const QByteArray ownerName(found->pw_name);
    size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> groupBuffer(size > 0 ? size_t(size) : 16384);
    struct group entry { };
    struct group* groupFound = nullptr;
    if (::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 || !groupFound)
        return false;
    if (ownerName != groupFound->gr_name)
        return false;
    for (char** member = groupFound->gr_mem; member && *member; ++member) {
        if (ownerName != *member)
            return false;
    }
    return true;
}

bool writableByAnotherAccount(const struct stat& info)
{
    if (info.st_mode & S_IWOTH)
        return true;
    return (info.st_mode & S_IWGRP) && !isOwnersPrivateGroup(info.st_uid, info.st_gid);
}

bool ownedByUserOrAdministrator(const struct stat& info)
{
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

} // namespace

Result<void> appendToOwnFile(const QString& path, const QByteArray& bytes)
{
    // O_NONBLOCK: a FIFO put in the log's place must not hold the program until someone reads.
    const int fd =
        ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP)
            return refusedWrite(path, code, QStringLiteral("リンクのため書き込みません"));
        if (code == ENXIO)
            return refusedWrite(path, code, QStringLiteral("通常のファイルではありません"));
        return Error{ErrorKind::File, code, fileWriteErrorMessage(path, code)};
    }
    std::optional<Error> error;
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        error = Error{ErrorKind::File, errno, fileWriteErrorMessage(path, errno)};
    else if (!S_ISREG(info.st_mode))
        error = refusedWrite(path, 0, QStringLiteral("通常のファイルではありません"));
    else if (info.st_uid != ::geteuid())
        error = refusedWrite(path, 0, QStringLiteral("他のユーザーのファイルのため書き込みません"));
    else if (info.st_nlink != 1)
        error = refusedWrite(path, 0, QStringLiteral("別の名前からもつながっているため書き込みません"));
    else if ((info.st_mode & 0177) != 0 && ::fchmod(fd, info.st_mode & 0600) != 0)
        error = Error{ErrorKind::File, errno, fileWriteErrorMessage(path, errno)};
    else if (!writeAllToFile(fd, bytes.constData(), bytes.size()))
        error = Error{ErrorKind::File, errno, fileWriteErrorMessage(path, errno)};
    if (::close(fd) != 0 && !error)
        error = Error{ErrorKind::File, errno, fileWriteErrorMessage(path, errno)};
    if (error)
        return *error;
    return {};
}

Result<void> checkProgramMayRun(const QString& programPath)
{
    const QString program = QDir::toNativeSeparators(programPath);
    const auto refused = [](const QString& text) { return Error{ErrorKind::Refused, 0, text}; };
    struct stat info { };
    if (::lstat(native(programPath).constData(), &info) != 0)
        return Error{ErrorKind::File, errno, program + QStringLiteral(" を確認できません: ") + fileErrorReason(errno)};
    if (S_ISLNK(info.st_mode))
        return refused(program + QStringLiteral(" はリンクのため起動しません"));
    if (!S_ISREG(info.st_mode))
        return refused(program + QStringLiteral(" は通常のファイルではないため起動しません"));
    if (!ownedByUserOrAdministrator(info))
        return refused(program + QStringLiteral(" は他のユーザーのファイルのため起動しません"));
    if (writableByAnotherAccount(info))
        return refused(program + QStringLiteral(" は他のユーザーも書き換えられるため起動しません"));

    // Whoever may add to or rename in the folder could put another program under the name.
    const QString folderPath = withoutTrailingSlash(QFileInfo(programPath).absolutePath());
    const QString folder = QDir::toNativeSeparators(folderPath);
    if (::lstat(native(folderPath).constData(), &info) != 0)
        return Error{ErrorKind::File, errno, folder + QStringLiteral(" を確認できません: ") + fileErrorReason(errno)};
    if (!S_ISDIR(info.st_mode))
        return refused(folder + QStringLiteral(" はフォルダーではないため起動しません"));
    if (!ownedByUserOrAdministrator(info))
        return refused(folder + QStringLiteral(" は他のユーザーのフォルダーのため起動しません"));
    if (writableByAnotherAccount(info))
        return refused(folder + QStringLiteral(" は他のユーザーも書き込めるフォルダーのため起動しません"));
    return {};
}

bool isPrivateFolder(const QString& folder)
{
    struct stat info { };
    if (::lstat(native(withoutTrailingSlash(folder)).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

QString privateRuntimeFolder()
{
    const QString config = DataProtection::privateConfigFolder();
    const QString folder = config + QStringLiteral("/run-") + QSysInfo::machineHostName();
    for (const QString& path : {config, folder}) {
        if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST) {
            // The configuration folder's parents may be missing too (a new account).
            if (errno != ENOENT || !QDir().mkpath(path))
                return QString();
        }
    }
    // Made by us or earlier by this user: only ours, and only ours to read.
    struct stat info { };
    if (::lstat(native(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QString();
    if ((info.st_mode & 0077) != 0 && ::chmod(native(folder).constData(), 0700) != 0)
        return QString();
    return isPrivateFolder(folder) ? folder : QString();
}
