// SPDX-License-Identifier: MIT
// Reading ORCA's answers line by line.
#include "AnswerText.h"

#include "core/LineSplitter.h"
#include "core/TextRules.h"

QStringList answerLines(const QByteArray& answer)
{
    const QString text = QString::fromUtf8(answer);
    return splitLines(QStringView(text).sliced(text.startsWith(QChar(0xFEFF)) ? 1 : 0));
}

bool hasStringElement(const QString& line, const QString& name)
{
    return line.contains(QLatin1Char('<') + name + QStringLiteral(" type=\"string\">"));
}

bool opensRecord(const QString& line, const QString& name)
{
    const QString open = QLatin1Char('<') + name;
    for (qsizetype at = line.indexOf(open); at >= 0; at = line.indexOf(open, at + 1)) {
        const qsizetype next = at + open.size();
        if (next < line.size() && (line.at(next) == QLatin1Char(' ') || line.at(next) == QLatin1Char('>')))
            return true;
    }
    return false;
}

bool closesRecord(const QString& line, const QString& name)
{
    return line.contains(QStringLiteral("</") + name + QLatin1Char('>'));
}

bool readWholeNumber(const QString& text, qint32* value)
{
    const QString t = trimText(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= t.size())
        return false;
    qint64 result = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c - u'0');
        if (result > qint64(2147483648LL))
            return false;
    }
    if (negative)
        result = -result;
    if (result > 2147483647LL || result < -2147483648LL)
        return false;
    *value = qint32(result);
    return true;
}
