// SPDX-License-Identifier: MIT
// The medication-notebook sheet: date lines, the institution name added to them, and the
// layout's values (margin, width, continuation indent, line height, page breaks).
#include "druginfo/NotebookPrint.h"

#include <gtest/gtest.h>

namespace {

// A fixed-pitch 9-point font at 600 dpi: full-width characters 75 pixels, half-width 38;
// a character outside the basic plane counts once.
int advance(const QString& text)
{
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isLowSurrogate())
            continue;
        width += text.at(i).unicode() < 0x100 ? 38 : 75;
    }
    return width;
}

// A4 at 600 dpi.
NotebookMetrics a4()
{
    return NotebookMetrics{600, 4961, 7016, 77, 75, advance};
}

QStringList texts(const NotebookLayout& layout)
{
    QStringList result;
    for (const PrintSegment& s : layout.segments)
        result << s.text;
    return result;
}

} // namespace

TEST(IsDateLine, TrimmedTenCharactersDigitsAndDots)
{
    struct Case {
        QString line;
        bool date;
    };
    const QList<Case> cases = {
        {"2024.05.10", true},        {" \t2024.05.10  \r", true},
        {"2024/05/10", false},       {"2024-05-10", false},
        {"2024.5.10", false},        {"2024.05.10　山田内科", false},
        {"\u30002024.05.10", false}, // U+3000 is not trimmed
        {"２０２４.05.10", false},   // full-width digits are no digits here
        {"2024.05.1a", false},       {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(IsDateLine(c.line), c.date);
    }
}

TEST(SelfInstitutionName, FirstOwnClinicRecordWithAName)
{
    const QList<TPrescription> list = {
        {"みどり薬局", "0147654321", "20240510", {}},
        {"中央病院", "0110000002", "20240501", {}},
        {"  ", "0111234567", "20240420", {}},
        {"山田クリニック", "0111234567", "20240410", {}},
        {"山田クリニック本院", "0111234567", "20240301", {}},
    };
    EXPECT_EQ(SelfInstitutionName(list, "1234567"), "山田クリニック");
    EXPECT_EQ(SelfInstitutionName(list, ""), "");
    EXPECT_EQ(SelfInstitutionName(list.mid(0, 3), "1234567"), "");
}

TEST(NotebookPrintLines, NameAddedToTrimmedDateLinesOnly_NothingToPrintForBlankMemo)
{
    const QStringList memo = {" 2024.05.10 ", "A錠　3錠", "2024/05/10", "", "2024.04.10"};
    EXPECT_EQ(notebookPrintLines(memo, "山田内科"),
              (QStringList{"2024.05.10　山田内科", "A錠　3錠", "2024/05/10", "", "2024.04.10　山田内科"}));
    EXPECT_EQ(notebookPrintLines(memo, ""), memo);

    EXPECT_EQ(memoLines("2024.05.10\r\nA錠\r\n\r\nB錠\r\n"), (QStringList{"2024.05.10", "A錠", "", "B錠"}));
    EXPECT_EQ(memoLines(""), QStringList{});

    EXPECT_TRUE(nothingToPrint({}));
    EXPECT_TRUE(nothingToPrint({"", "  ", "\t"}));
    EXPECT_FALSE(nothingToPrint({"", " A"}));
    EXPECT_FALSE(nothingToPrint({"\u3000"})); // a full-width blank is printed
}

TEST(NotebookLayoutValues, MillimetresAtResolutions_LineHeightRounding)
{
    struct Case {
        int tenths, dpi, pixels;
    };
    const QList<Case> cases = {{30, 600, 71}, {800, 600, 1890}, {30, 300, 35},  {800, 300, 945},
                               {30, 96, 11},  {800, 96, 302},   {30, 1200, 142}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(c.tenths).arg(c.dpi).toStdString());
        EXPECT_EQ(tenthsOfMmToPixels(c.tenths, c.dpi), c.pixels);
    }
    EXPECT_EQ(notebookLineHeight(10), 12); // 11.5: the floating product 11.4999... must not round down
    EXPECT_EQ(notebookLineHeight(77), 89);
    EXPECT_EQ(notebookLineHeight(20), 23);

    const NotebookLayout layout = layoutNotebook({"A"}, a4());
    EXPECT_EQ(layout.margin, 71);
    EXPECT_EQ(layout.textWidth, 1890);
    EXPECT_EQ(layout.indent, 75);
    EXPECT_EQ(layout.lineHeight, 89);
    EXPECT_EQ(layout.lastLineStart, 7016 - 71 - 89);

    NotebookMetrics narrow = a4();
    narrow.pageWidth = 1000;
    EXPECT_EQ(layoutNotebook({"A"}, narrow).textWidth, 1000 - 2 * 71);
}

TEST(NotebookLayout, LineWiderThan80mm_ContinuesOneFullWidthSpaceFurtherRight)
{
    // 30 full-width characters are 2250 pixels: 25 fit into 1890.
    const QString line = QString(30, QChar(u'薬'));
    const NotebookLayout layout = layoutNotebook({line, "B"}, a4());
    EXPECT_EQ(layout.segments,
              (QList<PrintSegment>{{0, 71, 71, QString(25, QChar(u'薬'))},
                                   {0, 71 + 75, 71 + 89, QString(5, QChar(u'薬'))},
                                   {0, 71, 71 + 2 * 89, "B"}}));
    // Exactly the width still fits.
    const NotebookLayout exact = layoutNotebook({QString(25, QChar(u'薬')) + QString(" ")},
                                                NotebookMetrics{600, 4961, 7016, 77, 75, [](const QString& t) {
                                                                    return t.size() == 26 ? 1890 : int(t.size()) * 75;
                                                                }});
    EXPECT_EQ(exact.segments.size(), 1);
}

TEST(NotebookLayout, EmptyLinesAdvance_WideCharacterStandsAlone_SurrogatePairsStayWhole)
{
    const NotebookLayout blanks = layoutNotebook({"2024.05.10", "", "", "A"}, a4());
    ASSERT_EQ(blanks.segments.size(), 2);
    EXPECT_EQ(blanks.segments.at(1).y, 71 + 3 * 89);

    NotebookMetrics tiny = a4();
    tiny.pageWidth = 200; // text width 58: narrower than one full-width character
    EXPECT_EQ(texts(layoutNotebook({"あい"}, tiny)), (QStringList{"あ", "い"}));
    EXPECT_EQ(layoutNotebook({"あい"}, tiny).segments.at(1).x, 71 + 75);

    const QString yoshi = QString::fromUtf16(u"\U00020BB7"); // 𠮷
    QString name;
    for (int i = 0; i < 30; ++i)
        name += yoshi;
    const QStringList parts = texts(layoutNotebook({name}, a4()));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0).size(), 50);
    EXPECT_TRUE(parts.at(1).at(0).isHighSurrogate());
}

TEST(NotebookLayout, PageBreaksBetweenLines_NoPageForABreakAfterTheLast)
{
    // 7016 - 71 - 89 = 6856: lines start at 71 + 89k, so 77 lines fit on a page.
    QStringList lines;
    for (int i = 0; i < 78; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const NotebookLayout two = layoutNotebook(lines, a4());
    EXPECT_EQ(two.pageCount, 2);
    EXPECT_EQ(two.segments.at(76), (PrintSegment{0, 71, 71 + 76 * 89, "line 76"}));
    EXPECT_EQ(two.segments.at(77), (PrintSegment{1, 71, 71, "line 77"}));

    lines.removeLast();
    EXPECT_EQ(layoutNotebook(lines, a4()).pageCount, 1);

    // A wrapped line whose continuation falls below the last line start goes on to the next
    // page, at the top and indented.
    lines.removeLast();
    lines << QString(30, QChar(u'薬'));
    const NotebookLayout wrapped = layoutNotebook(lines, a4());
    EXPECT_EQ(wrapped.segments.last(), (PrintSegment{1, 71 + 75, 71, QString(5, QChar(u'薬'))}));
    EXPECT_EQ(wrapped.pageCount, 2);

    EXPECT_EQ(layoutNotebook({}, a4()).pageCount, 0);
}
