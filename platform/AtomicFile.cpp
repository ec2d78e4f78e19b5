// SPDX-License-Identifier: MIT
// Whole-file replacement through a temporary file and rename.
#include "AtomicFile.h"

#include <QFileInfo>
#include <QDir>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Error errnoError(const char* what, const QString& path)
{
    const int code = errno;
    return Error{
        code,
        QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(code)))};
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

Result<void> writeFileAtomically(const QString& path, const QByteArray& bytes, Durability durability, int mode)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray finalName = QFile::encodeName(info.absoluteFilePath());

    struct stat existing { };
    if (::stat(finalName.constData(), &existing) == 0)
        mode = existing.st_mode & 07777;

    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = QFile::encodeName(
            folder + QLatin1Char('/') + QLatin1Char('.') + info.fileName()
            + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return errnoError("cannot create", QFile::decodeName(tempName));
    }
    if (fd < 0)
        return Error{EEXIST, QStringLiteral("cannot create a temporary file in %1").arg(folder)};
    // open() applies the umask; the permission bits must be exactly the requested ones
    // (key files of the certificate store are 0600).
    ::fchmod(fd, static_cast<mode_t>(mode));

    std::optional<Error> error;
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        error = errnoError("cannot write", path);
    else if (durability == Durability::Durable && ::fsync(fd) != 0)
        error = errnoError("cannot flush", path);
    if (::close(fd) != 0 && !error)
        error = errnoError("cannot close", path);
    if (!error && ::rename(tempName.constData(), finalName.constData()) != 0)
        error = errnoError("cannot replace", path);
    if (error) {
        ::unlink(tempName.constData());
        return *error;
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

Result<FileContent> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return FileContent{};
    if (!file.open(QIODevice::ReadOnly))
        return Error{0, QStringLiteral("%1: %2").arg(path, file.errorString())};
    FileContent content{true, file.readAll()};
    if (file.error() != QFileDevice::NoError)
        return Error{0, QStringLiteral("%1: %2").arg(path, file.errorString())};
    return content;
}

QByteArray utf8WithBom(const QString& text)
{
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += text.toUtf8();
    return bytes;
}

QString decodeUtf8(const QByteArray& bytes)
{
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    // Only the one mark goes: a U+FEFF that then begins the text is a character of the file
    // (QString::fromUtf8 would drop it as a second mark, so a line written there after the
    // mark would lose it when read back).
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(text);
}
