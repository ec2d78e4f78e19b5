// SPDX-License-Identifier: MIT
// ORCA's patient answer (patientgetv2): the values the search and the checkup export take.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The patient's name in a patientgetv2 answer: the value of the first WholeName element that
// is not blank; empty for "no such patient" and error answers.
QString PatientGetWholeName(const QByteArray& answer);

// The value of the first BirthDate element of a patientgetv2 answer, as sent (trimmed); empty
// when the answer has none.
QString PatientGetBirthDate(const QByteArray& answer);
