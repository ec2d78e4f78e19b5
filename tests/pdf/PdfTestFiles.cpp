// SPDX-License-Identifier: MIT
// Small hand-made PDF inputs for the reader's tests.
#include "PdfTestFiles.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

// Builds small PDF inputs for the tests and works out, slowly and plainly, the text that a content
// stream should give. pdfOf packs each stream with zlibCompress, which is zlibCompressRepeated
// asked for one copy. For the reference text, plainRulesStreamText cuts the stream into lines and
// runs pass over them; pass finds the strings, turns them into bytes with unescape or hexPairs,
// and lets decode look the codes up in the map. The tests compare that text with
// ExtractStreamText, so a changed reading rule has to be changed in both places.
QStringList historyFixtureEntries()
{
    return {QStringLiteral("さくら総合病院=2024-05"), QStringLiteral("さくら総合病院=2024-03"),
            QStringLiteral("山田内科クリニック=2024-01"), QStringLiteral("みどり薬局=2024-02"),
            QStringLiteral("北診療所=2023-12")};
}

// Asking for a single copy also selects the best compression level.
QByteArray zlibCompress(const QByteArray& plain)
{
    return zlibCompressRepeated(plain, 1);
}

// Points the compressor at the same block again for every copy, while one z_stream carries its
// state from copy to copy. With times 3 the flush values are Z_NO_FLUSH, Z_NO_FLUSH and Z_FINISH,
// so a single end marker closes the stream.
QByteArray zlibCompressRepeated(const QByteArray& block, int times)
{
    z_stream zs;
    // Zeroed allocator fields tell zlib to use its own memory functions, so this must come before
    // deflateInit.
    std::memset(&zs, 0, sizeof zs);
    // Many copies are packed at the fastest level, since the repeated input can be very long.
    if (deflateInit(&zs, times > 1 ? 1 : Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit");
    QByteArray out;
    char buffer[65536];
    for (int i = 0; i < times; ++i) {
        // next_in is not a pointer to const by default, but deflate does not write through it.
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
        zs.avail_in = uInt(block.size());
        const int flush = i + 1 == times ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        // A completely filled buffer may mean that more output is waiting, so the loop runs again.
        // On the last copy it also goes on until zlib reports the end of the stream.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            rc = deflate(&zs, flush);
            out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    // With no copies the loop above never runs, and finishing here still gives a valid zlib stream
    // of empty content.
    if (times == 0) {
        zs.avail_in = 0;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, Z_FINISH);
            out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

// Numbers the objects from 1 and writes no cross-reference table, so the result suits a reader
// that looks for the stream keywords.
QByteArray pdfOf(std::initializer_list<QByteArray> plainStreams)
{
    QByteArray file = "%PDF-1.4\n";
    int number = 1;
    for (const QByteArray& plain : plainStreams) {
        const QByteArray packed = zlibCompress(plain);
        // Length counts the packed bytes alone, without the line breaks around them.
        file += QByteArray::number(number++) + " 0 obj\n<< /Length " + QByteArray::number(packed.size())
            + " /Filter /FlateDecode >>\nstream\r\n" + packed + "\r\nendstream\nendobj\n";
    }
    return file + "%%EOF\n";
}

bool makeUnreadableFile(const QString& path)
{
    if (geteuid() != 0) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("%PDF-1.4\n");
        file.close();
        // The mode is removed last, because a file of mode 0 could not have been opened for
        // writing by its owner.
        return chmod(QFile::encodeName(path).constData(), 0) == 0;
    }
    // Root reads any file whatever its mode; this one exists, opens and fails on reading.
    return QFile::link(QStringLiteral("/proc/self/mem"), path);
}

// The fixed name allows one such file per folder, and it disappears with the QTemporaryDir.
QString unreadableFile(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("locked.pdf"));
    makeUnreadableFile(path);
    return path;
}

namespace {

// Reads two bytes as one code, high byte first, and an odd last byte as a code of its own. The
// bytes 30 42 00 03 41 give the codes 0x3042, 0x0003 and 0x41. An unmapped pair becomes a question
// mark, while an unmapped last byte vanishes.
QString decode(const QByteArray& bytes, const PdfCharMap& map)
{
    QString out;
    qsizetype i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        // char may be signed, so without the casts to quint8 a byte of 0x80 or more would fill the
        // high bits with ones.
        const quint16 code = quint16(quint8(bytes[i]) << 8 | quint8(bytes[i + 1]));
        out += map.contains(code) ? QChar(map.value(code)) : QLatin1Char('?');
    }
    if (i < bytes.size() && map.contains(quint8(bytes[i])))
        out += QChar(map.value(quint8(bytes[i])));
    return out;
}

QByteArray hexPairs(const QString& digits)
{
    QByteArray out;
    for (qsizetype p = 0; p + 1 < digits.size(); p += 2) {
        bool ok = false;
        const int value = digits.mid(p, 2).toInt(&ok, 16);
        // toInt also accepts a sign or a leading blank, so "+3" would read as 3. Requiring two
        // letters or digits turns such a pair into 0.
        const bool plainHex = digits[p].isLetterOrNumber() && digits[p + 1].isLetterOrNumber();
        out += char(ok && plainHex ? value : 0);
    }
    return out;
}

// Counts nesting from the opening parenthesis on and returns -1 when the line ends first. For
// "((A)B)" from position 0 the depth goes to 2, back to 1 at position 4 and to 0 at position 5,
// which is returned.
qsizetype closingParen(const QString& line, qsizetype open)
{
    int depth = 1;
    for (qsizetype x = open + 1; x < line.size(); ++x) {
        // Steps over the character after a backslash, so an escaped parenthesis does not change
        // the depth.
        if (line[x] == QLatin1Char('\\'))
            ++x;
        else if (line[x] == QLatin1Char('('))
            ++depth;
        else if (line[x] == QLatin1Char(')') && --depth == 0)
            return x;
    }
    return -1;
}

QByteArray unescape(const QString& s)
{
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char c = char(s[i].unicode());
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash with nothing behind it stands for itself.
        if (i + 1 == s.size()) {
            out += '\\';
            continue;
        }
        const char d = char(s[++i].unicode());
        // The two strings belong together position by position, so an escape must be added to both
        // at the same place.
        const char* from = "nrtbf()\\";
        const char* to = "\n\r\t\b\f()\\";
        if (const char* hit = std::strchr(from, d); hit && d) {
            out += to[hit - from];
        } else if (d >= '0' && d <= '7') {
            // Takes at most three octal digits: "\0003" gives a zero byte and then the character
            // 3.
            int value = d - '0';
            for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= QLatin1Char('0') && s[i + 1] <= QLatin1Char('7');
                 ++k)
                value = value * 8 + (s[++i].unicode() - '0');
            // Three octal digits can reach 511, so only the low eight bits are kept.
            out += char(value & 0xFF);
        } else {
            out += d;
        }
    }
    return out;
}

// One pass: strings beginning before `limit`; hex strings closing before `hexLimit`.
QString pass(const QString& line, qsizetype limit, qsizetype hexLimit, const PdfCharMap& map)
{
    QString out;
    qsizetype i = 0;
    while (i < limit) {
        if (line[i] == QLatin1Char('<')) {
            const qsizetype g = line.indexOf(QLatin1Char('>'), i + 1);
            // Moves one character on instead of skipping the rest, so a string that begins later
            // on the line is still found.
            if (g < 0 || g >= hexLimit) {
                ++i;
                continue;
            }
            out += decode(hexPairs(line.mid(i + 1, g - i - 1)), map);
            i = g + 1;
        } else if (line[i] == QLatin1Char('(')) {
            const qsizetype close = closingParen(line, i);
            if (close < 0) {
                ++i;
                continue;
            }
            out += decode(unescape(line.mid(i + 1, close - i - 1)), map);
            // The new position may lie beyond the limit, since a string beginning before the
            // operator is read whole even if it closes after it.
            i = close + 1;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

QString plainRulesStreamText(const QByteArray& stream, const PdfCharMap& map)
{
    // Without a map every two-byte code would turn into a question mark, so no text is given at
    // all.
    if (map.isEmpty())
        return QString();
    // Latin-1 turns each byte into one character of the same value, so unescape can later get the
    // bytes back unchanged.
    QString widened = QString::fromLatin1(stream);
    // CR LF must go first, or the pair would become two line breaks.
    widened.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    widened.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = widened.split(QLatin1Char('\n'));
    if (widened.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    QString out;
    for (const QString& line : lines) {
        const qsizetype t = line.indexOf(QStringLiteral("Tj"));
        // The whole line is open to hexadecimal strings here, so one that closes after Tj still
        // counts.
        if (t >= 2)
            out += pass(line, t, line.size(), map);
        const qsizetype u = line.indexOf(QStringLiteral("TJ"));
        // Here a hexadecimal string must close before the operator. A line with both operators
        // goes through both passes, so its strings can appear twice: "(A TJ B) Tj" gives its text
        // two times.
        if (u >= 2 && (u + 2 == line.size() || line[u + 2] == QLatin1Char(' ')))
            out += pass(line, u, u, map);
    }
    return out;
}
