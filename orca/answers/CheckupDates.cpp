// SPDX-License-Identifier: MIT
// The checkup dates of a patient.
#include "CheckupDates.h"

#include "AnswerText.h"
#include "core/TextRules.h"

QStringList ParseCheckupResponse(const QByteArray& answer)
{
    static const QString name = QStringLiteral("EffectiveTime");
    QStringList dates;
    for (const QString& line : answerLines(answer)) {
        if (!hasStringElement(line, name))
            continue;
        const QString value = ExtractTagValue(line, name);
        if (value.size() >= 10)
            addUnlessPresent(dates, value);
    }
    return dates;
}

bool CheckupAnswerNamesADate(const QByteArray& answer)
{
    // An ASCII needle without a line break: a search of the whole UTF-8 text finds the same
    // lines as one line by line.
    return answer.contains("<EffectiveTime type=\"string\">");
}
