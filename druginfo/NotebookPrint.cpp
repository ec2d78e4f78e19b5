// SPDX-License-Identifier: MIT
// The medication-notebook sheet's layout.
#include "NotebookPrint.h"

#include "DrugText.h"
#include "orca/answers/AnswerText.h"
#include "orca/answers/InstitutionCodes.h"

#include "core/TextRules.h"

#include <algorithm>

// Turns a memo's text into positioned pieces of text for the printer. The lines from memoLines go
// through notebookPrintLines, which relies on IsDateLine to find those that get the institution
// name, and then through layoutNotebook, which breaks them and assigns page and position. Each
// function depends on its arguments alone and shares no state, and the layout measures text solely
// through the caller's textAdvance.
bool IsDateLine(const QString& line)
{
    const QString t = trimText(line);
    if (t.size() != 10)
        return false;
    // The shape is checked, not the calendar: "2024.99.99" passes too, while full-width digits
    // fail.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (i == 4 || i == 7) {
            if (c != u'.')
                return false;
        } else if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

QString SelfInstitutionName(const QList<TPrescription>& prescList, const QString& selfInstCd)
{
    if (selfInstCd.isEmpty())
        return {};
    for (const TPrescription& p : prescList) {
        if (isOwnClinicCode(p.InstitutionCd, selfInstCd) && !isBlank(p.InstitutionName))
            return p.InstitutionName;
    }
    return {};
}

QStringList memoLines(const QString& text)
{
    return answerLines(text.toUtf8());
}

bool nothingToPrint(const QStringList& lines)
{
    return std::all_of(lines.begin(), lines.end(), [](const QString& line) { return isBlank(line); });
}

QStringList notebookPrintLines(const QStringList& lines, const QString& institutionName)
{
    if (institutionName.isEmpty())
        return lines;
    QStringList printLines;
    printLines.reserve(lines.size());
    for (const QString& line : lines) {
        // Other lines go out untrimmed, so their leading blanks survive on paper.
        if (IsDateLine(line))
            printLines.append(trimText(line) + QChar(kFullWidthSpace) + institutionName);
        else
            printLines.append(line);
    }
    return printLines;
}

int tenthsOfMmToPixels(int tenths, int dpi)
{
    // Exact integer rounding, half away from zero: 30 tenths at 600 dpi are 70.87, i.e. 71.
    const qint64 numerator = qint64(tenths) * dpi;
    // An inch is 254 tenths of a millimetre; numerator and divisor are doubled so that the half
    // stays an integer. 30 tenths at 600 dpi: (36000 + 254) / 508 = 71. The half takes the
    // numerator's sign because integer division truncates toward zero.
    const qint64 rounded = (2 * numerator + (numerator >= 0 ? 254 : -254)) / 508;
    return int(rounded);
}

int notebookLineHeight(int fontHeight)
{
    // In integers: 10 × 1.15 is 11.499... in floating point and would round down.
    const qint64 scaled = qint64(fontHeight) * 115;
    // Height 10 gives (1150 + 50) / 100 = 12.
    return int((scaled + (scaled >= 0 ? 50 : -50)) / 100);
}

namespace {

// The characters of a line as the layout breaks it: UTF-16 units, a surrogate pair kept whole
// (a character outside the basic plane, such as 𠮷 in a name, must not be split in halves).
QStringList characters(const QString& line)
{
    QStringList result;
    result.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        // A surrogate without its partner falls to the other branch and counts as one character.
        if (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
            result.append(line.mid(i, 2));
            ++i;
        } else {
            result.append(line.mid(i, 1));
        }
    }
    return result;
}

} // namespace

NotebookLayout layoutNotebook(const QStringList& printLines, const NotebookMetrics& metrics)
{
    NotebookLayout layout;
    layout.margin = tenthsOfMmToPixels(30, metrics.dpi);
    // At 600 dpi the column is 1890 pixels and the margin 71, so a page below 2032 pixels narrows
    // the text.
    layout.textWidth = std::min(tenthsOfMmToPixels(800, metrics.dpi), metrics.pageWidth - 2 * layout.margin);
    layout.indent = metrics.fullWidthSpaceAdvance;
    layout.lineHeight = notebookLineHeight(metrics.fontHeight);
    layout.lastLineStart = metrics.pageHeight - layout.margin - layout.lineHeight;

    int page = 0;
    int y = layout.margin;
    const auto advance = [&] {
        y += layout.lineHeight;
        // A line starting exactly at lastLineStart still fits, ending on the bottom margin.
        if (y > layout.lastLineStart) {
            ++page;
            y = layout.margin;
        }
    };
    const auto print = [&](const QString& text, bool continuation) {
        // The segment takes the current position before advance() moves on, possibly to a page
        // that stays unused.
        layout.segments.append({page, layout.margin + (continuation ? layout.indent : 0), y, text});
        advance();
    };

    for (const QString& line : printLines) {
        // Empty lines can turn pages too, so the next segment's page may be more than one ahead.
        if (line.isEmpty()) {
            advance();
            continue;
        }
        QString segment;
        bool continuation = false;
        for (const QString& c : characters(line)) {
            // The whole candidate text is measured, not a sum of single advances. The emptiness
            // test keeps an overwide first character from emitting an empty segment.
            if (!segment.isEmpty() && metrics.textAdvance(segment + c) > layout.textWidth) {
                print(segment, continuation);
                continuation = true;
                segment = c;
            } else {
                segment += c;
            }
        }
        if (!segment.isEmpty())
            print(segment, continuation);
    }
    // A break after the last segment begins no page: only pages with text are printed.
    layout.pageCount = layout.segments.isEmpty() ? 0 : layout.segments.last().page + 1;
    return layout;
}
