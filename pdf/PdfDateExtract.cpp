// SPDX-License-Identifier: MIT
// The date and history rules on top of the PDF text reader: checkup months and consultation histories.
#include "pdf/PdfDateExtract.h"

#include <QRegularExpression>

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

Result<QString> ExtractImplementationMonth(const QString& path)
{
    const Result<QString> text = ExtractPdfText(path);
    if (!text)
        return text;
    return ImplementationMonthFromText(*text);
}

Result<void> ExtractConsultationHistory(const QString& path, QStringList& list)
{
    const Result<QString> text = ExtractPdfText(path);
    if (!text)
        return text.error();
    ConsultationHistoryFromText(*text, list);
    return {};
}
