// SPDX-License-Identifier: MIT
// Reading ORCA's answers line by line.
#include "AnswerText.h"

#include "core/LineSplitter.h"
#include "core/TextRules.h"

// Takes answers apart as plain text, without an XML parser: bytes become lines, a line is tested
// for an element's opening or closing text, and the value is cut out of the line that matched.
// Test with hasStringElement before calling ExtractTagValue, which returns text even when the tag
// is absent.
QStringList answerLines(const QByteArray& answer)
{
    const QString text = QString::fromUtf8(answer);
    // The view points into text, so text must stay alive until splitLines returns.
    return splitLines(QStringView(text).sliced(text.startsWith(QChar(0xFEFF)) ? 1 : 0));
}

QString ExtractTagValue(const QString& line, const QString& tagName)
{
    QString rest = line;
    const QString open = QLatin1Char('<') + tagName + QStringLiteral(" type=\"string\">");
    const QString close = QStringLiteral("</") + tagName + QLatin1Char('>');
    const qsizetype at = rest.indexOf(open);
    // Only the tags are cut out; anything else on the line stays, so a line without them comes
    // back whole.
    if (at >= 0)
        rest.remove(at, open.size());
    const qsizetype end = rest.indexOf(close);
    if (end >= 0)
        rest.remove(end, close.size());
    // Trimming comes first, so a line break written as "&#13;" at either end survives.
    return xmlUnescape(trimText(rest));
}

bool hasStringElement(const QString& line, const QString& name)
{
    return line.contains(QLatin1Char('<') + name + QStringLiteral(" type=\"string\">"));
}

bool opensRecord(const QString& line, const QString& name)
{
    const QString open = QLatin1Char('<') + name;
    // A longer name sharing the beginning, such as "<MeTrD_Inf_child>" for "MeTrD_Inf", fails the
    // next-character test and the search moves on.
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
        // Checked at each digit so the sum cannot overflow; 2147483648 passes here because it is
        // valid once negated.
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

bool isNoSuchPatientAnswer(const QString& text)
{
    if (text.contains(QStringLiteral("<Api_Result type=\"string\">E10")))
        return true;
    // acceptlstv2, patientgetv2 and medicalgetv2 say "10" where the online APIs say "E10".
    static const QString open = QStringLiteral("<Api_Result type=\"string\">");
    bool noSuchPatient = false;
    forEachLine(QStringView(text), [&noSuchPatient](QStringView line) {
        if (!line.contains(open))
            return true;
        // An exact comparison, unlike the "E10" prefix above.
        noSuchPatient = ExtractTagValue(line.toString(), QStringLiteral("Api_Result")) == QLatin1String("10");
        return false; // the first result line decides
    });
    return noSuchPatient;
}
