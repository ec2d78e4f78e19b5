// SPDX-License-Identifier: MIT
// Tests of the date and history rules on top of the PDF text reader.
#include "pdf/PdfDateExtract.h"

#include "ErrorText.h"
#include "PdfTestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

// ---- ImplementationMonthFromText ----------------------------------------------------------

TEST(ImplementationMonth, DateAfterJisshiElseLatest)
{
    // In the second row 2024-06-30 is the later date, yet 2023-11 is expected because that date
    // stands after 実施. The fifth row has two dates after 実施, and the nearer one, 2021/01, wins
    // over the later 2025/01. Row four holds the same marker with no date behind it, so the choice
    // falls back to the latest month.
    const std::pair<const char16_t*, const char*> rows[] = {
        {u"実施日2023/04/01", "2023-04"},
        {u"発行日2024-06-30 実施日2023.11.02", "2023-11"},
        {u"2019/12/31 と 2024-01-05", "2024-01"},
        {u"2024/02/01 2023/03/01 実施", "2024-02"}, // all dates before 実施: the latest
        {u"2022.05.01実施2021/01/01 2025/01/01", "2021-01"},
        {u"実施 2023/13/40", "2023-13"}, // the month is not validated
        {u"2024/05-01", "2024-05"},      // separators may differ
        {u"1999/12/31 2100/01/01", ""},  // years 2000 to 2099 only
        {u"２０２４/０５/０１", ""},     // ASCII digits only
        {u"2024/5/1", ""},
        {u"実施", ""},
        {u"", ""},
    };
    for (const auto& [text, expected] : rows) {
        const QString t = QString::fromUtf16(text);
        SCOPED_TRACE(t.toStdString());
        // The expected months hold digits and a hyphen or nothing, so Latin-1 is enough here,
        // while the inputs need UTF-16.
        EXPECT_EQ(ImplementationMonthFromText(t), QString::fromLatin1(expected));
    }
}

// ---- ConsultationHistoryFromText ------------------------------------------------------------

TEST(ConsultationHistory, SectionRules)
{
    struct Row {
        const char* what;
        const char16_t* text;
        QStringList expected;
    };
    // Nearly every text begins with 受診歴 twice because a single one gives no entries, as the second
    // row shows. In the first row Ａ病院 stays the current name for both of its dates, Ｂクリニック takes
    // over after 3月, the two-digit 24年 becomes 2024, and 診療 ends the reading.
    const std::vector<Row> rows = {
        {"worked example",
         u"表題受診歴一覧受診歴Ａ病院2024年5月2024年3月Ｂクリニック24年1月診療",
         {u"Ａ病院=2024-05"_s, u"Ａ病院=2024-03"_s, u"Ｂクリニック=2024-01"_s}},
        {"only one 受診歴", u"受診歴Ａ病院2024年5月", {}},
        {"three-digit year gives no entry, also after one that did",
         u"受診歴受診歴Ａ病院2024年5月202年6月2024年7月",
         {u"Ａ病院=2024-05"_s, u"Ａ病院=2024-07"_s}},
        {"month written with one digit and leading zeros", u"受診歴受診歴Ａ医院2024年007月", {u"Ａ医院=2024-07"_s}},
        {"month 0 gives no entry", u"受診歴受診歴Ａ医院2024年0月2024年月2024年1月", {u"Ａ医院=2024-01"_s}},
        {"month above 12 is kept", u"受診歴受診歴Ａ医院2024年13月", {u"Ａ医院=2024-13"_s}},
        {"same entry only once", u"受診歴受診歴Ａ医院2024年1月、2024年1月", {u"Ａ医院=2024-01"_s}},
        {"name kept as found with blanks inside",
         u"受診歴受診歴さくら　内科 (本院)2024年1月",
         {u"さくら　内科 (本院)=2024-01"_s}},
        {"name only after 月 or 歴: after a blank the dates go to the previous name",
         u"受診歴受診歴Ａ病院2024年5月 Ｃ医院2024年6月",
         {u"Ａ病院=2024-05"_s, u"Ａ病院=2024-06"_s}},
        {"name after 月 following 、 is not a name start",
         u"受診歴受診歴Ａ病院2024年5月、Ｃ医院2024年6月",
         {u"Ａ病院=2024-05"_s, u"Ａ病院=2024-06"_s}},
        {"digits not followed by 年 belong to the name",
         u"受診歴受診歴第2病院12号2024年5月",
         {u"第2病院12号=2024-05"_s}},
        {"a name with 診療 inside is read whole", u"受診歴受診歴北診療所2024年5月", {u"北診療所=2024-05"_s}},
        {"a name that begins with 診療 ends the reading",
         u"受診歴受診歴Ａ医院2024年5月診療所みなみ2024年6月",
         {u"Ａ医院=2024-05"_s}},
        {"年月日 ends the reading", u"受診歴受診歴Ａ医院2024年5月年月日2024年6月", {u"Ａ医院=2024-05"_s}},
        {"*1 ends the reading", u"受診歴受診歴Ａ医院2024年5月*1 2024年6月", {u"Ａ医院=2024-05"_s}},
        {"診 and a blank end the reading once there are entries",
         u"受診歴受診歴Ａ医院2024年5月、診 2024年6月",
         {u"Ａ医院=2024-05"_s}},
        {"no name yet: dates give nothing", u"受診歴受診歴 2024年5月", {}},
        {"a name without a date ends the reading", u"受診歴受診歴Ａ医院2024年5月Ｂ医院", {u"Ａ医院=2024-05"_s}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // ConsultationHistoryFromText adds to the list it is given, so a list shared between rows
        // would carry entries from one row into the next.
        QStringList list;
        ConsultationHistoryFromText(QString::fromUtf16(r.text), list);
        EXPECT_EQ(list, r.expected);
    }
}

// Fixes the exact limit of the counter: 50 idle steps between two dates are allowed, and the 51st
// ends the reading. Moving the limit by one in either direction breaks one of the paired
// expectations.
TEST(ConsultationHistory, IdleCounterEndsTheReadingOnlyAfterAnEntry)
{
    const auto read = [](const QString& text) {
        QStringList list;
        ConsultationHistoryFromText(text, list);
        return list;
    };
    // The head already yields one entry, which is what makes the counter count in the lines below.
    const QString head = u"受診歴受診歴Ａ医院2024年5月"_s;
    // The round brackets around the braced list keep its comma from splitting the macro's
    // arguments.
    EXPECT_EQ(read(head + QString(50, u'.') + u"2024年6月"_s), QStringList({u"Ａ医院=2024-05"_s, u"Ａ医院=2024-06"_s}));
    EXPECT_EQ(read(head + QString(51, u'.') + u"2024年6月"_s), QStringList{u"Ａ医院=2024-05"_s});
    // A digit run that is no date counts as one step: 13 runs and 13 blanks.
    const QString runs = u"12 34 56 78 99 11 22 33 44 55 66 77 88 "_s;
    // 24 dots, 13 digit runs and 13 blanks make exactly 50 steps, so the second date is still
    // read. Counting every digit by itself would give 24 + 26 + 13 = 63 and end the reading too
    // early.
    EXPECT_EQ(read(head + QString(24, u'.') + runs + u"2024年6月"_s),
              QStringList({u"Ａ医院=2024-05"_s, u"Ａ医院=2024-06"_s}));
    // One more dot makes 51 steps, and the date behind them is lost.
    EXPECT_EQ(read(head + QString(25, u'.') + runs + u"2024年6月"_s), QStringList{u"Ａ医院=2024-05"_s});
    // Before the first entry the counter stops nothing.
    EXPECT_EQ(read(u"受診歴受診歴"_s + QString(80, u'.') + u"歴Ａ医院2024年5月"_s), QStringList{u"Ａ医院=2024-05"_s});
}

TEST(ConsultationHistory, AppendsToTheCallersListWithoutDuplicates)
{
    // The list starts with an entry that the text yields again, so the duplicate check must cover
    // what the caller put in, not just what this call adds. The second element does not look like
    // an entry and must stay where it is.
    QStringList list{u"Ａ病院=2024-05"_s, u"other"_s};
    ConsultationHistoryFromText(u"受診歴受診歴Ａ病院2024年5月2024年6月"_s, list);
    EXPECT_EQ(list, QStringList({u"Ａ病院=2024-05"_s, u"other"_s, u"Ａ病院=2024-06"_s}));
}

// ---- File level -------------------------------------------------------------------------------

TEST(PdfFiles, MissingEmptyAndUnreadableFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.pdf"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement, which leaves a file of zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);

    // A missing file, an empty file and a folder in place of a file count as successful readings
    // without text, unlike the unreadable file further down.
    for (const QString& path : {dir.filePath(QStringLiteral("missing.pdf")), empty, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        const Result<QString> text = ExtractPdfText(path);
        EXPECT_TRUE(text.ok());
        // A failed reading would come back from readingText with the prefix "error: ", so
        // comparing with an empty string also rules out a failure.
        EXPECT_EQ(readingText(text), QString());
        EXPECT_TRUE(ExtractImplementationMonth(path).ok());
        // The entry put in beforehand shows that a file without text neither clears nor changes
        // the caller's list.
        QStringList list{u"kept"_s};
        EXPECT_EQ(errorText(ExtractConsultationHistory(path, list)), QString());
        EXPECT_EQ(list, QStringList{u"kept"_s});
    }

    const QString unreadable = unreadableFile(dir);
    const Result<QString> text = ExtractPdfText(unreadable);
    // This must be an assertion that stops the test, because the next line reads error(), which a
    // successful result does not have.
    ASSERT_FALSE(text.ok());
    // Only the file name is looked for, so the message may give the full path or just the name.
    EXPECT_TRUE(text.error().message.contains(QFileInfo(unreadable).fileName())) << text.error().message.toStdString();
    EXPECT_FALSE(ExtractImplementationMonth(unreadable).ok());
    QStringList list{u"kept"_s};
    EXPECT_FALSE(errorText(ExtractConsultationHistory(unreadable, list)).isEmpty());
    // On failure the caller keeps the list as it was before the call.
    EXPECT_EQ(list, QStringList{u"kept"_s});
}

TEST(PdfFiles, GeneratedDrugInformationPdf)
{
    // These are the same five entries as in historyFixtureEntries, in reading order and not sorted
    // by date: 2024-05 comes before 2024-03. If the fixture's rows change, both lists must follow.
    const QStringList expected = {
        u"さくら総合病院=2024-05"_s, u"さくら総合病院=2024-03"_s, u"山田内科クリニック=2024-01"_s,
        u"みどり薬局=2024-02"_s,     u"北診療所=2023-12"_s,
    };
    // The rows are TJ arrays of literal strings whose codes hold escaped bytes (\n \) \\ \( \f
    // \b \r), and the same rows as hexadecimal strings: both give the real names.
    for (const char* name : {"history_tj_literal.pdf", "history_tj_hex.pdf"}) {
        SCOPED_TRACE(name);
        QStringList list;
        EXPECT_EQ(errorText(ExtractConsultationHistory(pdfFixture(QString::fromLatin1(name)), list)), QString());
        EXPECT_EQ(list, expected);
    }
    // Compares the whole text of the two files, which also covers characters that do not end up in
    // a history entry.
    EXPECT_EQ(readingText(ExtractPdfText(pdfFixture(u"history_tj_literal.pdf"_s))),
              readingText(ExtractPdfText(pdfFixture(u"history_tj_hex.pdf"_s))));
}

TEST(PdfFiles, GeneratedCheckupPdf)
{
    // Takes the month rule through file reading, inflating and code lookup, where the first test
    // of the month hands it plain text.
    const Result<QString> month = ExtractImplementationMonth(pdfFixture(u"checkup.pdf"_s));
    EXPECT_TRUE(month.ok());
    EXPECT_EQ(readingText(month), u"2023-11"_s);
}
