// SPDX-License-Identifier: MIT
// The medication-notebook sheet (お薬手帳): the drug text of a memo printed as a narrow column
// that fits a patient's notebook. Here is the layout only, as plain values: which text goes
// where on which page. The font's measurements come in from the caller (the printer's font
// metrics), and the caller draws the segments on the printer or into a PDF.
#pragma once

#include "orca/answers/TPrescription.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

inline const QString kNotebookJobTitle = QStringLiteral("お薬手帳");
inline const QString kNothingToPrintMessage = QStringLiteral("印刷する内容がありません。");
inline const QString kNoPrinterMessage = QStringLiteral("プリンターが見つかりません。");
inline constexpr int kNotebookFontPointSize = 9;

// A date line of the drug text: trimmed, exactly ten characters, "." as the 5th and 8th and
// ASCII digits everywhere else ("2024.05.10").
bool IsDateLine(const QString& line);

// The clinic's own name as the other-institution drug information records it: the
// InstitutionName of the first record (in list order) whose InstitutionCd is the clinic's
// own and whose name is not blank; empty when selfInstCd is empty or no record qualifies.
QString SelfInstitutionName(const QList<TPrescription>& prescList, const QString& selfInstCd);

// The lines of a memo's text (CR LF, LF or CR between them) as the memo holds them: a line
// break at the end adds no line. MemoTain's text goes to the printer through it.
QStringList memoLines(const QString& text);

// True when there is nothing to print: no lines, or lines that are blank all together.
bool nothingToPrint(const QStringList& lines);

// The lines as printed: with an institution name, every date line becomes the date line
// trimmed, U+3000 and the name, so each printed visit carries its institution.
QStringList notebookPrintLines(const QStringList& lines, const QString& institutionName);

// n tenths of a millimetre in printer pixels at `dpi`, rounded to the nearest integer.
int tenthsOfMmToPixels(int tenths, int dpi);

// The line height: the font's height × 1.15, rounded to the nearest integer.
int notebookLineHeight(int fontHeight);

// What the layout needs to know of the printer and the print font (9 pt of the memo's
// fixed-pitch family), all in printer pixels.
struct NotebookMetrics {
    int dpi = 0;       // the printer's horizontal resolution; vertical lengths use it too
    int pageWidth = 0; // the page's drawable width and height
    int pageHeight = 0;
    int fontHeight = 0;                             // the font's height (ascent + descent)
    int fullWidthSpaceAdvance = 0;                  // the advance of U+3000: the continuation indent
    std::function<int(const QString&)> textAdvance; // the advance of a whole text
};

// One piece of text drawn at (x, y) on a page; y is the top of its line.
struct PrintSegment {
    int page = 0; // from 0
    int x = 0;
    int y = 0;
    QString text;

    bool operator==(const PrintSegment&) const = default;
};

struct NotebookLayout {
    int margin = 0;    // 3.0 mm: left edge of the text and top of each page's first line
    int textWidth = 0; // 80.0 mm, or the page width minus two margins when narrower
    int indent = 0;    // the continuation indent
    int lineHeight = 0;
    int lastLineStart = 0; // a line may start at or above it
    int pageCount = 0;     // pages that carry text
    QList<PrintSegment> segments;
};

// Lays the print lines out. An empty line takes one line height; any other line is broken
// into segments no wider than the text width (a single character wider than it stands alone
// on its segment; a surrogate pair is one character), the first at the margin, the others
// indented. Each segment takes one line height; a page breaks when the next line would start
// below the last line start, so pages break only between segments, and a page is begun only
// for text that goes on it.
NotebookLayout layoutNotebook(const QStringList& printLines, const NotebookMetrics& metrics);
