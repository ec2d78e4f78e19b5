// SPDX-License-Identifier: MIT
// Tests of the narrow PDF text reader.
#include "pdf/PdfTextReader.h"

#include "PdfTestFiles.h"

#include <QChar>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// The value is a single UTF-16 unit, so a code can't stand for a ligature's letters or a whole
// surrogate pair.
struct MapEntry {
    quint16 code;
    char16_t value;
};

void fill(PdfCharMap& map, std::initializer_list<MapEntry> entries)
{
    for (const MapEntry& e : entries)
        map.set(e.code, e.value);
}

} // namespace

using namespace Qt::StringLiterals;

// ---- FindBytes ------------------------------------------------------------------------------

TEST(FindBytes, ScansForwardFromStartAndStopsWhereTheNeedleNoLongerFits)
{
    // The haystack has 19 bytes: "stream" begins at 2, "endstream" at 10 and the "stream" inside
    // it at 13. As 13 + 6 = 19, position 13 is the last where "stream" fits, and a search from 14
    // has to give up without reading past the end.
    const QByteArray hay("xxstreamyyendstream");
    struct Row {
        const char* needle;
        qsizetype start;
        qsizetype expected;
    };
    const Row rows[] = {
        {"stream", 0, 2},      {"stream", 3, 13},     // inside "endstream"
        {"endstream", 0, 10},  {"endstream", 10, 10}, // the needle may begin at start itself
        {"endstream", 11, -1}, {"stream", 13, 13},    // the needle ends at the last byte
        {"stream", 14, -1},                           // start beyond length - needle length
        {"stream", 100, -1},   {"nothere", 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.needle) + " from " + std::to_string(r.start));
        EXPECT_EQ(FindBytes(hay, QByteArray(r.needle), r.start), r.expected);
    }
}

// ---- InflateStream --------------------------------------------------------------------------

TEST(InflateStream, EndsAtTheDeflateEndMarkerAndIgnoresWhatFollows)
{
    QByteArray plain;
    // Modulo 26 each step moves on by 15 letters (a, p, e and so on), so neighbouring blocks
    // differ and a block lost or repeated would show up in the comparison.
    for (int i = 0; i < 30000; ++i)
        plain += char('a' + (i * 7919) % 26); // more than several 4096-byte blocks
    // The data starts at offset 4, after "junk", and the count reaches to the end of the file. The
    // decoder has to find the end of the data by itself, because the length passed in includes
    // "endstream".
    const QByteArray file = "junk" + zlibCompress(plain) + "\r\nendstream";
    qint64 budget = kPdfInflateBudget;
    const Result<QByteArray> out = InflateStream(file, 4, file.size() - 4, budget);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, plain);
    // The budget is charged with the bytes that came out, here 30000, not with the compressed
    // size.
    EXPECT_EQ(budget, kPdfInflateBudget - plain.size());
}

TEST(InflateStream, InputEndingBeforeTheEndMarkerGivesThePartialOutput)
{
    QByteArray plain;
    // Random bytes hardly compress, so half of the packed data holds a good part of the output but
    // surely not all of it.
    for (int i = 0; i < 200000; ++i)
        plain += char(QRandomGenerator::global()->bounded(256));
    const QByteArray packed = zlibCompress(plain);
    qint64 budget = kPdfInflateBudget;
    const Result<QByteArray> out = InflateStream(packed, 0, packed.size() / 2, budget);
    ASSERT_TRUE(out.ok());
    EXPECT_GT(out->size(), 0);
    EXPECT_LT(out->size(), plain.size());
    // What came out before the cut must be a true beginning of the original. A stream cut short is
    // thus a success with less text, unlike the decoder errors in the next test.
    EXPECT_TRUE(plain.startsWith(*out));
}

TEST(InflateStream, DecoderErrorsFail)
{
    const QByteArray good = zlibCompress("Hello, PDF world. Hello, PDF world.");
    // The last byte belongs to the checksum that closes a zlib stream. XOR with a value other than
    // zero is sure to change it, and the data itself stays intact, so the error appears only after
    // the whole output was produced.
    QByteArray badChecksum = good;
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 0x55);
    QByteArray corrupt = good;
    // Bytes 5 and 6 lie behind the two-byte zlib header, so decoding starts normally and fails
    // inside the data.
    corrupt[5] = char(0xFF);
    corrupt[6] = char(0xFF);
    const std::pair<const char*, QByteArray> rows[] = {
        {"not compressed", QByteArray("BT /F1 12 Tf (abc) Tj ET")},
        {"checksum mismatch", badChecksum},
        {"corrupt data", corrupt},
        {"raw deflate without zlib header", good.mid(2)},
    };
    for (const auto& [what, bytes] : rows) {
        SCOPED_TRACE(what);
        qint64 budget = 1000;
        const Result<QByteArray> out = InflateStream(bytes, 0, bytes.size(), budget);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, ErrorKind::File);
        // A failed stream costs nothing, even where output had already been produced, as with the
        // checksum.
        EXPECT_EQ(budget, 1000);
    }
}

TEST(InflateStream, OutputBeyondTheBudgetFailsAndCostsNothing)
{
    // Within the first output room, and over several rooms grown one after the other.
    for (const qsizetype size : {qsizetype(10000), qsizetype(300000)}) {
        SCOPED_TRACE(size);
        const QByteArray plain(size, 'z');
        const QByteArray packed = zlibCompress(plain);
        // One byte too few fails and leaves the budget as it was. Exactly the size succeeds and
        // leaves 0, so the limit itself is still allowed.
        qint64 budget = size - 1;
        EXPECT_FALSE(InflateStream(packed, 0, packed.size(), budget).ok());
        EXPECT_EQ(budget, size - 1);
        budget = size;
        const Result<QByteArray> out = InflateStream(packed, 0, packed.size(), budget);
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(*out, plain);
        EXPECT_EQ(budget, 0);
    }
}

TEST(InflateStream, RangeOutsideTheFileIsRejectedNotRead)
{
    const QByteArray packed = zlibCompress("abc");
    qint64 budget = 100;
    // A start outside the file is an error, whether behind the end or negative. Only the count is
    // cut to fit.
    EXPECT_FALSE(InflateStream(packed, packed.size() + 1, 3, budget).ok());
    EXPECT_FALSE(InflateStream(packed, -1, 3, budget).ok());
    EXPECT_EQ(budget, 100);
    // A count running past the end is cut at the end of the file.
    const Result<QByteArray> out = InflateStream(packed, 0, packed.size() + 50, budget);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, QByteArray("abc"));
}

// ---- ParseToUnicodeCMap -----------------------------------------------------------------------

TEST(ParseToUnicodeCMap, EntryRules)
{
    // The codes in absent are those a wrong reading would most likely fill. The size check at the
    // end catches any other stray entry.
    struct Row {
        const char* what;
        const char* cmap;
        std::vector<MapEntry> present;
        std::vector<quint16> absent;
    };
    // Numbers are cut to 16 bits: <00660069> keeps 0069, the "i", and source <10041> becomes
    // 0x0041. A source that can't be read, or exceeds 32 bits, becomes 0 and is skipped; only a
    // written <0000> defines code 0 in bfchar. Ranges count up from their first destination, so
    // [<0061> <007A>] gives "a" and then "b", not "z", and <1FFFF> starts at 0xFFFF and goes on
    // with 0x0000.
    const std::vector<Row> rows = {
        {"bfchar", "1 beginbfchar\n<0003> <0041>\nendbfchar\n", {{0x0003, u'A'}}, {0x0004}},
        {"bfrange",
         "1 beginbfrange\n<0010> <0012> <3042>\nendbfrange\n",
         {{0x0010, u'あ'}, {0x0011, u'ぃ'}, {0x0012, u'い'}},
         {0x000F, 0x0013}},
        {"source 00 reads as 0 and is skipped", "beginbfchar\n<00> <0041>\nendbfchar", {}, {0x0000}},
        {"source 0000 is stored for code 0", "beginbfchar\n<0000> <0041>\nendbfchar", {{0x0000, u'A'}}, {}},
        {"ligature keeps its last four digits", "beginbfchar\n<0005> <00660069>\nendbfchar", {{0x0005, u'i'}}, {}},
        {"surrogate pair keeps the low surrogate",
         "beginbfchar\n<0006> <D83DDE00>\nendbfchar",
         {{0x0006, char16_t(0xDE00)}},
         {}},
        {"source beyond 16 bits keeps its low 16 bits", "beginbfchar\n<10041> <0042>\nendbfchar", {{0x0041, u'B'}}, {}},
        {"source beyond 32 bits reads as 0", "beginbfchar\n<100000041> <0042>\nendbfchar", {}, {0x0041, 0x0000}},
        {"source that is not hexadecimal reads as 0", "beginbfchar\n<00G1> <0042>\nendbfchar", {}, {0x0000}},
        {"empty source is skipped", "beginbfchar\n<> <0042>\nendbfchar", {}, {0x0000}},
        {"missing destination is skipped", "beginbfchar\n<0007> 0042\nendbfchar", {}, {0x0007}},
        {"only the first pair of a line",
         "beginbfchar\n<0007> <0041> <0008> <0042>\nendbfchar",
         {{0x0007, u'A'}},
         {0x0008}},
        {"an empty destination reads as 0", "beginbfchar\n<1><>\nendbfchar", {{0x0001, char16_t(0)}}, {}},
        {"surrounding blanks and tabs are trimmed",
         "beginbfchar\n \t<0007> <0041>\t \nendbfchar",
         {{0x0007, u'A'}},
         {}},
        {"entries on the opening line are not read",
         "1 beginbfchar <0007> <0041>\n<0008> <0042>\nendbfchar",
         {{0x0008, u'B'}},
         {0x0007}},
        {"entries on the closing line are not read",
         "beginbfchar\n<0008> <0042>\n<0007> <0041> endbfchar",
         {{0x0008, u'B'}},
         {0x0007}},
        {"a block without a closing line runs to the end",
         "beginbfchar\n<0008> <0042>\r\n<0009> <0043>",
         {{0x0008, u'B'}, {0x0009, u'C'}},
         {}},
        {"lines outside blocks are ignored",
         "<0008> <0042>\nbeginbfchar\n<0009> <0043>\nendbfchar\n<000A> <0044>",
         {{0x0009, u'C'}},
         {0x0008, 0x000A}},
        {"CR line ends", "beginbfchar\r<0008> <0042>\rendbfchar\r<0009> <0043>", {{0x0008, u'B'}}, {0x0009}},
        {"the later definition wins", "beginbfchar\n<0008> <0042>\n<0008> <0043>\nendbfchar", {{0x0008, u'C'}}, {}},
        {"range low above high is skipped",
         "beginbfrange\n<0012> <0010> <3042>\nendbfrange",
         {},
         {0x0010, 0x0011, 0x0012}},
        {"range array destination starts a run at its first element",
         "beginbfrange\n<0020> <0021> [<0061> <007A>]\nendbfrange",
         {{0x0020, u'a'}, {0x0021, u'b'}},
         {}},
        {"range destination wraps in 16 bits",
         "beginbfrange\n<0001> <0002> <1FFFF>\nendbfrange",
         {{0x0001, char16_t(0xFFFF)}, {0x0002, char16_t(0x0000)}},
         {}},
        {"range with a missing delimiter is skipped", "beginbfrange\n<0001> <0002> 3042\nendbfrange", {}, {0x0001}},
        {"range may include code 0",
         "beginbfrange\n<0000> <0001> <0041>\nendbfrange",
         {{0x0000, u'A'}, {0x0001, u'B'}},
         {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        PdfCharMap map;
        ParseToUnicodeCMap(QByteArray(r.cmap), map);
        for (const MapEntry& e : r.present) {
            EXPECT_TRUE(map.contains(e.code)) << "code " << e.code;
            // Compared as int so that a failure prints numbers; some expected values, such as a
            // lone surrogate, are no printable characters.
            EXPECT_EQ(int(map.value(e.code)), int(e.value)) << "code " << e.code;
        }
        for (quint16 code : r.absent)
            EXPECT_FALSE(map.contains(code)) << "code " << code;
        EXPECT_EQ(map.size(), int(r.present.size()));
    }
}

TEST(ParseToUnicodeCMap, RangeOverAllCodesFillsTheWholeTable)
{
    PdfCharMap map;
    // The upper bound is the largest 16-bit value. A loop counting in 16 bits would wrap from
    // 0xFFFF to 0 and never end.
    ParseToUnicodeCMap("beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n", map);
    EXPECT_EQ(map.size(), 65536);
    EXPECT_EQ(int(map.value(0xFFFF)), 0xFFFF);
    EXPECT_EQ(int(map.value(0x3042)), 0x3042);
}

// ---- DecodeCodes ----------------------------------------------------------------------------

TEST(DecodeCodes, TwoByteCodesAndTheOddLastByte)
{
    PdfCharMap map;
    // 0x0041 is mapped to "Z", not to "A", so a last byte looked up as a code can be told from one
    // copied as a plain letter.
    fill(map, {{0x0003, u'A'}, {0x0041, u'Z'}, {0x3042, u'あ'}});
    // Bytes pair up with the high one first. 3042 0003 41 gives あ, A and then, for the single byte
    // 0x41 read as code 0x0041, Z. A full code without an entry becomes "?", but a single last
    // byte without one disappears.
    const std::pair<QByteArray, QString> rows[] = {
        {QByteArray::fromHex("0003"), QStringLiteral("A")},
        {QByteArray::fromHex("00030004"), QStringLiteral("A?")},
        {QByteArray::fromHex("3042000341"), QStringLiteral("あAZ")}, // last byte 0x41 alone
        {QByteArray::fromHex("000342"), QStringLiteral("A")},        // 0x42 has no entry: dropped
        {QByteArray(), QString()},
    };
    for (const auto& [bytes, expected] : rows) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(DecodeCodes(bytes, map), expected);
    }
}

// ---- ExtractStreamText ----------------------------------------------------------------------

namespace {

// Codes of the stream tests: two-byte codes of the ASCII letters and escape bytes used below.
void streamTestMap(PdfCharMap& map)
{
    // Most codes are pairs of ASCII bytes, so a literal string yields text that shows which bytes
    // were read. "(A TJ B)" splits into "A ", "TJ" and " B" and gives "123", which proves that the
    // operator inside the string was taken as content.
    fill(map,
         {
             {0x0003, u'A'},
             {0x0004, u'B'},
             {0x4142, u'X'},  // the literal "AB"
             {0x0A29, u'総'}, // bytes \n and )
             {0x5C28, u'合'}, // bytes \ and (
             {0x2841, u'N'},  // "(A"
             {0x2942, u'M'},  // ")B"
             {0x4120, u'1'},  // "A "
             {0x544A, u'2'},  // "TJ"
             {0x2042, u'3'},  // " B"
             {0x5C30, u'!'},  // "\0": what an unescaped octal escape would give
             {0x0033, u'C'},
         });
}

} // namespace

TEST(ExtractStreamText, OperatorAndStringRules)
{
    PdfCharMap map;
    streamTestMap(map);
    struct Row {
        const char* what;
        QByteArray stream;
        QString expected;
    };
    // Two passes run over a line, first for Tj and then for TJ, which is why "(A TJ B) Tj" gives
    // "123" twice. Strings are taken whole, outer parentheses removed: "((A)B)" leaves the bytes
    // "(A" and ")B", read as N and M. In "<zz03>" the unreadable pair counts as 00, so the code is
    // 0003. In "(\0003)" the octal escape ends after three digits and the 3 stays a character,
    // giving 0x0033.
    const std::vector<Row> rows = {
        {"hex string before Tj", "<0003> Tj", QStringLiteral("A")},
        {"two codes", "<00030004> Tj", QStringLiteral("AB")},
        {"unmapped two-byte code", "<00030005> Tj", QStringLiteral("A?")},
        {"only the string before the first Tj", "<0003> Tj <0004> Tj", QStringLiteral("A")},
        {"Tj needs two characters before it", "<Tj", QString()},
        {"Tj is case-sensitive", "<0003> tj", QString()},
        {"odd last hex digit is dropped", "<00030> Tj", QStringLiteral("A")},
        {"a pair that is not hexadecimal gives 0", "<zz03> Tj", QStringLiteral("A")},
        {"hex string closing after Tj is read whole", "<00 Tj 03>", QStringLiteral("?A")},
        {"unclosed < is passed over", "(AB) <00 Tj", QStringLiteral("X")},
        {"literal string as two-byte code", "(AB) Tj", QStringLiteral("X")},
        {"literal escapes before Tj", "(\\n\\)\\\\\\() Tj", QStringLiteral("総合")},
        {"octal escapes", "(\\0\\03\\000\\4) Tj", QStringLiteral("AB")},
        {"octal takes at most three digits", "(\\0003) Tj", QStringLiteral("C")},
        {"other escapes drop the backslash", "(\\A\\B) Tj", QStringLiteral("X")},
        {"nested parentheses", "((A)B) Tj", QStringLiteral("NM")},
        {"unclosed ( is passed over", "(( <0003> Tj", QStringLiteral("A")},
        {"TJ array of hex and literal", "[<0003> -250 (AB)] TJ", QStringLiteral("AX")},
        {"TJ at the end of the line", "[<0003>]TJ", QStringLiteral("A")},
        {"TJ followed by x is not the operator", "[<0003>] TJx", QString()},
        {"TJ followed by ] is not the operator", "[<0003>] TJ]", QString()},
        {"TJ needs two characters before it", "<TJ 0003>", QString()},
        {"hex in TJ must close before TJ", "[<00 TJ 03>]", QString()},
        // Mended TJ pass: literals read like those before Tj.
        {"TJ literal with escaped code bytes", "[(\\n\\)) -120 (\\\\\\()] TJ", QStringLiteral("総合")},
        {"TJ literal with octal escapes", "[(\\000\\003)] TJ", QStringLiteral("A")},
        {"TJ literal with nesting", "[((A)B)] TJ", QStringLiteral("NM")},
        {"TJ literal closing after TJ is read whole", "[(A TJ B) ", QStringLiteral("123")},
        {"both passes read a line with Tj and TJ", "(A TJ B) Tj", QStringLiteral("123123")},
        {"line breaks CR, LF and CR LF", "<0003> Tj\r<0004> Tj\r\n<0003> Tj\n<0004> Tj", QStringLiteral("ABAB")},
        {"a string does not continue on the next line", "(A\n) Tj", QString()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(ExtractStreamText(r.stream, map), r.expected);
    }
}

TEST(ExtractStreamText, EmptyMapGivesNoText)
{
    PdfCharMap map;
    // With no entries at all the result is empty, not "?". An unmapped code gives "?" only when
    // the map holds something.
    EXPECT_EQ(ExtractStreamText("<0003> Tj", map), QString());
}

// The passes must answer exactly as the plain rules do, whatever the mix of parentheses,
// backslashes and angle brackets; the reader finds closing parentheses without rescanning.
TEST(ExtractStreamText, AgreesWithThePlainRulesOnRandomLines)
{
    // Leaves out one code in three, so the random lines also run into unmapped codes.
    PdfCharMap map;
    for (int hi = 0; hi < 256; ++hi)
        for (int lo = 0; lo < 256; ++lo)
            if ((hi * 31 + lo) % 3 != 0)
                map.set(quint16(hi << 8 | lo), char16_t(0x4E00 + ((hi * 256 + lo) % 5000)));
    // Replaces the loop's value for a single last byte "A", so that an odd ending is recognisable
    // in the text.
    map.set(0x41, u'a');
    // The opening parenthesis and the backslash are listed twice and therefore drawn twice as
    // often. This makes unclosed, nested and escaped parentheses frequent. There is no line break
    // here, so each round is one line.
    const char alphabet[] = "(()\\\\<>AB0 7TjJ[]";
    // The fixed seed makes every run try the same lines, so a failure can be repeated.
    QRandomGenerator rng(20240501);
    for (int round = 0; round < 20000; ++round) {
        QByteArray line;
        // The upper bound is exclusive: lengths run from 1 to 59.
        const int length = rng.bounded(1, 60);
        for (int i = 0; i < length; ++i)
            line += alphabet[rng.bounded(int(sizeof alphabet - 1))];
        SCOPED_TRACE(line.toStdString());
        // The slow reading in PdfTestFiles.h serves as the expected value. A change of the string
        // rules has to be made in both places, or this test fails.
        EXPECT_EQ(ExtractStreamText(line, map), plainRulesStreamText(line, map));
    }
}

// The same over whole streams: line breaks of every kind, operators and strings anywhere, and
// runs of bytes without any, long enough to span the reader's 16-byte scanning blocks.
TEST(ExtractStreamText, AgreesWithThePlainRulesOnRandomStreams)
{
    PdfCharMap map;
    streamTestMap(map);
    // Gives the filler "xx" a character, so a run of it inside a literal string shows in the text
    // and one byte too many or too few is noticed.
    map.set(0x7878, u'x');
    const char* const pieces[] = {"(",  ")",  "\\",   "<",    ">",  "T", "j", "J", "Tj",  "TJ", " TJ ",
                                  "\r", "\n", "\r\n", "0003", "AB", "[", "]", " ", "\\0", "7"};
    QRandomGenerator rng(20240512);
    for (int round = 0; round < 4000; ++round) {
        QByteArray stream;
        const int count = rng.bounded(1, 40);
        for (int i = 0; i < count; ++i) {
            // About one piece in four is a run of 1 to 39 bytes, which can cover two whole
            // scanning blocks without anything to find. The other pieces place operators and line
            // breaks at irregular distances.
            if (rng.bounded(4) == 0)
                stream += QByteArray(rng.bounded(1, 40), 'x');
            else
                stream += pieces[rng.bounded(int(std::size(pieces)))];
        }
        SCOPED_TRACE(stream.toStdString());
        EXPECT_EQ(ExtractStreamText(stream, map), plainRulesStreamText(stream, map));
    }
}

// Operators, line breaks and strings at every offset of a 16-byte block, and at the ends of
// the stream.
TEST(ExtractStreamText, OperatorsAndLineBreaksAtEveryOffset)
{
    PdfCharMap map;
    streamTestMap(map);
    for (const QByteArray& lineBreak : {QByteArray("\n"), QByteArray("\r"), QByteArray("\r\n")}) {
        // Forty offsets go through the 16 positions of a block more than twice, so a match also
        // falls across the border between two blocks, with "T" in one and the next character in
        // the other.
        for (int pad = 0; pad < 40; ++pad) {
            const QByteArray filler(pad, ' ');
            // The first line has no operator, the second gives A, "(B) Tf" must give nothing
            // because Tf is another operator, the TJ line gives X and the last gives B, with Tj
            // directly at the end of the stream.
            const QByteArray stream = filler + "q" + lineBreak + filler + "<0003> Tj" + lineBreak + "(B) Tf" + filler
                + lineBreak + filler + "[(AB)] TJ" + filler + lineBreak + filler + "<0004>Tj";
            SCOPED_TRACE(stream.toStdString());
            EXPECT_EQ(ExtractStreamText(stream, map), QStringLiteral("AXB"));
            // A closing line break must neither add text nor swallow the last operator.
            EXPECT_EQ(ExtractStreamText(stream + lineBreak, map), QStringLiteral("AXB"));
            // A "T" or "Tj" without two characters before it, a "T" at the very end.
            EXPECT_EQ(ExtractStreamText(filler + lineBreak + "BTj" + lineBreak + filler + "<0003>T", map), QString());
        }
    }
}

TEST(ExtractStreamText, ManyUnclosedParenthesesAreReadInLinearTime)
{
    PdfCharMap map;
    streamTestMap(map);
    // Rescanning the rest of the line for every "(" would take minutes here.
    QByteArray opens(300000, '(');
    // The Tj pass reads <0003>, then the TJ pass reads <0003> and <0004>, hence "AAB". None of the
    // opening parentheses, the late one before "]" included, finds a partner, so all are passed
    // over.
    opens += " <0003> Tj [<0004> (] TJ";
    EXPECT_EQ(ExtractStreamText(opens, map), QStringLiteral("AAB"));

    // Without its outer pair the string holds 149999 opening and 149999 closing parentheses:
    // 299998 bytes or 149999 codes. None of the codes "((", "()" and "))" is in the map, so each
    // becomes "?", and <0003> adds the A.
    QByteArray nested = QByteArray(150000, '(') + QByteArray(150000, ')') + " <0003> Tj";
    // Two more opening parentheses that stay unclosed. The reader has to pass over them and still
    // pair the nested ones behind them correctly.
    nested.prepend("((");
    EXPECT_EQ(ExtractStreamText(nested, map), QString(149999, u'?') + u'A');
}

// ---- ExtractPdfTextFromBytes ----------------------------------------------------------------

TEST(ExtractPdfText, CMapAndContentStream)
{
    // One stream supplies the map and the other the text. What a stream is shows in its content,
    // as nothing else is passed along with it.
    const QByteArray file = pdfOf({"1 beginbfchar\n<0003> <0041>\nendbfchar\n", "BT\n<0003> Tj\nET\n"});
    EXPECT_EQ(ExtractPdfTextFromBytes(file), QStringLiteral("A"));
    const QByteArray unmapped = pdfOf({"1 beginbfchar\n<0003> <0041>\nendbfchar\n", "<00030004> Tj\n"});
    EXPECT_EQ(ExtractPdfTextFromBytes(unmapped), QStringLiteral("A?"));
}

TEST(ExtractPdfText, FilesWithoutDecodableText)
{
    const QByteArray cmap = "beginbfchar\n<0003> <0041>\nendbfchar\n";
    // None of these is an error: a file without usable text gives an empty string. In the first
    // row the map and the text are there, but uncompressed streams can't be inflated and count as
    // failed.
    const std::pair<const char*, QByteArray> rows[] = {
        {"streams not compressed", "1 0 obj\nstream\n" + cmap + "\nendstream\n2 0 obj\nstream\n<0003> Tj\nendstream\n"},
        {"no ToUnicode CMap", pdfOf({"<0003> Tj\n"})},
        {"no streams", "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n"},
        {"stream without endstream", "stream\n" + zlibCompress(cmap)},
        {"empty", QByteArray()},
    };
    for (const auto& [what, bytes] : rows) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ExtractPdfTextFromBytes(bytes), QString());
    }
}

TEST(ExtractPdfText, StreamDataStartAfterCrLfCrOrLf)
{
    const QByteArray cmap = zlibCompress("beginbfchar\n<0003> <0041>\nendbfchar\n");
    const QByteArray content = zlibCompress("<0003> Tj\n");
    // The row without a line end works because the first byte of zlib data has 8 in its low four
    // bits, so it can't be CR (0x0D) or LF (0x0A) and nothing of the data is taken for a line end.
    for (const QByteArray& eol : {QByteArray("\r\n"), QByteArray("\r"), QByteArray("\n"), QByteArray()}) {
        SCOPED_TRACE(eol.toHex().toStdString());
        // The first "endstream" follows the data without a line break, and the next "stream"
        // stands on the same line. The search must go on behind "endstream", or the "stream"
        // inside that word would count as a start.
        const QByteArray file = "stream" + eol + cmap + "endstream stream" + eol + content + "\nendstream";
        EXPECT_EQ(ExtractPdfTextFromBytes(file), QStringLiteral("A"));
    }
}

TEST(ExtractPdfText, BrokenStreamIsSkippedAndTheOthersRead)
{
    QByteArray file = pdfOf({"beginbfchar\n<0003> <0041>\n<0004> <0042>\nendbfchar\n", "<0003> Tj\n"});
    // The bytes 78 9C are a valid zlib header, so this stream is accepted at first and fails in
    // the data behind it.
    file += "stream\r\nx\x9c garbage that is not deflate\r\nendstream\n";
    // Appends a complete second file, whose object numbers may repeat earlier ones. Text comes
    // from the streams in their order in the bytes.
    file += pdfOf({"<0004> Tj\n"});
    EXPECT_EQ(ExtractPdfTextFromBytes(file), QStringLiteral("AB"));
}

TEST(ExtractPdfText, CMapsOfAllFontsFormOneMapInFileOrder)
{
    // Code 0004 is first B and then C. The content stream stands between the two CMaps and still
    // reads C, so all maps have to be gathered before any text is decoded.
    const QByteArray file = pdfOf({"beginbfchar\n<0003> <0041>\n<0004> <0042>\nendbfchar\n", "<00030004> Tj\n",
                                   "beginbfrange\n<0004> <0004> <0043>\nendbfrange\n"});
    // The second CMap redefines 0x0004 for every content stream, the earlier one included.
    EXPECT_EQ(ExtractPdfTextFromBytes(file), QStringLiteral("AC"));
}

TEST(ExtractPdfText, InflateBudgetCoversTheWholeFile)
{
    // The three streams share one budget. With room for the CMap, the small stream and 5 bytes
    // more, 15 bytes are left after the CMap: too few for the 50010 of the big stream, enough for
    // the 10 of the small one. The budget of CMap plus big stream is met exactly, which works only
    // if each stream is charged once.
    const QByteArray cmap = "beginbfchar\n<0003> <0041>\n<0004> <0042>\nendbfchar\n";
    const QByteArray big = QByteArray(50000, ' ') + "<0003> Tj\n";
    const QByteArray small = "<0004> Tj\n";
    const QByteArray file = pdfOf({cmap, big, small});
    EXPECT_EQ(ExtractPdfTextFromBytes(file), QStringLiteral("AB"));
    // The big stream is beyond what is left and counts as failed; the small one after it
    // still reads.
    EXPECT_EQ(ExtractPdfTextFromBytes(file, cmap.size() + small.size() + 5), QStringLiteral("B"));
    // Spent on the big stream: nothing left for the small one.
    EXPECT_EQ(ExtractPdfTextFromBytes(file, cmap.size() + big.size()), QStringLiteral("A"));
    // Not even the CMap fits: no text at all.
    EXPECT_EQ(ExtractPdfTextFromBytes(file, cmap.size() - 1), QString());
}

TEST(ExtractPdfText, StreamInflatingBeyondTheFileCapCountsAsFailed)
{
    // A few hundred kilobytes that inflate to more than the whole cap.
    const QByteArray bomb = zlibCompressRepeated(QByteArray(1 << 20, ' '), int(kPdfInflateBudget >> 20) + 1);
    // The oversized stream is placed between the CMap and the text. Reading the A behind it shows
    // that the failure neither ends the reading nor uses up the budget.
    QByteArray file = pdfOf({"beginbfchar\n<0003> <0041>\nendbfchar\n"});
    file += "stream\r\n" + bomb + "\r\nendstream\n";
    file += pdfOf({"<0003> Tj\n"});
    EXPECT_EQ(ExtractPdfTextFromBytes(file), QStringLiteral("A"));
}

// ---- File level -------------------------------------------------------------------------------

// The file is read whole and exactly, also when it spans many pages of memory and ends inside
// one.
TEST(PdfFiles, ReadsLargeFilesExactly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The odd 12345 bytes keep the size off a round number of memory pages. The text is placed
    // behind the junk, so a file read only in part would lose it.
    QByteArray junk((5 << 20) + 12345, '\0');
    QRandomGenerator rng(7);
    for (char& c : junk)
        c = char(rng.bounded(256));
    const QByteArray file = pdfOf({"beginbfchar\n<0003> <0041>\nendbfchar\n"}) + junk + pdfOf({"<0003> Tj\n"});
    const QString path = dir.filePath(u"large.pdf"_s);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(file), file.size());
    // QFile buffers its writes; closing it makes sure that the whole content is on disk before the
    // file is read back.
    out.close();

    const Result<PdfFileBytes> bytes = ReadPdfFileBytes(path);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->view(), file);
    // Expects whatever the reader finds in the same bytes in memory, so this line tests the way
    // through the file alone. The next line makes sure that the two don't agree on an empty text.
    EXPECT_EQ(readingText(ExtractPdfText(path)), ExtractPdfTextFromBytes(file));
    EXPECT_TRUE(readingText(ExtractPdfText(path)).startsWith(u'A'));
}

// poppler reads the same ToUnicode CMaps; with the blanks and line breaks it inserts removed,
// its text and ours must be the same on the generated files.
TEST(PdfFiles, AgreesWithPdftotextOnGeneratedFiles)
{
    const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const auto withoutBlanks = [](QString s) {
        // QChar::isSpace also covers the full-width space and the form feed that pdftotext puts
        // after a page, so spacing inside names isn't compared here.
        s.removeIf([](QChar c) { return c.isSpace(); });
        return s;
    };
    for (const char* name : {"history_tj_literal.pdf", "history_tj_hex.pdf", "checkup.pdf", "styles.pdf"}) {
        SCOPED_TRACE(name);
        const QString path = pdfFixture(QString::fromLatin1(name));
        QProcess process;
        // The "-" sends the text to standard output. The encoding is given explicitly, so the
        // result doesn't depend on the locale of the machine.
        process.start(pdftotext, {u"-enc"_s, u"UTF-8"_s, path, u"-"_s});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString poppler = QString::fromUtf8(process.readAllStandardOutput());
        const QString ours = readingText(ExtractPdfText(path));
        // Two empty texts would be equal, so the comparison below needs this check to mean
        // something.
        EXPECT_FALSE(ours.isEmpty());
        EXPECT_EQ(withoutBlanks(ours), withoutBlanks(poppler));
    }
}

// What another program or account can put in the PDF folder under a patient's PDF name must
// neither hold the opening nor eat the memory: a FIFO (an open for reading waits for a writer),
// a link to a device that never ends, a file beyond the size limit. Each is a file that cannot
// be read, and the reading returns at once.
TEST(ReadPdfFileBytes, WhatIsNotARegularFileOfAtMostTheLimit_CannotBeRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The reason is the end of the expected message; its beginning, with the path in quotes, is
    // the same for all cases and is put together at the check.
    struct Case {
        const char* name;
        std::function<void(const QString& path)> plant;
        QString reason;
    };
    // A link is judged by its target: /dev/zero is no regular file, and its reason is the same as
    // for the FIFO.
    const Case cases[] = {
        {"FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         u"を開けません。通常のファイルではありません"_s},
        {"link to /dev/zero", [](const QString& path) { ASSERT_TRUE(QFile::link(u"/dev/zero"_s, path)); },
         u"を開けません。通常のファイルではありません"_s},
        {"one byte beyond the limit",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(kPdfFileLimit + 1)); // sparse: takes no disk space
         },
         u"を読み込めません。ファイルが大きすぎます"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(u"YZK00001_20240307.pdf"_s);
        // All cases use the same path, and mkfifo and link fail on an existing name. Removing the
        // link removes just the link, not the device behind it.
        QFile::remove(path);
        c.plant(path);
        // A reading that waits on the FIFO is let go by a writer after the guard's time, so
        // the test fails instead of hanging.
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        std::thread guard([&] {
            if (finished.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
                // With O_NONBLOCK this open fails at once if no reader is waiting, so the guard
                // itself can't hang. If one is waiting, opening and closing the write end lets its
                // open return and the reading meet the end of the data.
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        });
        const Result<PdfFileBytes> bytes = ReadPdfFileBytes(path);
        // Wakes the guard at once, so a passing case doesn't take 60 seconds. This and the join
        // have to come before the assertions: a failed ASSERT returns from the test, and
        // destroying a thread that was not joined ends the whole program.
        done.set_value();
        guard.join();
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error().message.toStdString(), (u"ファイル \""_s + path + u"\" "_s + c.reason).toStdString());
    }

    // Exactly the limit is still read.
    const QString largest = dir.filePath(u"TKK00001_20240307.pdf"_s);
    {
        QFile file(largest);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte less than the rejected case, so the limit itself is allowed. Like there, the
        // file is extended without writing data.
        ASSERT_TRUE(file.resize(kPdfFileLimit));
    }
    const Result<PdfFileBytes> bytes = ReadPdfFileBytes(largest);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message.toStdString();
    // Comparing the size is enough here; ReadsLargeFilesExactly compares content.
    EXPECT_EQ(bytes->size, kPdfFileLimit);
}
