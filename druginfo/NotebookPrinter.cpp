// SPDX-License-Identifier: MIT
// The medication-notebook sheet drawn on a printer.
#include "NotebookPrinter.h"

#include "DrugText.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScopeGuard>

namespace {

const QString kPrintFailedMessage = QStringLiteral("印刷できませんでした。");

// The families the memos use, in the same order: the clinics' Windows font first, then the
// fixed-pitch Japanese fonts of Linux desktops.
QString fixedPitchFamily()
{
    const QStringList installed = QFontDatabase::families();
    for (const char16_t* family :
         {u"ＭＳ ゴシック", u"MS Gothic", u"Noto Sans Mono CJK JP", u"IPAGothic", u"VL Gothic", u"TakaoGothic"}) {
        const QString name = QString::fromUtf16(family);
        if (installed.contains(name, Qt::CaseInsensitive))
            return name;
    }
    return QString();
}

} // namespace

DefaultPrinter systemDefaultPrinter()
{
    return DefaultPrinter{
        [] { return !QPrinterInfo::defaultPrinter().isNull(); },
        [](QPrinter& printer) {
            const QPrinterInfo info = QPrinterInfo::defaultPrinter();
            printer.setPrinterName(info.printerName());
            // The paper the printer is set up with (a label or roll printer's own), not the
            // locale's default sheet that a new QPrinter starts with.
            if (const QPageSize paper = info.defaultPageSize(); paper.isValid())
                printer.setPageSize(paper);
        },
    };
}

QFont notebookPrintFont()
{
    QFont font;
    const QString family = fixedPitchFamily();
    if (family.isEmpty())
        font.setStyleHint(QFont::Monospace);
    else
        font.setFamily(family);
    font.setFixedPitch(true);
    font.setPointSize(kNotebookFontPointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

NotebookMetrics notebookMetrics(QPrinter& printer, const QFont& font)
{
    const QFontMetrics fm(font, &printer);
    NotebookMetrics metrics;
    // Vertical lengths are converted with the horizontal resolution too, as the sheet has
    // always been laid out; printers report the same in both directions.
    metrics.dpi = printer.logicalDpiX();
    // The drawable page: the printable area (the whole sheet only when the printer is set to
    // full-page, as the PDF file is). The text column is at most this width minus two margins.
    metrics.pageWidth = printer.width();
    metrics.pageHeight = printer.height();
    metrics.fontHeight = fm.height();
    metrics.fullWidthSpaceAdvance = fm.horizontalAdvance(QChar(kFullWidthSpace));
    metrics.textAdvance = [fm](const QString& text) { return fm.horizontalAdvance(text); };
    return metrics;
}

Result<void> drawNotebook(QPrinter& printer, const QStringList& lines, const QString& institutionName)
{
    if (nothingToPrint(lines))
        return Error{ErrorKind::Refused, kNothingToPrint, kNothingToPrintMessage};
    // Fonts need the GUI application; without one Qt would end the program.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return Error{ErrorKind::File, kPrintFailed, kPrintFailedMessage};

    const QStringList printLines = notebookPrintLines(lines, institutionName);
    const QFont font = notebookPrintFont();
    printer.setDocName(kNotebookJobTitle);

    QPainter painter;
    if (!painter.begin(&printer))
        return Error{ErrorKind::File, kPrintFailed, QStringLiteral("印刷を開始できませんでした。")};
    // The job is open: it is handed to the spooler (or the file is finished) on every way out.
    auto closeJob = qScopeGuard([&painter] {
        if (painter.isActive())
            painter.end();
    });

    painter.setFont(font);
    painter.setPen(Qt::black);
    const NotebookMetrics metrics = notebookMetrics(printer, font);
    const NotebookLayout layout = layoutNotebook(printLines, metrics);
    // The layout's y is the top of a line; QPainter draws text on its baseline.
    const int ascent = QFontMetrics(font, &printer).ascent();

    int page = 0;
    for (const PrintSegment& segment : layout.segments) {
        // Blank lines may fill a page: its page is fed empty, as on paper.
        for (; page < segment.page; ++page) {
            if (!printer.newPage())
                return Error{ErrorKind::File, kPrintFailed, kPrintFailedMessage};
        }
        painter.drawText(segment.x, segment.y + ascent, segment.text);
    }
    closeJob.dismiss();
    if (!painter.end())
        return Error{ErrorKind::File, kPrintFailed, kPrintFailedMessage};
    return {};
}

Result<void> PrintNotebook(const QStringList& lines, const QString& institutionName,
                           const DefaultPrinter& defaultPrinter)
{
    if (nothingToPrint(lines))
        return Error{ErrorKind::Refused, kNothingToPrint, kNothingToPrintMessage};
    // Without a printer QPrinter would quietly write a PDF file nobody asked for.
    if (!defaultPrinter.exists || !defaultPrinter.exists())
        return Error{ErrorKind::Refused, kNoPrinter, kNoPrinterMessage};

    // The printer's own paper and printable area: a label or roll printer narrows the text
    // column and sets the page breaks (notebookMetrics reads the area, not the sheet).
    QPrinter printer(QPrinter::HighResolution);
    defaultPrinter.select(printer);
    return drawNotebook(printer, lines, institutionName);
}

Result<void> printNotebookToDefaultPrinter(const QString& memoText, const QString& institutionName,
                                           const DefaultPrinter& defaultPrinter)
{
    return PrintNotebook(memoLines(memoText), institutionName, defaultPrinter);
}

void setUpNotebookPdf(QPrinter& printer, const QString& pdfPath)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

Result<void> printNotebookToPdf(const QString& memoText, const QString& institutionName, const QString& pdfPath)
{
    const QStringList lines = memoLines(memoText);
    if (nothingToPrint(lines))
        return Error{ErrorKind::Refused, kNothingToPrint, kNothingToPrintMessage};
    QPrinter printer(QPrinter::HighResolution);
    setUpNotebookPdf(printer, pdfPath);
    const Result<void> printed = drawNotebook(printer, lines, institutionName);
    if (!printed && printed.error().code == kPrintFailed)
        return Error{ErrorKind::File, kPrintFailed, QStringLiteral("PDFファイルに書き込めません: ") + pdfPath};
    return printed;
}
