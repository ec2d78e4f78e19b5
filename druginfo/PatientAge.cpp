// SPDX-License-Identifier: MIT
// The age shown beside the opened patient's name.
#include "PatientAge.h"

#include "orca/answers/AnswerText.h"

#include <utility>

QString ShowPatientAge(const QString& birthDate, const QDate& today)
{
    if (birthDate.isEmpty() || !today.isValid())
        return {};
    qint32 year = 0, month = 0, day = 0;
    if (!readWholeNumber(birthDate.mid(0, 4), &year) || !readWholeNumber(birthDate.mid(5, 2), &month)
        || !readWholeNumber(birthDate.mid(8, 2), &day))
        return {};
    QDate earlier(year, month, day);
    if (!earlier.isValid())
        return {};
    QDate later = today;
    if (later < earlier)
        std::swap(earlier, later);
    // Whole calendar years: dividing the days by 365.25 would show one year too few on the
    // birthday in three years of four.
    int age = later.year() - earlier.year();
    if (later.month() < earlier.month() || (later.month() == earlier.month() && later.day() < earlier.day()))
        --age;
    return QString::number(age) + QStringLiteral("歳");
}
