// SPDX-License-Identifier: MIT
// Whole-file replacement through a temporary file and rename.
#include "AtomicFile.h"
#include "RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The hidden temporary name: ".tv" + 8 hexadecimal digits + ".tmp".
const QString kTemporaryPrefix = QStringLiteral(".tv");
const QString kTemporarySuffix = QStringLiteral(".tmp");
// Eight hexadecimal digits hold any 32-bit number, so the width set when a name is made is also
// exactly the width tested when one is recognised. Changing it would stop the clean-up from
// matching files already on disk.
constexpr qsizetype kTemporaryDigits = 8;

// Null unless a kill test's writer program watches the steps of its replacements.
std::atomic<ReplacementObserver> g_replacementObserver{nullptr};

// Files of interrupted writes younger than this may still belong to a running write.
constexpr qint64 kStaleAfterSeconds = 24 * 60 * 60;

// Upper-case digits fail on purpose of the match: QString::arg writes base 16 in lower case. An
// empty view passes, so the caller checks the length first.
bool isLowerHex(QStringView digits)
{
    for (const QChar c : digits) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

QString fileErrorReason(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return QStringLiteral("アクセス権がありません");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("ディスクの空き容量が足りません");
    case EROFS:
        return QStringLiteral("読み取り専用の場所のため書き込めません");
    case ENAMETOOLONG:
        return QStringLiteral("ファイル名またはパスが長すぎます");
    case ENOENT:
        return QStringLiteral("フォルダーまたはファイルが見つかりません");
    case ENOTDIR:
        return QStringLiteral("パスの途中にフォルダーではないファイルがあります");
    case EISDIR:
        return QStringLiteral("同じ名前のフォルダーがあります");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("ファイルが使用中です");
    case EEXIST:
        return QStringLiteral("同じ名前のファイルまたはフォルダーがあります");
    case EIO:
        return QStringLiteral("ディスクの読み書きでエラーが発生しました");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("同時に開いているファイルが多すぎます");
    case ELOOP:
        return QStringLiteral("リンクが多すぎてたどれません");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます");
    default:
        // Codes without a wording of their own still reach the user as a number.
        return QStringLiteral("システムエラー（番号 %1）").arg(code);
    }
}

QString fileWriteErrorMessage(const QString& path, int code)
{
    // The two-argument arg() fills both places in one pass, so a path that itself contains "%2" is
    // left as it is. Two chained calls would put the reason inside such a path.
    return QStringLiteral("ファイルを保存できませんでした: %1（理由: %2）")
        .arg(QDir::toNativeSeparators(path), fileErrorReason(code));
}

QString fileReadErrorMessage(const QString& path, int code)
{
    return QStringLiteral("ファイルを読み込めませんでした: %1（理由: %2）")
        .arg(QDir::toNativeSeparators(path), fileErrorReason(code));
}

QString temporaryFileName()
{
    // generate() gives 32 bits, padded with zeros on the left: 0x1a2b3c becomes "001a2b3c" and the
    // name ".tv001a2b3c.tmp", 15 characters.
    return kTemporaryPrefix
        + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), kTemporaryDigits, 16, QLatin1Char('0'))
        + kTemporarySuffix;
}

bool isInterruptedWriteName(const QString& fileName)
{
    const QStringView name(fileName);
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(kTemporarySuffix))
        return false;
    const QStringView stem = name.chopped(kTemporarySuffix.size());
    // The length test must come first, because last() needs at least that many characters. The
    // extra one is the leading dot; the bare name ".tmp" leaves an empty stem and is turned away
    // here.
    if (stem.size() < kTemporaryDigits + 1 || !isLowerHex(stem.last(kTemporaryDigits)))
        return false;
    // Today's form: ".tv" and the digits.
    if (stem.size() == kTemporaryPrefix.size() + kTemporaryDigits && stem.startsWith(kTemporaryPrefix))
        return true;
    // The earlier form: "." + a name of at least one character + "." + the digits.
    const QStringView head = stem.chopped(kTemporaryDigits);
    // ".Res.txt.0012ab34.tmp" leaves the head ".Res.txt." and matches. "..0012ab34.tmp" leaves
    // only "..", which has no name between the dots, and does not.
    return head.size() >= 3 && head.endsWith(QLatin1Char('.'));
}

int removeStaleInterruptedWrites(const QString& folder, const QDateTime& now,
                                 const std::function<void(const QString& path)>& removed)
{
    // The names sought begin with a dot, so without QDir::Hidden the listing would leave them out.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    int count = 0;
    for (const QString& name : names) {
        if (!isInterruptedWriteName(name))
            continue;
        const QString path = QDir(folder).filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat info { };
        // lstat: a link is looked at itself, never followed, and never removed.
        if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        // A file exactly 86400 seconds old stays and one of 86401 goes. A modification time ahead
        // of `now` gives a negative age, so that file stays too.
        if (nowSeconds - static_cast<qint64>(info.st_mtime) <= kStaleAfterSeconds)
            continue;
        // A file that cannot be removed is neither counted nor reported, and the sweep goes on
        // with the next name.
        if (::unlink(native.constData()) != 0)
            continue;
        ++count;
        // Calling an empty std::function would throw, so the callback may be left empty.
        if (removed)
            removed(path);
    }
    return count;
}

// On success the caller owns the temporary file and must rename or remove it; on failure none is
// left. It lies in the target's folder because rename() cannot cross file systems.
Result<QString> writeTemporaryBeside(const QString& path, const QByteArray& bytes, Durability durability, int mode)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray finalName = QFile::encodeName(info.absoluteFilePath());
    const auto failed = [&path](int code) { return Error{ErrorKind::File, code, fileWriteErrorMessage(path, code)}; };

    struct stat existing { };
    // Bits can only be taken away: a requested 0600 over an existing 0644 stays 0600, and over
    // 0400 becomes 0400. The mask drops the file type bits that st_mode also carries.
    if (::stat(finalName.constData(), &existing) == 0)
        mode &= existing.st_mode & 07777;

    QString tempPath;
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempPath = folder + QLatin1Char('/') + temporaryFileName();
        tempName = QFile::encodeName(tempPath);
        // O_EXCL refuses a name that is already taken, even by a link, so another writer's
        // temporary file is never opened. Only that clash is tried again, under a fresh random
        // name; other errors end the attempt at once.
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return failed(errno);
    }
    if (fd < 0)
        return failed(EEXIST);
    // open() applies the umask; the permission bits must be exactly the requested ones
    // (key files of the certificate store are 0600).
    ::fchmod(fd, static_cast<mode_t>(mode));

    std::optional<Error> error;
    if (!writeAllToFile(fd, bytes.constData(), bytes.size()))
        error = failed(errno);
    else if (durability == Durability::Durable && ::fsync(fd) != 0)
        error = failed(errno);
    // close() can be the first to report a failed write, so its result counts. An earlier error is
    // kept, since it is nearer the cause.
    if (::close(fd) != 0 && !error)
        error = failed(errno);
    if (error) {
        ::unlink(tempName.constData());
        return *error;
    }
    return tempPath;
}

Result<void> renameOver(const QString& temporaryPath, const QString& path, Durability durability)
{
    const QFileInfo info(path);
    const QByteArray tempName = QFile::encodeName(temporaryPath);
    if (::rename(tempName.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        // errno is saved before unlink(), which may overwrite it.
        const int code = errno;
        ::unlink(tempName.constData());
        return Error{ErrorKind::File, code, fileWriteErrorMessage(path, code)};
    }
    // The new file is already in place here, so a folder that cannot be opened or flushed does not
    // turn the result into an error.
    if (durability == Durability::Durable) {
        // The rename itself must reach the disk too.
        const int dirFd =
            ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    return {};
}

void setReplacementObserver(ReplacementObserver observer)
{
    g_replacementObserver.store(observer);
}

Result<void> writeFileAtomically(const QString& path, const QByteArray& bytes, Durability durability, int mode)
{
    Result<QString> temporary = writeTemporaryBeside(path, bytes, durability, mode);
    if (!temporary)
        return temporary.error();
    // One load into a local makes the null test and the call use the same pointer, even if the
    // observer is changed in between.
    if (const ReplacementObserver observer = g_replacementObserver.load())
        observer(ReplacementStep::TemporaryWritten, path);
    // No clean-up is needed here after a failure, because renameOver has already tried to remove
    // the temporary file.
    Result<void> renamed = renameOver(*temporary, path, durability);
    if (renamed) {
        if (const ReplacementObserver observer = g_replacementObserver.load())
            observer(ReplacementStep::Renamed, path);
    }
    return renamed;
}

Result<FileContent> readWholeFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        // ENOTDIR means that a parent in the path is a plain file, so the target cannot exist
        // either.
        if (code == ENOENT || code == ENOTDIR)
            return FileContent{};
        return Error{ErrorKind::File, code, fileReadErrorMessage(path, code)};
    }
    // An opened file of zero bytes gives `exists` true with empty bytes, which tells it from a
    // missing one.
    FileContent content{true, {}};
    struct stat info { };
    int code = 0;
    // A folder can be opened read-only, so it is caught here; a non-zero code skips the read loop
    // but still reaches close().
    if (::fstat(fd, &info) != 0)
        code = errno;
    else if (S_ISDIR(info.st_mode))
        code = EISDIR;
    char buffer[65536];
    // Reading goes on until read() returns 0, so short reads and a file that changes size are
    // handled without relying on st_size.
    while (code == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
        } else if (n == 0) {
            break;
        } else {
            content.bytes.append(buffer, n);
        }
    }
    ::close(fd);
    // Bytes read before an error are dropped; the caller never gets part of a file as its content.
    if (code != 0)
        return Error{ErrorKind::File, code, fileReadErrorMessage(path, code)};
    return content;
}

QByteArray utf8WithBom(const QString& text)
{
    // Empty text still gives the three bytes of the mark.
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += text.toUtf8();
    return bytes;
}

QString decodeUtf8(const QByteArray& bytes)
{
    // The view skips the mark without copying the bytes.
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    // Only the one mark goes: a U+FEFF that then begins the text is a character of the file
    // (QString::fromUtf8 would drop it as a second mark, so a line written there after the
    // mark would lose it when read back).
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // EF BB BF EF BB BF 41 gives U+FEFF and "A". Malformed bytes become replacement characters and
    // are not reported as an error.
    return decoder.decode(text);
}
