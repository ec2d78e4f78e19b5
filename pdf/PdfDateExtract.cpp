// SPDX-License-Identifier: MIT
// The narrow PDF text reader: plain text, checkup months and consultation histories.
#include "pdf/PdfDateExtract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- Small byte helpers ------------------------------------------------------------------
// The rules speak of the stream "widened" to characters 0-255; working on the bytes directly
// gives the same results, because every test is on single characters of that range.

// Byte classes of the scanning loops, one table lookup per byte.
struct ByteTables {
    signed char hex[256];     // value of a hexadecimal digit, -1 otherwise
    bool lineStop[256];       // CR, LF or "T" (the start of Tj / TJ)
    bool stringStart[256];    // "<" or "("
    constexpr ByteTables() : hex{}, lineStop{}, stringStart{}
    {
        for (int c = 0; c < 256; ++c) {
            hex[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                            : static_cast<signed char>(-1);
            lineStop[c] = c == '\r' || c == '\n' || c == 'T';
            stringStart[c] = c == '<' || c == '(';
        }
    }
};
constexpr ByteTables kBytes;

int hexDigit(unsigned char c)
{
    return kBytes.hex[c];
}

// A CMap number: hexadecimal read into a signed 32-bit integer, 0 when the text is not a
// hexadecimal number or its value does not fit in 32 bits.
qint32 readCMapHex(std::string_view text)
{
    if (text.empty())
        return 0;
    quint64 value = 0;
    for (const char c : text) {
        const int d = hexDigit(static_cast<unsigned char>(c));
        if (d < 0)
            return 0;
        value = value * 16 + quint64(d);
        if (value > 0xFFFFFFFFULL)
            return 0;
    }
    return qint32(quint32(value));
}

// Removes the characters up to U+0020 at both ends, as the CMap rules trim a line.
std::string_view trimLine(std::string_view line)
{
    size_t b = 0;
    size_t e = line.size();
    while (b < e && static_cast<unsigned char>(line[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(line[e - 1]) <= 0x20)
        --e;
    return line.substr(b, e - b);
}

// Lines split at CR, LF or CR LF; a last line without a break counts, a final break adds
// no empty line.
std::vector<std::string_view> splitLines(const QByteArray& bytes)
{
    std::vector<std::string_view> lines;
    const char* data = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && data[j] != '\r' && data[j] != '\n')
            ++j;
        lines.emplace_back(data + i, size_t(j - i));
        if (j >= n)
            break;
        i = (data[j] == '\r' && j + 1 < n && data[j + 1] == '\n') ? j + 2 : j + 1;
    }
    return lines;
}

// ---- Decoding into a growing UTF-16 buffer ------------------------------------------------

// The byte strings shown by Tj and TJ, kept as pieces (a 4-byte length and the bytes) until
// the file's character map is complete, then decoded where they lie. Piece boundaries matter:
// an odd last byte is looked up on its own.
//
// The pieces live in the storage of the QString that becomes the text, and decoding writes
// each character over bytes already read: a piece of n bytes after its 4-byte length gives at
// most n + 1 bytes of text, so the write position never passes the read position. One buffer,
// grown by realloc, and no copy at the end: the text of a long document costs its own size.
class PieceText final {
public:
    void reserveBytes(qsizetype bytes)
    {
        if (bytes > m_capacity)
            growTo(bytes);
    }

    void beginPiece()
    {
        if (m_used + qsizetype(sizeof(quint32)) > m_capacity)
            growTo(m_used + qsizetype(sizeof(quint32)));
        m_start = m_used;
        m_used += qsizetype(sizeof(quint32));
    }

    void push(char c)
    {
        if (m_used == m_capacity)
            growTo(m_used + 1);
        m_data[m_used++] = c;
    }

    void endPiece()
    {
        const quint32 n = quint32(m_used - m_start - qsizetype(sizeof(quint32)));
        std::memcpy(m_data + m_start, &n, sizeof n);
    }

    QString decode(const PdfCharMap& map)
    {
        if (m_used == 0)
            return QString();
        const auto* in = reinterpret_cast<const unsigned char*>(m_data);
        auto* out = reinterpret_cast<char16_t*>(m_data);
        qsizetype read = 0;
        qsizetype written = 0; // characters
        while (read + qsizetype(sizeof(quint32)) <= m_used) {
            quint32 n = 0;
            std::memcpy(&n, m_data + read, sizeof n);
            read += qsizetype(sizeof n);
            const qsizetype end = read + qsizetype(n);
            for (; read + 1 < end; read += 2) {
                const quint16 code = quint16((in[read] << 8) | in[read + 1]);
                out[written++] = map.contains(code) ? map.value(code) : u'?';
            }
            if (read < end) {
                if (map.contains(in[read]))
                    out[written++] = map.value(in[read]);
                ++read;
            }
        }
        m_text.resize(written);
        m_data = nullptr;
        m_used = m_capacity = 0;
        return std::move(m_text);
    }

private:
    void growTo(qsizetype bytes)
    {
        const qsizetype chars = std::max<qsizetype>({64, (bytes + 1) / 2, m_text.size() * 2});
        m_text.resize(chars);
        m_data = reinterpret_cast<char*>(m_text.data());
        m_capacity = chars * 2;
    }

    QString m_text;
    char* m_data = nullptr;
    qsizetype m_used = 0;
    qsizetype m_capacity = 0;
    qsizetype m_start = 0;
};

// ---- Content-line scanning --------------------------------------------------------------

// Which "(" of a line have no closing parenthesis, found without rescanning the line for
// every "(". Built once a scan from some "(" at f ran off the end of the line; from then on
// it answers for every "(" after f in one lookup. Two bits per character of the line.
//
// Why one pass serves every start: a scan from a "(" at j begins at j + 1, and the pairing of
// backslashes with the character after them is the same from there on for every scan that
// began earlier (a "(" is never the first half of an escape). With the nesting level L(x)
// counted from f + 1 along that one pairing, the scan from j closes at the first ")" after j
// whose level drops below L(j); it never closes when no level after j is below L(j).
class OpenParenTable final {
public:
    bool built() const { return m_built; }

    void build(std::string_view line, size_t f)
    {
        m_built = true;
        m_base = f;
        const size_t n = line.size() - f;
        std::vector<quint64> escaped((n + 63) / 64, 0);
        m_noClose.assign((n + 63) / 64, 0);
        qint64 level = 0;
        for (size_t x = f + 1; x < line.size();) {
            const char c = line[x];
            if (c == '\\') {
                if (x + 1 < line.size())
                    setBit(escaped, x + 1 - f);
                x += 2;
                continue;
            }
            if (c == '(')
                ++level;
            else if (c == ')')
                --level;
            ++x;
        }
        // Backwards: `level` is the level after the character at x; runMin the lowest level
        // after x.
        qint64 runMin = std::numeric_limits<qint64>::max();
        for (size_t x = line.size(); x-- > f;) {
            const char c = line[x];
            if (c == '(' && runMin >= level)
                setBit(m_noClose, x - f);
            runMin = std::min(runMin, level);
            if (x == f)
                break;
            const bool isToken = !testBit(escaped, x - f);
            if (isToken && c == '(')
                --level;
            else if (isToken && c == ')')
                ++level;
        }
    }

    // Only for a "(" at or after the position the table was built from.
    bool neverCloses(size_t j) const { return testBit(m_noClose, j - m_base); }

private:
    static void setBit(std::vector<quint64>& bits, size_t i) { bits[i >> 6] |= quint64(1) << (i & 63); }
    static bool testBit(const std::vector<quint64>& bits, size_t i)
    {
        return (bits[i >> 6] >> (i & 63)) & 1;
    }

    bool m_built = false;
    size_t m_base = 0;
    std::vector<quint64> m_noClose;
};

// One pass (Tj or TJ) over one line. Strings that begin before `limit` are read.
class LineReader final {
public:
    LineReader(std::string_view line, PieceText& sink) : m_line(line), m_sink(sink)
    {
    }

    // `hexEnd`: a hexadecimal string must close before this position (the Tj pass: the end of
    // the line; the TJ pass: the operator).
    void run(size_t limit, size_t hexEnd)
    {
        // The last ">" before hexEnd, looked up at the first "<": a "<" after it has no
        // closing ">" at all.
        bool lastGtKnown = false;
        size_t lastGt = std::string_view::npos;
        size_t i = 0;
        while (i < limit) {
            const char c = m_line[i];
            if (!kBytes.stringStart[static_cast<unsigned char>(c)]) {
                ++i;
                continue;
            }
            if (c == '<') {
                if (!lastGtKnown) {
                    lastGtKnown = true;
                    for (size_t x = hexEnd; x-- > i;) {
                        if (m_line[x] == '>') {
                            lastGt = x;
                            break;
                        }
                    }
                }
                if (lastGt == std::string_view::npos || lastGt <= i) {
                    ++i;
                    continue;
                }
                const size_t close = m_line.find('>', i + 1);
                readHex(i + 1, close);
                i = close + 1;
            } else if (c == '(') {
                const size_t close = findCloseParen(i);
                if (close == std::string_view::npos) {
                    ++i;
                    continue;
                }
                readLiteral(i + 1, close);
                i = close + 1;
            } else {
                ++i;
            }
        }
    }

private:
    void readHex(size_t begin, size_t end)
    {
        m_sink.beginPiece();
        for (size_t p = begin; p + 1 < end; p += 2) {
            const int hi = hexDigit(static_cast<unsigned char>(m_line[p]));
            const int lo = hexDigit(static_cast<unsigned char>(m_line[p + 1]));
            m_sink.push((hi < 0 || lo < 0) ? '\0' : char((hi << 4) | lo));
        }
        m_sink.endPiece();
    }

    // The ")" that brings the nesting depth to 0, or npos when the line ends first.
    size_t findCloseParen(size_t open)
    {
        if (m_open.built() && open > m_failedFrom && m_open.neverCloses(open))
            return std::string_view::npos;
        int depth = 1;
        for (size_t x = open + 1; x < m_line.size(); ++x) {
            const char c = m_line[x];
            if (c == '\\') {
                ++x;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0)
                    return x;
            }
        }
        // Ran off the end: from here on, look up instead of scanning again.
        if (!m_open.built()) {
            m_open.build(m_line, open);
            m_failedFrom = open;
        }
        return std::string_view::npos;
    }

    // Unescapes the characters between the parentheses into bytes, then decodes them.
    void readLiteral(size_t begin, size_t end)
    {
        m_sink.beginPiece();
        size_t i = begin;
        while (i < end) {
            const char c = m_line[i];
            if (c != '\\') {
                m_sink.push(c);
                ++i;
                continue;
            }
            if (i + 1 >= end) {
                m_sink.push('\\');
                ++i;
                continue;
            }
            const char d = m_line[i + 1];
            i += 2;
            switch (d) {
            case 'n': m_sink.push('\x0A'); break;
            case 'r': m_sink.push('\x0D'); break;
            case 't': m_sink.push('\x09'); break;
            case 'b': m_sink.push('\x08'); break;
            case 'f': m_sink.push('\x0C'); break;
            default:
                if (d >= '0' && d <= '7') {
                    unsigned value = unsigned(d - '0');
                    for (int k = 0; k < 2 && i < end && m_line[i] >= '0' && m_line[i] <= '7'; ++k, ++i)
                        value = value * 8 + unsigned(m_line[i] - '0');
                    m_sink.push(char(value & 0xFF));
                } else {
                    // "\(", "\)", "\\" and any other character: the character itself.
                    m_sink.push(d);
                }
                break;
            }
        }
        m_sink.endPiece();
    }

    std::string_view m_line;
    PieceText& m_sink;
    OpenParenTable m_open;
    size_t m_failedFrom = 0;
};

void extractStreamInto(const char* data, qsizetype n, PieceText& sink)
{
    qsizetype i = 0;
    while (i < n) {
        // One pass finds the line's end and its first "Tj" and "TJ".
        qsizetype j = i;
        size_t t = std::string_view::npos;
        size_t u = std::string_view::npos;
        for (; j < n; ++j) {
            const char c = data[j];
            if (!kBytes.lineStop[static_cast<unsigned char>(c)])
                continue;
            if (c == '\r' || c == '\n')
                break;
            if (j + 1 < n) {
                const char d = data[j + 1];
                if (d == 'j' && t == std::string_view::npos)
                    t = size_t(j - i);
                else if (d == 'J' && u == std::string_view::npos)
                    u = size_t(j - i);
            }
        }
        const std::string_view line(data + i, size_t(j - i));

        // Tj: only strings that begin before the first "Tj" of the line.
        if (t != std::string_view::npos && t >= 2)
            LineReader(line, sink).run(t, line.size());

        // TJ: the first "TJ" counts only at the end of the line or before a space. Literal
        // strings in its array are read with the same rules as before Tj: producers escape
        // code bytes such as 0x0A, 0x28, 0x29 and 0x5C there, and read raw those escapes
        // would put every following two-byte code out of step.
        if (u != std::string_view::npos && u >= 2 && (u + 2 == line.size() || line[u + 2] == ' '))
            LineReader(line, sink).run(u, u);

        if (j >= n)
            break;
        i = (data[j] == '\r' && j + 1 < n && data[j + 1] == '\n') ? j + 2 : j + 1;
    }
}


// One zlib decoder reused for every stream of a file (inflateReset instead of a new state
// and window per stream).
class Inflater final {
public:
    Inflater()
    {
        std::memset(&m_zs, 0, sizeof m_zs);
        m_ok = inflateInit2(&m_zs, 15) == Z_OK;
    }
    ~Inflater()
    {
        if (m_ok)
            inflateEnd(&m_zs);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates one zlib stream and appends its output to `out` in blocks of 4096 bytes. On
    // failure `out` is as it was; on success `budget` is reduced by the bytes appended.
    bool append(const char* data, qsizetype count, QByteArray& out, qint64& budget)
    {
        if (!m_ok || inflateReset(&m_zs) != Z_OK)
            return false;
        constexpr qsizetype kBlock = 4096;
        const qsizetype base = out.size();
        // zlib counts in 32-bit units; larger inputs are fed in pieces.
        qsizetype remainingIn = count;
        const auto* next = reinterpret_cast<const Bytef*>(data);
        m_zs.avail_in = 0;
        qsizetype produced = 0;
        const auto failed = [&]() {
            out.resize(base);
            return false;
        };
        while (true) {
            if (m_zs.avail_in == 0 && remainingIn > 0) {
                const uInt piece = uInt(std::min<qsizetype>(remainingIn, qsizetype(1) << 30));
                m_zs.next_in = const_cast<Bytef*>(next);
                m_zs.avail_in = piece;
                next += piece;
                remainingIn -= piece;
            }
            // One output block at a time, straight into the result (grown geometrically).
            const qsizetype end = base + produced;
            if (out.capacity() < end + kBlock)
                out.reserve(std::max(end + kBlock, out.capacity() * 2));
            out.resize(end + kBlock);
            m_zs.next_out = reinterpret_cast<Bytef*>(out.data() + end);
            m_zs.avail_out = uInt(kBlock);
            const int rc = inflate(&m_zs, Z_NO_FLUSH);
            produced += kBlock - qsizetype(m_zs.avail_out);
            out.resize(base + produced);
            if (produced > budget)
                return failed();
            if (rc == Z_STREAM_END)
                break;
            const bool inputDone = m_zs.avail_in == 0 && remainingIn == 0;
            if (rc == Z_OK || rc == Z_BUF_ERROR) {
                // The input ran out before the end marker: what was decoded so far is the result.
                if (inputDone && (m_zs.avail_out != 0 || rc == Z_BUF_ERROR))
                    break;
                if (rc == Z_BUF_ERROR && m_zs.avail_in != 0)
                    return failed(); // no progress possible: cannot happen with room for output
                continue;
            }
            return failed(); // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR
        }
        budget -= produced;
        return true;
    }

private:
    z_stream m_zs;
    bool m_ok = false;
};

// Whether the stream holds "beginbfchar" or "beginbfrange" anywhere: one scan for both.
bool holdsCMapBlock(const QByteArray& stream)
{
    const std::string_view bytes(stream.constData(), size_t(stream.size()));
    for (size_t at = bytes.find("beginbf"); at != std::string_view::npos; at = bytes.find("beginbf", at + 1)) {
        const std::string_view rest = bytes.substr(at + 7);
        if (rest.substr(0, 4) == "char" || rest.substr(0, 5) == "range")
            return true;
    }
    return false;
}

} // namespace

PdfFileBytes ReadPdfFileBytes(const QString& path)
{
    PdfFileBytes result;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir()) {
        result.status = PdfFileBytes::Status::Missing;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.status = PdfFileBytes::Status::Unreadable;
        result.error = QStringLiteral("ファイル \"%1\" を開けません。%2")
                           .arg(QDir::toNativeSeparators(path), file.errorString());
        return result;
    }
    // In one read of the known size: the buffer is exactly the file, not a doubled guess.
    const qint64 size = file.size();
    if (size > 0 && !file.isSequential()) {
        result.bytes.resize(qsizetype(size));
        const qint64 got = file.read(result.bytes.data(), size);
        result.bytes.resize(qsizetype(std::max<qint64>(got, 0)));
        if (got == size) {
            const QByteArray rest = file.readAll(); // a file that grew meanwhile
            if (!rest.isEmpty())
                result.bytes += rest;
        }
    } else {
        result.bytes = file.readAll();
    }
    if (file.error() != QFileDevice::NoError) {
        result.status = PdfFileBytes::Status::Unreadable;
        result.error = QStringLiteral("ファイル \"%1\" を読み込めません。%2")
                           .arg(QDir::toNativeSeparators(path), file.errorString());
        result.bytes.clear();
        return result;
    }
    result.status = PdfFileBytes::Status::Ok;
    return result;
}

qsizetype FindBytes(const QByteArray& haystack, const QByteArray& needle, qsizetype start)
{
    if (start < 0)
        start = 0;
    if (start > haystack.size() - needle.size())
        return -1;
    // A plain forward scan (the library's search steps through the first byte with memchr).
    const std::string_view hay(haystack.constData(), size_t(haystack.size()));
    const size_t at = hay.find(std::string_view(needle.constData(), size_t(needle.size())), size_t(start));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

bool InflateStream(const QByteArray& fileBytes, qsizetype offset, qsizetype count, QByteArray& out,
                   qint64& budget)
{
    out.clear();
    if (offset < 0 || count < 0 || offset > fileBytes.size())
        return false;
    count = std::min(count, fileBytes.size() - offset);
    Inflater inflater;
    return inflater.append(fileBytes.constData() + offset, count, out, budget);
}

void ParseToUnicodeCMap(const QByteArray& streamBytes, PdfCharMap& characterMap)
{
    const std::vector<std::string_view> lines = splitLines(streamBytes);
    constexpr auto npos = std::string_view::npos;

    const auto readChar = [&characterMap](std::string_view entry) {
        entry = trimLine(entry);
        if (entry.size() <= 4 || entry[0] != '<')
            return;
        const size_t g1 = entry.find('>', 1);
        if (g1 == npos || g1 < 2)
            return;
        const size_t l2 = entry.find('<', g1 + 1);
        if (l2 == npos)
            return;
        const size_t g2 = entry.find('>', l2 + 1);
        if (g2 == npos)
            return;
        const std::string_view source = entry.substr(1, g1 - 1);
        const std::string_view destination = entry.substr(l2 + 1, g2 - l2 - 1);
        const quint16 code = quint16(quint32(readCMapHex(source)) & 0xFFFF);
        if (code == 0 && source != "0000")
            return;
        characterMap.set(code, char16_t(quint32(readCMapHex(destination)) & 0xFFFF));
    };

    const auto readRange = [&characterMap](std::string_view entry) {
        entry = trimLine(entry);
        if (entry.size() <= 4 || entry[0] != '<')
            return;
        const size_t g1 = entry.find('>', 1);
        if (g1 == npos || g1 < 2)
            return;
        const size_t l2 = entry.find('<', g1 + 1);
        if (l2 == npos)
            return;
        const size_t g2 = entry.find('>', l2 + 1);
        if (g2 == npos)
            return;
        // An array destination "[<...> <...>]" is read as its first element.
        const size_t l3 = entry.find('<', g2 + 1);
        if (l3 == npos)
            return;
        const size_t g3 = entry.find('>', l3 + 1);
        if (g3 == npos)
            return;
        const quint32 low = quint32(readCMapHex(entry.substr(1, g1 - 1))) & 0xFFFF;
        const quint32 high = quint32(readCMapHex(entry.substr(l2 + 1, g2 - l2 - 1))) & 0xFFFF;
        const quint32 start = quint32(readCMapHex(entry.substr(l3 + 1, g3 - l3 - 1)));
        if (low > high)
            return;
        for (quint32 code = low; code <= high; ++code)
            characterMap.set(quint16(code), char16_t((start + (code - low)) & 0xFFFF));
    };

    size_t i = 0;
    while (i < lines.size()) {
        const std::string_view l = trimLine(lines[i]);
        if (l.find("beginbfchar") != npos) {
            while (i + 1 < lines.size() && lines[i + 1].find("endbfchar") == npos) {
                ++i;
                readChar(lines[i]);
            }
            ++i; // the closing line (or past the end)
        } else if (l.find("beginbfrange") != npos) {
            while (i + 1 < lines.size() && lines[i + 1].find("endbfrange") == npos) {
                ++i;
                readRange(lines[i]);
            }
            ++i;
        }
        ++i;
    }
}

QString DecodeCodes(const QByteArray& bytes, const PdfCharMap& characterMap)
{
    PieceText text;
    text.beginPiece();
    for (const char c : bytes)
        text.push(c);
    text.endPiece();
    return text.decode(characterMap);
}

QString ExtractStreamText(const QByteArray& streamBytes, const PdfCharMap& characterMap)
{
    if (characterMap.isEmpty())
        return QString();
    PieceText text;
    extractStreamInto(streamBytes.constData(), streamBytes.size(), text);
    return text.decode(characterMap);
}

QString ExtractPdfTextFromBytes(const QByteArray& fileBytes, qint64 inflateBudget)
{
    if (fileBytes.isEmpty())
        return QString();
    static const QByteArray kStream("stream");
    static const QByteArray kEndStream("endstream");

    // One pass over the streams in file order. Each stream is inflated into a reused buffer;
    // a ToUnicode CMap adds to the map, and the strings every stream shows are kept as raw
    // code bytes. Only when the map is complete are they decoded, so the result is the same as
    // building the map from all streams first, without holding every inflated stream at once.
    PdfCharMap map;
    // The shown strings of a text document come to about the size of the compressed file.
    // Reserving twice that spares regrowing (a copy into fresh memory); pages never written
    // cost nothing.
    PieceText pieces;
    pieces.reserveBytes(std::min<qsizetype>({fileBytes.size() * 2, qsizetype(inflateBudget), qsizetype(64) << 20})
                        + 4096);
    QByteArray stream;
    Inflater inflater;
    qint64 budget = inflateBudget;
    qsizetype search = 0;
    const qsizetype length = fileBytes.size();
    while (search < length) {
        const qsizetype s = FindBytes(fileBytes, kStream, search);
        if (s < 0)
            break;
        qsizetype data = s + 6;
        if (data < length && fileBytes[data] == '\r')
            ++data;
        if (data < length && fileBytes[data] == '\n')
            ++data;
        const qsizetype e = FindBytes(fileBytes, kEndStream, data);
        if (e < 0)
            break;
        stream.resize(0); // keeps the buffer
        if (inflater.append(fileBytes.constData() + data, e - data, stream, budget) && !stream.isEmpty()) {
            if (holdsCMapBlock(stream))
                ParseToUnicodeCMap(stream, map);
            extractStreamInto(stream.constData(), stream.size(), pieces);
        }
        search = e + 9;
    }
    if (map.isEmpty())
        return QString();

    return pieces.decode(map);
}

QString ImplementationMonthFromText(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // \d is ASCII-only unless Unicode properties are asked for.
    static const QRegularExpression datePattern(QStringLiteral("(20\\d{2})[/\\-\\.](\\d{2})[/\\-\\.](\\d{2})"));
    const qsizetype p = text.indexOf(QStringLiteral("実施"));
    QString latest;
    QRegularExpressionMatchIterator it = datePattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString month = m.captured(1) + QLatin1Char('-') + m.captured(2);
        if (p >= 0 && m.capturedStart() > p)
            return month;
        if (month > latest)
            latest = month;
    }
    return latest;
}

void ConsultationHistoryFromText(const QString& text, QStringList& list)
{
    static const QString kHistory = QStringLiteral("受診歴");
    const qsizetype first = text.indexOf(kHistory);
    if (first < 0)
        return;
    const qsizetype second = text.indexOf(kHistory, first + 1);
    if (second < 0)
        return;

    const QChar kYear(u'年');
    const QChar kMonth(u'月');
    const QChar kComma(u'、');
    const QChar kRekiChar(u'歴');
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const qsizetype n = text.size();

    QString name;
    int idle = 0;
    qsizetype i = second + kHistory.size();
    const auto idleStep = [&]() {
        ++idle;
        return !list.isEmpty() && idle > 50;
    };

    while (i < n) {
        const QStringView rest = QStringView(text).mid(i);
        if (rest.startsWith(u"診療") || rest.startsWith(u"年月日") || rest.startsWith(u"*1"))
            break;
        const QChar c = text[i];
        if (isDigit(c)) {
            qsizetype j = i;
            while (j < n && isDigit(text[j]))
                ++j;
            if (j < n && text[j] == kYear) {
                qsizetype k = j + 1;
                while (k < n && isDigit(text[k]))
                    ++k;
                if (k < n && text[k] == kMonth) {
                    const QString yearDigits = text.mid(i, j - i);
                    QString year;
                    if (yearDigits.size() == 2)
                        year = QStringLiteral("20") + yearDigits;
                    else if (yearDigits.size() == 4)
                        year = yearDigits;
                    // The month's integer value; 0 when there are no digits or too many.
                    qint64 month = 0;
                    for (qsizetype d = j + 1; d < k; ++d) {
                        month = month * 10 + (text[d].unicode() - '0');
                        if (month > 2147483647) {
                            month = 0;
                            break;
                        }
                    }
                    if (!name.isEmpty() && !year.isEmpty() && month > 0) {
                        const QString entry = name + QLatin1Char('=') + year + QLatin1Char('-')
                                              + QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
                        if (!list.contains(entry))
                            list.append(entry);
                    }
                    idle = 0;
                    i = k + 1;
                    continue;
                }
                i = k;
            } else {
                i = j;
            }
            if (idleStep())
                break;
            continue;
        }
        if (c == QChar(u'診') && i + 1 < n && (text[i + 1] == QLatin1Char(' ') || text[i + 1] == QChar(u'療'))
            && !list.isEmpty())
            break;
        if (c.unicode() > 0x2000 && c != kYear && c != kMonth && c != kComma && i > 0
            && (text[i - 1] == kMonth || text[i - 1] == kRekiChar)) {
            // An institution name runs up to the first digit run directly followed by "年".
            qsizetype p = i;
            qsizetype found = -1;
            while (p < n) {
                if (isDigit(text[p])) {
                    qsizetype q = p;
                    while (q < n && isDigit(text[q]))
                        ++q;
                    if (q < n && text[q] == kYear) {
                        found = p;
                        break;
                    }
                    p = q;
                } else {
                    ++p;
                }
            }
            if (found < 0) {
                name.clear();
                break;
            }
            name = text.mid(i, found - i);
            i = found;
            continue;
        }
        ++i;
        if (idleStep())
            break;
    }
}

PdfTextResult ExtractPdfText(const QString& path)
{
    PdfTextResult result;
    const PdfFileBytes file = ReadPdfFileBytes(path);
    if (file.status == PdfFileBytes::Status::Unreadable) {
        result.error = file.error;
        return result;
    }
    result.text = ExtractPdfTextFromBytes(file.bytes);
    return result;
}

PdfTextResult ExtractImplementationMonth(const QString& path)
{
    PdfTextResult result = ExtractPdfText(path);
    result.text = result.ok() ? ImplementationMonthFromText(result.text) : QString();
    return result;
}

QString ExtractConsultationHistory(const QString& path, QStringList& list)
{
    const PdfTextResult text = ExtractPdfText(path);
    if (!text.ok())
        return text.error;
    ConsultationHistoryFromText(text.text, list);
    return QString();
}
