// SPDX-License-Identifier: MIT
// The narrow PDF text reader: streams, inflate, ToUnicode CMaps and the strings of Tj and TJ.
#include "pdf/PdfTextReader.h"

#include "core/LineSplitter.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>

#include <zlib.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TOLVANE_PDF_SSE2 1
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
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
    signed char hex[256];  // value of a hexadecimal digit, -1 otherwise
    bool stringStart[256]; // "<" or "("
    constexpr ByteTables()
        : hex{}
        , stringStart{}
    {
        for (int c = 0; c < 256; ++c) {
            hex[c] = c >= '0' && c <= '9' ? static_cast<signed char>(c - '0')
                : c >= 'a' && c <= 'f'    ? static_cast<signed char>(c - 'a' + 10)
                : c >= 'A' && c <= 'F'    ? static_cast<signed char>(c - 'A' + 10)
                                          : static_cast<signed char>(-1);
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

// The "<hex>" tokens of one bfchar or bfrange entry, in order: the digits between each "<"
// and the next ">", each token searched after the previous one. The trimmed entry must begin
// with "<", be longer than four characters and have a first token that is not empty; false
// when it is not such an entry or holds fewer tokens than asked for.
template <size_t N>
bool readHexTokens(std::string_view entry, std::array<std::string_view, N>& tokens)
{
    entry = trimLine(entry);
    if (entry.size() <= 4 || entry[0] != '<')
        return false;
    size_t from = 0;
    for (std::string_view& token : tokens) {
        const size_t open = entry.find('<', from);
        if (open == std::string_view::npos)
            return false;
        const size_t close = entry.find('>', open + 1);
        if (close == std::string_view::npos)
            return false;
        token = entry.substr(open + 1, close - open - 1);
        from = close + 1;
    }
    return !tokens[0].empty();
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
    // The write position points into the text's own storage: a copy would write into this one's.
    PieceText() = default;
    Q_DISABLE_COPY_MOVE(PieceText)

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

    // Room for `bytes` more bytes of the current piece, to be written and then taken with
    // commit(); a piece's bytes are written once, without a check per byte.
    char* room(qsizetype bytes)
    {
        if (m_capacity - m_used < bytes)
            growTo(m_used + bytes);
        return m_data + m_used;
    }
    void commit(const char* end) { m_used = end - m_data; }
    // Takes back the piece begun last, with its bytes.
    void dropPiece() { m_used = m_start; }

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
        AdviseHugePages(m_data, m_capacity);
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
    static bool testBit(const std::vector<quint64>& bits, size_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }

    bool m_built = false;
    size_t m_base = 0;
    std::vector<quint64> m_noClose;
};

// One pass (Tj or TJ) over one line. Strings that begin before `limit` are read.
class LineReader final {
public:
    LineReader(std::string_view line, PieceText& sink)
        : m_line(line)
        , m_sink(sink)
    { }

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
                const size_t close = readLiteral(i);
                if (close == std::string_view::npos) {
                    ++i;
                    continue;
                }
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
        char* out = m_sink.room(qsizetype(end - begin) / 2);
        for (size_t p = begin; p + 1 < end; p += 2) {
            const int hi = hexDigit(static_cast<unsigned char>(m_line[p]));
            const int lo = hexDigit(static_cast<unsigned char>(m_line[p + 1]));
            *out++ = (hi < 0 || lo < 0) ? '\0' : char((hi << 4) | lo);
        }
        m_sink.commit(out);
        m_sink.endPiece();
    }

    // The literal string that opens at `open`: finds the ")" that brings the nesting depth to
    // 0 and unescapes the characters between into one piece, in one pass. Returns that ")", or
    // npos (and no piece) when the line ends first.
    //
    // Nesting and unescaping pair a backslash with the character after it alike, and the digits
    // an octal escape takes after that are neither parentheses nor backslashes; so the string
    // closes where a search for the closing parenthesis alone would find it, and a backslash is
    // never its last character.
    size_t readLiteral(size_t open)
    {
        if (m_open.built() && open > m_failedFrom && m_open.neverCloses(open))
            return std::string_view::npos;
        const size_t size = m_line.size();
        m_sink.beginPiece();
        // An escape never gives more bytes than it takes characters.
        char* out = m_sink.room(qsizetype(size - open - 1));
        qsizetype depth = 1;
        size_t x = open + 1;
        while (x < size) {
            const char c = m_line[x];
            if (c == '\\') {
                if (x + 1 >= size)
                    break;
                const char d = m_line[x + 1];
                x += 2;
                switch (d) {
                case 'n':
                    *out++ = '\x0A';
                    break;
                case 'r':
                    *out++ = '\x0D';
                    break;
                case 't':
                    *out++ = '\x09';
                    break;
                case 'b':
                    *out++ = '\x08';
                    break;
                case 'f':
                    *out++ = '\x0C';
                    break;
                default:
                    if (d >= '0' && d <= '7') {
                        unsigned value = unsigned(d - '0');
                        for (int k = 0; k < 2 && x < size && m_line[x] >= '0' && m_line[x] <= '7'; ++k, ++x)
                            value = value * 8 + unsigned(m_line[x] - '0');
                        *out++ = char(value & 0xFF);
                    } else {
                        // "\(", "\)", "\\" and any other character: the character itself.
                        *out++ = d;
                    }
                    break;
                }
                continue;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                m_sink.commit(out);
                m_sink.endPiece();
                return x;
            }
            *out++ = c;
            ++x;
        }
        m_sink.dropPiece();
        // Ran off the end: from here on, look up instead of scanning again.
        if (!m_open.built()) {
            m_open.build(m_line, open);
            m_failedFrom = open;
        }
        return std::string_view::npos;
    }

    std::string_view m_line;
    PieceText& m_sink;
    OpenParenTable m_open;
    size_t m_failedFrom = 0;
};

// The first "T" at or after `from` that `second` follows, both before `end`; else -1.
qsizetype findOperator(const char* data, qsizetype from, qsizetype end, char second)
{
    while (from + 1 < end) {
        const void* hit = std::memchr(data + from, 'T', size_t(end - 1 - from));
        if (hit == nullptr)
            return -1;
        const qsizetype at = static_cast<const char*>(hit) - data;
        if (data[at + 1] == second)
            return at;
        from = at + 1;
    }
    return -1;
}

// The search for the operators goes sixteen bytes at a time where SSE2 is there (every x86-64
// processor), and so do the line searches of core/LineSplitter.h: most of what the reader
// inflates, images, fonts and the drawing of a page, holds no text, and is passed over at that
// speed.

// The first "T" at or after `from` that "j" or "J" follows, both before `end`; else -1.
qsizetype nextShowOperator(const char* data, qsizetype from, qsizetype end)
{
    qsizetype i = from;
#ifdef TOLVANE_PDF_SSE2
    const __m128i t = _mm_set1_epi8('T');
    const __m128i j = _mm_set1_epi8('j');
    const __m128i bigJ = _mm_set1_epi8('J');
    for (; i + 17 <= end; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        const __m128i pairs = _mm_and_si128(_mm_cmpeq_epi8(first, t),
                                            _mm_or_si128(_mm_cmpeq_epi8(second, j), _mm_cmpeq_epi8(second, bigJ)));
        const unsigned mask = unsigned(_mm_movemask_epi8(pairs));
        if (mask != 0)
            return i + std::countr_zero(mask);
    }
#endif
    for (; i + 1 < end; ++i) {
        if (data[i] == 'T' && (data[i + 1] == 'j' || data[i + 1] == 'J'))
            return i;
    }
    return -1;
}

void extractStreamInto(const char* data, qsizetype n, PieceText& sink)
{
    // Only a line that holds "Tj" or "TJ" shows text, so the search goes from operator to
    // operator and finds the line around each one; the lines between are never split.
    // `floor` is where the line after the last one read begins.
    qsizetype floor = 0;
    while (floor < n) {
        const qsizetype at = nextShowOperator(data, floor, n);
        if (at < 0)
            break;
        const qsizetype begin = findLineStart(data, floor, at);
        const qsizetype end = findLineBreak(data, at + 2, n);
        const std::string_view line(data + begin, size_t(end - begin));

        // The first "Tj" and the first "TJ" of the line; the operator found is the first of both.
        const bool foundTj = data[at + 1] == 'j';
        const qsizetype tj = foundTj ? at : findOperator(data, at + 1, end, 'j');
        const qsizetype tJ = foundTj ? findOperator(data, at + 1, end, 'J') : at;
        const size_t t = tj < 0 ? std::string_view::npos : size_t(tj - begin);
        const size_t u = tJ < 0 ? std::string_view::npos : size_t(tJ - begin);

        // Tj: only strings that begin before the first "Tj" of the line.
        if (t != std::string_view::npos && t >= 2)
            LineReader(line, sink).run(t, line.size());

        // TJ: the first "TJ" counts only at the end of the line or before a space. Literal
        // strings in its array are read with the same rules as before Tj: producers escape
        // code bytes such as 0x0A, 0x28, 0x29 and 0x5C there, and read raw those escapes
        // would put every following two-byte code out of step.
        if (u != std::string_view::npos && u >= 2 && (u + 2 == line.size() || line[u + 2] == ' '))
            LineReader(line, sink).run(u, u);

        if (end >= n)
            break;
        readLineBreak(data, end, n, floor);
    }
}

// Where an inflated stream is written: a QByteArray (the public InflateStream) or the reader's
// own scratch block. Both hand out room at the end and take the final size.
class QByteArrayOutput final {
public:
    explicit QByteArrayOutput(QByteArray& bytes)
        : m_bytes(bytes)
    { }
    qsizetype size() const { return m_bytes.size(); }
    qsizetype capacity() const { return m_bytes.capacity(); }
    // Room for at least `bytes` in all; the contents are kept.
    bool reserve(qsizetype bytes)
    {
        m_bytes.reserve(bytes);
        return true;
    }
    // The bytes up to `end`, to be written from `from` on.
    char* open(qsizetype from, qsizetype end)
    {
        m_bytes.resize(end);
        return m_bytes.data() + from;
    }
    void setSize(qsizetype size) { m_bytes.resize(size); }

private:
    QByteArray& m_bytes;
};

class ScratchOutput final {
public:
    ScratchOutput(PdfScratch& scratch, qsizetype& size)
        : m_scratch(scratch)
        , m_size(size)
    { }
    qsizetype size() const { return m_size; }
    qsizetype capacity() const { return m_scratch.capacity(); }
    bool reserve(qsizetype bytes) { return m_scratch.reserve(bytes, m_size); }
    char* open(qsizetype from, qsizetype) { return m_scratch.data() + from; }
    void setSize(qsizetype size) { m_size = size; }

private:
    PdfScratch& m_scratch;
    qsizetype& m_size;
};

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
    Q_DISABLE_COPY_MOVE(Inflater)

    // Inflates one zlib stream and appends its output to `out`. On failure `out` is as it was;
    // on success `budget` is reduced by the bytes appended.
    //
    // The output goes straight into all the room `out` has (grown geometrically), and zlib is
    // told that this is the whole stream (Z_FINISH): a stream that fits is decoded in one call,
    // without copying its output into the decoder's sliding window. The room offered never goes
    // more than one byte beyond the budget, so a stream larger than the budget fails as soon as
    // it passes it; the result is the same as taking the output in blocks of any size.
    template <typename Output>
    bool append(const char* data, qsizetype count, Output& out, qint64& budget)
    {
        if (!m_ok || inflateReset(&m_zs) != Z_OK)
            return false;
        constexpr qsizetype kMinRoom = 4096;
        constexpr qsizetype kFirstRoom = 64 * 1024;
        const qsizetype base = out.size();
        // zlib counts in 32-bit units; larger inputs are fed in pieces.
        qsizetype remainingIn = count;
        const auto* next = reinterpret_cast<const Bytef*>(data);
        m_zs.avail_in = 0;
        qsizetype produced = 0;
        const auto failed = [&]() {
            out.setSize(base);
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
            const qsizetype end = base + produced;
            if (out.capacity() - end < kMinRoom) {
                const qsizetype wanted = std::max(end + kFirstRoom, out.capacity() * 2);
                if (!out.reserve(wanted))
                    return failed();
            }
            const qint64 allowed = std::max<qint64>(budget - qint64(produced) + 1, 1);
            const qsizetype room =
                qsizetype(std::min<qint64>({qint64(out.capacity() - end), allowed, qint64(1) << 30}));
            m_zs.next_out = reinterpret_cast<Bytef*>(out.open(end, end + room));
            m_zs.avail_out = uInt(room);
            const int rc = inflate(&m_zs, Z_FINISH);
            produced += room - qsizetype(m_zs.avail_out);
            out.setSize(base + produced);
            if (produced > budget)
                return failed();
            if (rc == Z_STREAM_END)
                break;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return failed(); // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR
            if (m_zs.avail_out == 0)
                continue; // more room
            if (m_zs.avail_in != 0)
                return failed(); // no progress possible: cannot happen with room for output
            if (remainingIn == 0)
                break; // the input ran out before the end marker: what was decoded so far is the result
        }
        budget -= produced;
        return true;
    }

private:
    z_stream m_zs;
    bool m_ok = false;
};

// Whether the stream holds "beginbfchar" or "beginbfrange" anywhere: one scan for both.
bool holdsCMapBlock(std::string_view bytes)
{
    for (size_t at = bytes.find("beginbf"); at != std::string_view::npos; at = bytes.find("beginbf", at + 1)) {
        const std::string_view rest = bytes.substr(at + 7);
        if (rest.substr(0, 4) == "char" || rest.substr(0, 5) == "range")
            return true;
    }
    return false;
}

} // namespace

Result<PdfFileBytes> ReadPdfFileBytes(const QString& path)
{
    PdfFileBytes result;
    const auto failed = [&path](const QString& verb, const QString& reason, int code = 0) {
        return Error{ErrorKind::File, code,
                     QStringLiteral("ファイル \"%1\" を%2。%3").arg(QDir::toNativeSeparators(path), verb, reason)};
    };
    const QString cannotOpen = QStringLiteral("開けません");
    const QString cannotRead = QStringLiteral("読み込めません");
    RegularFileReader file;
    switch (file.open(path, kPdfFileLimit)) {
    case RegularFileReader::State::Missing:
    case RegularFileReader::State::Folder:
        return result;
    case RegularFileReader::State::NotRegular:
        // A FIFO would hold the opening until someone writes to it; a device such as
        // /dev/zero never ends.
        return failed(cannotOpen, QStringLiteral("通常のファイルではありません"));
    case RegularFileReader::State::TooLarge:
        return failed(cannotRead, fileErrorReason(EFBIG));
    case RegularFileReader::State::Failed:
        return failed(cannotOpen, fileErrorReason(file.error()), file.error());
    case RegularFileReader::State::Open:
        break;
    }
    // In one read of the known size: the buffer is exactly the file, not a doubled guess. A
    // file that grows meanwhile is read on up to the limit.
    qint64 room = file.size();
    if (room > 0 && !result.storage.reserve(qsizetype(room), 0))
        return failed(cannotRead, QStringLiteral("メモリが足りません。"));
    while (true) {
        if (result.size == room) {
            if (room >= kPdfFileLimit) {
                char probe = 0;
                const qint64 more = file.read(&probe, 1);
                if (more == 0)
                    break;
                if (more > 0)
                    return failed(cannotRead, fileErrorReason(EFBIG));
                return failed(cannotRead, fileErrorReason(file.error()), file.error());
            }
            room = std::min<qint64>(kPdfFileLimit, std::max<qint64>(room * 2, 65536));
            if (!result.storage.reserve(qsizetype(room), result.size))
                return failed(cannotRead, QStringLiteral("メモリが足りません。"));
        }
        const qint64 got = file.read(result.storage.data() + result.size, room - result.size);
        if (got < 0)
            return failed(cannotRead, fileErrorReason(file.error()), file.error());
        if (got == 0)
            break;
        result.size += qsizetype(got);
    }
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

Result<QByteArray> InflateStream(const QByteArray& fileBytes, qsizetype offset, qsizetype count, qint64& budget)
{
    if (offset < 0 || count < 0 || offset > fileBytes.size())
        return Error{ErrorKind::File, 0, QStringLiteral("圧縮データの位置がファイルの外です。")};
    count = std::min(count, fileBytes.size() - offset);
    QByteArray out;
    Inflater inflater;
    QByteArrayOutput output(out);
    if (!inflater.append(fileBytes.constData() + offset, count, output, budget))
        return Error{ErrorKind::File, 0, QStringLiteral("圧縮データを展開できません。")};
    return out;
}

void ParseToUnicodeCMap(const QByteArray& streamBytes, PdfCharMap& characterMap)
{
    std::vector<std::string_view> lines;
    forEachLine(streamBytes.constData(), streamBytes.size(),
                [&lines](const char* line, qsizetype length) { lines.emplace_back(line, size_t(length)); });

    // "<source> <destination>"
    const auto readChar = [&characterMap](std::string_view entry) {
        std::array<std::string_view, 2> tokens;
        if (!readHexTokens(entry, tokens))
            return;
        const auto [source, destination] = tokens;
        const quint16 code = quint16(quint32(readCMapHex(source)) & 0xFFFF);
        if (code == 0 && source != "0000")
            return;
        characterMap.set(code, char16_t(quint32(readCMapHex(destination)) & 0xFFFF));
    };

    // "<low> <high> <start>"; an array destination "[<...> <...>]" is read as its first element.
    const auto readRange = [&characterMap](std::string_view entry) {
        std::array<std::string_view, 3> tokens;
        if (!readHexTokens(entry, tokens))
            return;
        const quint32 low = quint32(readCMapHex(tokens[0])) & 0xFFFF;
        const quint32 high = quint32(readCMapHex(tokens[1])) & 0xFFFF;
        const quint32 start = quint32(readCMapHex(tokens[2]));
        if (low > high)
            return;
        for (quint32 code = low; code <= high; ++code)
            characterMap.set(quint16(code), char16_t((start + (code - low)) & 0xFFFF));
    };

    // Every line after the opening line up to the closing one is an entry.
    size_t i = 0;
    const auto readBlock = [&lines, &i](std::string_view closing, const auto& readEntry) {
        while (i + 1 < lines.size() && lines[i + 1].find(closing) == std::string_view::npos)
            readEntry(lines[++i]);
        ++i; // the closing line (or past the end)
    };
    for (; i < lines.size(); ++i) {
        const std::string_view l = trimLine(lines[i]);
        if (l.find("beginbfchar") != std::string_view::npos)
            readBlock("endbfchar", readChar);
        else if (l.find("beginbfrange") != std::string_view::npos)
            readBlock("endbfrange", readRange);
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
    PdfScratch stream;
    qsizetype streamSize = 0;
    ScratchOutput output(stream, streamSize);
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
        streamSize = 0; // keeps the buffer
        if (inflater.append(fileBytes.constData() + data, e - data, output, budget) && streamSize > 0) {
            if (holdsCMapBlock(std::string_view(stream.data(), size_t(streamSize))))
                ParseToUnicodeCMap(QByteArray::fromRawData(stream.data(), streamSize), map);
            extractStreamInto(stream.data(), streamSize, pieces);
        }
        search = e + 9;
    }
    if (map.isEmpty())
        return QString();

    return pieces.decode(map);
}

Result<QString> ExtractPdfText(const QString& path)
{
    const Result<PdfFileBytes> file = ReadPdfFileBytes(path);
    if (!file)
        return file.error();
    return ExtractPdfTextFromBytes(file->view());
}
