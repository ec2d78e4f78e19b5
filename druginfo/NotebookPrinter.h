// SPDX-License-Identifier: MIT
// The medication-notebook sheet on paper: the layout of NotebookPrint.h drawn with QPainter on
// the system's default printer, or into a PDF file laid out exactly as the printer gets it.
// Needs a QGuiApplication (the offscreen platform does), no widgets: the window and the
// command line both print through here.
#pragma once

#include "NotebookPrint.h"

#include "base/Result.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;

// Why a sheet was not printed: the code of the Error the functions below return.
enum NotebookPrintFailure : int {
    kNothingToPrint = 1, // the lines are blank: "印刷する内容がありません。" (an information, not an error)
    kNoPrinter = 2,      // no default printer installed: "プリンターが見つかりません。"
    kPrintFailed = 3,    // the print job or the file could not be opened or finished
};

// The printer the sheet goes to. The window and the command line use the system's default
// printer; a caller may put another device in its place (a PDF file, for checks).
struct DefaultPrinter {
    // True when there is a printer to print on.
    std::function<bool()> exists;
    // Points a fresh QPrinter at it (called only when exists() is true).
    std::function<void(QPrinter&)> select;
};

// The system's current (default) printer, as QPrinterInfo knows it.
DefaultPrinter systemDefaultPrinter();

// The print font: the memo's fixed-pitch Japanese family at 9 point, regular.
QFont notebookPrintFont();

// The layout's measurements of `printer` (its resolution and drawable page) with `font`.
NotebookMetrics notebookMetrics(QPrinter& printer, const QFont& font);

// Draws the memo's lines on `printer` (already set up): nothing when they are blank, else one
// job titled "お薬手帳" whose pages carry the layout of the lines, date lines followed by
// U+3000 and `institutionName` when it is not empty. A job that was opened is closed on every
// way out.
Result<void> drawNotebook(QPrinter& printer, const QStringList& lines, const QString& institutionName);

// The memo's lines on the default printer, on its own paper, at its own resolution and within
// its printable area, without a dialog: a page narrower than 80 mm plus two margins (label and
// roll printers) narrows the text to fit. Blank lines give kNothingToPrint; with no printer the
// result is kNoPrinter and no job is opened.
Result<void> PrintNotebook(const QStringList& lines, const QString& institutionName,
                           const DefaultPrinter& printer = systemDefaultPrinter());

// The same for a memo's whole text (lines separated by CR LF, LF or CR).
Result<void> printNotebookToDefaultPrinter(const QString& memoText, const QString& institutionName,
                                           const DefaultPrinter& printer = systemDefaultPrinter());

// The same sheet into the PDF file `pdfPath`: A4 at 600 dots per inch, full page with zero
// margins (so x = 71 is 3 mm from the paper's edge).
Result<void> printNotebookToPdf(const QString& memoText, const QString& institutionName, const QString& pdfPath);

// Sets up `printer` for a PDF file as printNotebookToPdf does.
void setUpNotebookPdf(QPrinter& printer, const QString& pdfPath);
