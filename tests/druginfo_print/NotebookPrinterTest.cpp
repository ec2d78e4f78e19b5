// SPDX-License-Identifier: MIT
// The notebook sheet drawn into PDF files and read back with poppler's pdftotext: each word
// where the layout put it, the pages, the paper, the job title, and the ways a print fails.
#include "druginfo/NotebookPrinter.h"
#include "druginfo/DrugText.h"

#include <QDate>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Word {
    int page = 0;
    double xMin = 0, yMin = 0;
    QString text;
};

struct PdfText {
    QList<QSizeF> pages; // in points
    QList<Word> words;
};

// pdftotext -bbox: every word with its box in points from the page's top left corner.
PdfText readBoxes(const QString& pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());

    PdfText result;
    static const QRegularExpression tag(
        QString::fromLatin1(R"re(<page width="([\d.]+)" height="([\d.]+)">|)re"
                            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
    for (const QRegularExpressionMatch& m : tag.globalMatch(html)) {
        if (!m.captured(1).isEmpty())
            result.pages.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
        else
            result.words.append({int(result.pages.size()) - 1, m.captured(3).toDouble(), m.captured(4).toDouble(),
                                 m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&"))});
    }
    return result;
}

QString pdfInfoTitle(const QString& pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(tool.waitForFinished(30000));
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Title:")))
            return line.mid(6).trimmed();
    }
    return QString();
}

// Text as pdftotext gives it back: words split at blanks, and characters whose glyph is
// shared with a compatibility character (山 and the radical ⼭) read as the latter.
QString comparable(const QString& text)
{
    QString result = text.normalized(QString::NormalizationForm_KC);
    return result.remove(QLatin1Char(' '));
}

QString trimmedLeft(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QChar(kFullWidthSpace)))
        ++i;
    return text.mid(i);
}

constexpr double kPointsPerPixel = 72.0 / 600.0;

// Each segment's words: on its page, within its line's height, the first at its x (after
// leading blanks), together its text; and no word the layout does not know. `origin` is the
// top left corner of the drawable page on the paper, in points.
void expectSegmentsWhereLaidOut(const PdfText& read, const NotebookLayout& layout, const NotebookMetrics& metrics,
                                QPointF origin)
{
    const double lineHeight = layout.lineHeight * kPointsPerPixel;
    qsizetype matched = 0;
    for (const PrintSegment& segment : layout.segments) {
        SCOPED_TRACE(
            QStringLiteral("page %1 y %2: %3").arg(segment.page).arg(segment.y).arg(segment.text).toStdString());
        const double top = origin.y() + segment.y * kPointsPerPixel;
        QList<Word> line;
        for (const Word& word : read.words) {
            if (word.page == segment.page && word.yMin >= top - 0.5 && word.yMin < top + lineHeight - 0.5)
                line.append(word);
        }
        ASSERT_FALSE(line.isEmpty());
        std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
        const qsizetype blanks = segment.text.size() - trimmedLeft(segment.text).size();
        EXPECT_NEAR(line.first().xMin,
                    origin.x() + (segment.x + metrics.textAdvance(segment.text.left(blanks))) * kPointsPerPixel, 0.6);
        QString text;
        for (const Word& word : line)
            text += word.text;
        EXPECT_EQ(comparable(text), comparable(segment.text));
        matched += line.size();
    }
    EXPECT_EQ(matched, read.words.size()) << "words the layout does not know";
}

// A detail view of 山田内科 over two years: date lines, drugs with and without days, a drug
// name wider than 80 mm, blank lines between days and enough days for a second page.
QString yamadaDetailMemo()
{
    QList<TPrescription> days;
    for (int i = 0; i < 24; ++i) {
        const QDate day = QDate(2024, 5, 10).addMonths(-i);
        days.append(
            {QStringLiteral("山田内科"),
             QStringLiteral("0111111111"),
             day.toString(QStringLiteral("yyyyMMdd")),
             {{QStringLiteral("アムロジピン錠5mg"), QStringLiteral("1"), QStringLiteral("錠"), 28, {}, {}, {}},
              {QStringLiteral("ロキソプロフェンNa錠60mg"), QStringLiteral("3"), QStringLiteral("錠"), 7, {}, {}, {}},
              {QStringLiteral("ヘパリン類似物質油性クリーム0.3%保湿（外用）ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
               QStringLiteral("25"),
               QStringLiteral("g"),
               0,
               {},
               {},
               {}}}});
    }
    return BuildTainText(days, QStringLiteral("山田内科"), QString(), false, false, true, QDate(2024, 5, 20));
}

class NotebookPrinterTest : public ::testing::Test {
protected:
    QString pdf(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(NotebookPrinterTest, Pdf_WordsSitWhereTheLayoutPutsThem_OnA4FromThePapersEdge)
{
    const QString memo = yamadaDetailMemo();
    const QString file = pdf("yamada.pdf");
    const Result<void> printed = printNotebookToPdf(memo, QStringLiteral("山田内科"), file);
    ASSERT_TRUE(printed.ok()) << printed.error().message.toStdString();

    // The layout the printer got: 600 dpi, A4, zero margins.
    QPrinter printer(QPrinter::HighResolution);
    setUpNotebookPdf(printer, pdf("unused.pdf"));
    const NotebookMetrics metrics = notebookMetrics(printer, notebookPrintFont());
    ASSERT_EQ(metrics.dpi, 600);
    const NotebookLayout layout =
        layoutNotebook(notebookPrintLines(memoLines(memo), QStringLiteral("山田内科")), metrics);
    EXPECT_EQ(layout.margin, 71);
    EXPECT_EQ(layout.textWidth, 1890);
    ASSERT_GE(layout.pageCount, 2);
    ASSERT_TRUE(std::any_of(layout.segments.begin(), layout.segments.end(), [&](const PrintSegment& s) {
        return s.x == layout.margin + layout.indent;
    })) << "the fixture holds a wrapped line";

    const PdfText read = readBoxes(file);
    ASSERT_EQ(read.pages.size(), layout.pageCount);
    for (const QSizeF& page : read.pages) {
        EXPECT_NEAR(page.width(), 595.3, 0.5);
        EXPECT_NEAR(page.height(), 841.9, 0.5);
    }
    // The first date line starts 3 mm from the paper's left and top edges, with the name.
    ASSERT_FALSE(read.words.isEmpty());
    EXPECT_EQ(read.words.first().text, "2024.05.10");
    EXPECT_NEAR(read.words.first().xMin, 3.0 / 25.4 * 72, 0.5);
    EXPECT_GE(read.words.first().yMin, 3.0 / 25.4 * 72 - 0.5);

    expectSegmentsWhereLaidOut(read, layout, metrics, QPointF(0, 0));
    EXPECT_EQ(pdfInfoTitle(file), kNotebookJobTitle);
}

TEST_F(NotebookPrinterTest, DefaultPrinter_NoneInstalled_NothingToPrint_Installed)
{
    int selected = 0;
    const QString file = pdf("printer.pdf");
    auto printerThere = [&](bool exists) {
        return DefaultPrinter{[exists] { return exists; },
                              [&](QPrinter& printer) {
                                  ++selected;
                                  // The spooler's place taken by a file.
                                  setUpNotebookPdf(printer, file);
                              }};
    };
    const QString memo = QStringLiteral("2024.05.10\r\nアムロジピン錠5mg　1錠\r\n");

    const Result<void> none = printNotebookToDefaultPrinter(memo, QString(), printerThere(false));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, kNoPrinter);
    EXPECT_EQ(none.error().message, "プリンターが見つかりません。");

    const Result<void> blank =
        printNotebookToDefaultPrinter(QStringLiteral(" \r\n\r\n\t\r\n"), QString(), printerThere(true));
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error().code, kNothingToPrint);
    EXPECT_EQ(blank.error().message, "印刷する内容がありません。");
    EXPECT_EQ(selected, 0);
    EXPECT_FALSE(QFile::exists(file));

    const Result<void> printed = printNotebookToDefaultPrinter(memo, QStringLiteral("山田内科"), printerThere(true));
    ASSERT_TRUE(printed.ok()) << printed.error().message.toStdString();
    EXPECT_EQ(selected, 1);
    const PdfText read = readBoxes(file);
    ASSERT_EQ(read.words.size(), 4);
    EXPECT_EQ(read.words.at(0).text, "2024.05.10");
    EXPECT_EQ(comparable(read.words.at(1).text), "山田内科");
    EXPECT_EQ(pdfInfoTitle(file), kNotebookJobTitle);
}

TEST_F(NotebookPrinterTest, Pdf_BlankMemoOrUnwritableFile_IsNoSuccess)
{
    const Result<void> blank = printNotebookToPdf(QStringLiteral("\r\n   \r\n"), QString(), pdf("blank.pdf"));
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error().code, kNothingToPrint);
    EXPECT_FALSE(QFile::exists(pdf("blank.pdf")));

    const QString unwritable = pdf("no-such-folder/sheet.pdf");
    const Result<void> failed = printNotebookToPdf(QStringLiteral("2024.05.10"), QString(), unwritable);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, kPrintFailed);
    EXPECT_TRUE(failed.error().message.contains(unwritable));
}

// A label or roll printer: the sheet goes out on the printer's own paper, the text column is
// the printable area's width minus two margins, and the area's height sets the page breaks.
TEST_F(NotebookPrinterTest, DefaultPrinter_NarrowPaper_TextFitsThePrintableArea)
{
    const QString file = pdf("roll.pdf");
    constexpr double kPaperMm = 58, kLengthMm = 100, kEdgeMm = 2;
    auto setUpRollPrinter = [](QPrinter& printer, const QString& output) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QSizeF(kPaperMm, kLengthMm), QPageSize::Millimeter, QStringLiteral("Roll")));
        printer.setPageMargins(QMarginsF(kEdgeMm, kEdgeMm, kEdgeMm, kEdgeMm), QPageLayout::Millimeter);
    };
    const DefaultPrinter roll{[] { return true; }, [&](QPrinter& printer) { setUpRollPrinter(printer, file); }};

    const QString memo = yamadaDetailMemo();
    const Result<void> printed = printNotebookToDefaultPrinter(memo, QStringLiteral("山田内科"), roll);
    ASSERT_TRUE(printed.ok()) << printed.error().message.toStdString();

    QPrinter printer(QPrinter::HighResolution);
    setUpRollPrinter(printer, pdf("unused.pdf"));
    const NotebookMetrics metrics = notebookMetrics(printer, notebookPrintFont());
    const NotebookLayout layout =
        layoutNotebook(notebookPrintLines(memoLines(memo), QStringLiteral("山田内科")), metrics);
    // About 54 mm of printable width (the PDF device rounds the paper to whole points): about
    // 48 mm of text, well under the 80 mm (1890 pixels) of a sheet of paper.
    EXPECT_NEAR(metrics.pageWidth, (kPaperMm - 2 * kEdgeMm) / 25.4 * 600, 20);
    EXPECT_NEAR(metrics.pageHeight, (kLengthMm - 2 * kEdgeMm) / 25.4 * 600, 20);
    EXPECT_EQ(layout.textWidth, metrics.pageWidth - 2 * 71);

    const PdfText read = readBoxes(file);
    ASSERT_EQ(read.pages.size(), layout.pageCount);
    for (const QSizeF& page : read.pages) {
        EXPECT_NEAR(page.width(), kPaperMm / 25.4 * 72, 0.5);
        EXPECT_NEAR(page.height(), kLengthMm / 25.4 * 72, 0.5);
    }
    const double edge = kEdgeMm / 25.4 * 72;
    expectSegmentsWhereLaidOut(read, layout, metrics, QPointF(edge, edge));
}
