// SPDX-License-Identifier: MIT
// The download folder and its files, made so that nothing is ever written through a link.
#include "DownloadFiles.h"

#include "platform/AtomicFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prepares a private download folder, and writes and reads files through POSIX calls that act on
// the entry itself when the last part of a path is a link. A new file goes through create, write,
// close and renameTo in that order, with discard for cleaning up after a failure. The device and
// inode numbers noted at creation identify the file from then on, because its name could come to
// mean another entry. writeNewFile runs the whole sequence under a temporary name.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A folder's path without the trailing "/" the program's paths carry, so that lstat looks at
// the entry itself and not at what a link names.
QByteArray entryPath(const QString& folder)
{
    QString path = folder;
    // The size check keeps the root folder "/" from becoming an empty path; "/a/b//" becomes
    // "/a/b".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return native(path);
}

} // namespace

Result<void> preparePrivateFolder(const QString& folder, bool* created)
{
    *created = false;
    const QByteArray path = entryPath(folder);
    struct stat info { };
    if (::lstat(path.constData(), &info) != 0) {
        if (errno != ENOENT)
            return Error{ErrorKind::File, errno,
                         folder + QStringLiteral(" を確認できません: ") + fileErrorReason(errno)};
        if (::mkdir(path.constData(), 0700) != 0)
            return Error{ErrorKind::File, errno,
                         folder + QStringLiteral(" を作成できません: ") + fileErrorReason(errno)};
        *created = true;
        if (::lstat(path.constData(), &info) != 0)
            return Error{ErrorKind::File, errno,
                         folder + QStringLiteral(" を確認できません: ") + fileErrorReason(errno)};
    }
    if (S_ISLNK(info.st_mode))
        return Error{ErrorKind::Refused, 0, folder + QStringLiteral(" はリンクのため使用できません")};
    if (!S_ISDIR(info.st_mode))
        return Error{ErrorKind::Refused, 0, folder + QStringLiteral(" はフォルダーではないため使用できません")};
    if (info.st_uid != ::geteuid())
        return Error{ErrorKind::Refused, 0, folder + QStringLiteral(" は他のユーザーのフォルダーのため使用できません")};
    // Only this user may put entries into it: nobody else can plant a link there.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Error{ErrorKind::File, errno, folder + QStringLiteral(" を開けません: ") + fileErrorReason(errno)};
    struct stat opened { };
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino;
    const bool modeSet = same && ((opened.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    const int error = errno;
    ::close(fd);
    if (!same)
        return Error{ErrorKind::Refused, 0, folder + QStringLiteral(" が確認中に置き換えられました")};
    if (!modeSet)
        return Error{ErrorKind::File, error,
                     folder + QStringLiteral(" の権限を設定できません: ") + fileErrorReason(error)};
    return {};
}

bool removeEntry(const QString& path)
{
    // A missing entry counts as removed. A folder is not removed by unlink, so the result is then
    // false.
    return ::unlink(native(path).constData()) == 0 || errno == ENOENT;
}

NewDownloadFile::~NewDownloadFile()
{
    // Only the descriptor is released here; the file stays on disk unless discard is called.
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<void> NewDownloadFile::create(const QString& path)
{
    m_path = path;
    const QByteArray name = native(path);
    if (!removeEntry(path))
        return Error{ErrorKind::File, errno, QStringLiteral("ファイルを置き換えられません: ") + path};
    // O_EXCL makes the open fail if an entry has appeared under the name since the removal,
    // instead of reusing it.
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return Error{ErrorKind::File, errno, QStringLiteral("ファイルを作成できません: ") + path};
    struct stat info { };
    if (::fstat(m_fd, &info) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return Error{ErrorKind::File, errno, QStringLiteral("ファイルを作成できません: ") + path};
    }
    // stillOurs compares these with whatever the name leads to later.
    m_device = info.st_dev;
    m_inode = info.st_ino;
    return {};
}

bool NewDownloadFile::write(const char* data, qsizetype length)
{
    while (length > 0 && m_fd >= 0) {
        const ssize_t written = ::write(m_fd, data, size_t(length));
        if (written < 0 && errno == EINTR)
            continue;
        // A result of zero is treated as a failure too, since retrying without progress could loop
        // forever.
        if (written <= 0) {
            m_failed = true;
            return false;
        }
        // A write may take only part of the data: if 60 of 100 bytes are written, the next pass
        // starts at byte 60 with 40 left.
        data += written;
        length -= written;
    }
    return m_fd >= 0 && !m_failed;
}

bool NewDownloadFile::close()
{
    if (m_fd < 0)
        return false;
    const bool closed = ::close(m_fd) == 0;
    // Cleared even when close failed, so that the destructor and discard do not close the number
    // again after it may have been reused.
    m_fd = -1;
    // An earlier failed write is reported here too, even if closing succeeds.
    return closed && !m_failed;
}

bool NewDownloadFile::stillOurs() const
{
    struct stat info { };
    return ::lstat(native(m_path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == m_device
        && info.st_ino == m_inode;
}

Result<void> NewDownloadFile::renameTo(const QString& target)
{
    if (!stillOurs())
        return Error{ErrorKind::Refused, 0, QStringLiteral("ダウンロードしたファイルが置き換えられました: ") + m_path};
    // rename swaps the entry in one step, and works only within one file system.
    if (::rename(native(m_path).constData(), native(target).constData()) != 0)
        return Error{ErrorKind::File, errno, QStringLiteral("ファイルを置き換えられません: ") + target};
    return {};
}

void NewDownloadFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The path is empty until create is called, and then there is nothing to remove. An entry that
    // has since taken the name is left alone.
    if (!m_path.isEmpty() && stillOurs())
        ::unlink(native(m_path).constData());
}

Result<void> writeNewFile(const QString& path, const QByteArray& bytes)
{
    // The temporary name is in the target's own folder, so the rename stays on one file system.
    // Until then `path` keeps its old content, and a failed write leaves it untouched.
    const QString part = path + QStringLiteral(".part");
    NewDownloadFile file;
    if (const Result<void> made = file.create(part); !made)
        return made;
    if (!file.write(bytes.constData(), bytes.size()) || !file.close()) {
        file.discard();
        return Error{ErrorKind::Refused, 0, QStringLiteral("ファイルに書き込めません: ") + part};
    }
    if (const Result<void> renamed = file.renameTo(path); !renamed) {
        file.discard();
        return renamed;
    }
    return {};
}

Result<QByteArray> readRegularFile(const QString& path, bool* exists)
{
    if (exists)
        *exists = true;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the type
    // check below then refuses it.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        // Without `exists` a missing file is an ordinary error. For other errors the flag stays
        // true.
        if (error == ENOENT && exists) {
            *exists = false;
            return QByteArray();
        }
        // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
        if (error == ELOOP)
            return Error{ErrorKind::File, error, path + QStringLiteral(" はリンクのため読みません")};
        return Error{ErrorKind::File, error, path + QStringLiteral(" を読めません: ") + fileErrorReason(error)};
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Error{ErrorKind::Refused, 0, path + QStringLiteral(" は通常のファイルではありません")};
    }
    QByteArray bytes;
    // The size only saves reallocations; the loop reads to the end even if the file has grown or
    // shrunk.
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return Error{ErrorKind::File, error, path + QStringLiteral(" を読めません: ") + fileErrorReason(error)};
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}
