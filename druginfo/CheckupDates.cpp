// SPDX-License-Identifier: MIT
// The checkup dates of a patient.
#include "CheckupDates.h"

#include "AnswerText.h"

#include "core/TextRules.h"
#include "orca/OrcaClient.h"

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
