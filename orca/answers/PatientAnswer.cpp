// SPDX-License-Identifier: MIT
// Reading the patient answer.
#include "PatientAnswer.h"

#include "AnswerText.h"

#include "core/TextRules.h"

namespace {

// The value of every `element` line, in answer order, until `take` returns false.
template <typename Take>
void forEachValue(const QByteArray& answer, const QString& element, Take take)
{
    for (const QString& line : answerLines(answer)) {
        if (hasStringElement(line, element) && !take(ExtractTagValue(line, element)))
            return;
    }
}

} // namespace

QString PatientGetWholeName(const QByteArray& answer)
{
    QString name;
    forEachValue(answer, QStringLiteral("WholeName"), [&name](const QString& value) {
        if (isBlank(value))
            return true;
        name = value;
        return false;
    });
    return name;
}

QString PatientGetBirthDate(const QByteArray& answer)
{
    QString birthDate;
    forEachValue(answer, QStringLiteral("BirthDate"), [&birthDate](const QString& value) {
        birthDate = value;
        return false; // the first BirthDate is the patient's
    });
    return birthDate;
}
