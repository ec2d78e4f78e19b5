// SPDX-License-Identifier: MIT
// Whole-file replacement through a temporary file and rename.
#include "AtomicFile.h"

#include <QFileInfo>
#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path,
                                           QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

QString writeFileAtomically(const QString& path, const QByteArray& bytes, Durability durability,
                            int mode)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray finalName = QFile::encodeName(info.absoluteFilePath());

    struct stat existing {};
    if (::stat(finalName.constData(), &existing) == 0)
        mode = existing.st_mode & 07777;

    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = QFile::encodeName(
            folder + QLatin1Char('/') + QLatin1Char('.') + info.fileName()
            + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                             QLatin1Char('0')));
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return errnoText("cannot create", QFile::decodeName(tempName));
    }
    if (fd < 0)
        return QStringLiteral("cannot create a temporary file in %1").arg(folder);
    // open() applies the umask; the permission bits must be exactly the requested ones
    // (key files of the certificate store are 0600).
    ::fchmod(fd, static_cast<mode_t>(mode));

    QString error;
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        error = errnoText("cannot write", path);
    else if (durability == Durability::Durable && ::fsync(fd) != 0)
        error = errnoText("cannot flush", path);
    if (::close(fd) != 0 && error.isEmpty())
        error = errnoText("cannot close", path);
    if (error.isEmpty() && ::rename(tempName.constData(), finalName.constData()) != 0)
        error = errnoText("cannot replace", path);
    if (!error.isEmpty()) {
        ::unlink(tempName.constData());
        return error;
    }
    if (durability == Durability::Durable) {
        // The rename itself must reach the disk too.
        const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    return {};
}

FileRead readWholeFile(const QString& path)
{
    FileRead result;
    QFile file(path);
    if (!file.exists()) {
        result.ok = true;
        return result;
    }
    result.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return result;
    }
    result.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        result.bytes.clear();
        return result;
    }
    result.ok = true;
    return result;
}

QByteArray utf8WithBom(const QString& text)
{
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += text.toUtf8();
    return bytes;
}

QString decodeUtf8(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    return QString::fromUtf8(bytes);
}

QString readUtf8TextOrEmpty(const QString& path)
{
    const FileRead read = readWholeFile(path);
    return read.ok ? decodeUtf8(read.bytes) : QString();
}
