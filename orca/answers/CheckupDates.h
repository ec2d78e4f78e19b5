// SPDX-License-Identifier: MIT
// The specific health checkup (特定健診) dates of a patient, from ORCA's onlinespecgetv2 answer.
#pragma once

#include <QByteArray>
#include <QStringList>

// The EffectiveTime values of the answer (each on a line of its own, as ORCA writes them),
// trimmed, in answer order, each once; values shorter than ten characters ("2024-05") are
// no dates and are left out. An error answer holds none and gives an empty list.
QStringList ParseCheckupResponse(const QByteArray& answer);

// Whether the answer holds an EffectiveTime element at all, whatever its value: the
// reception list's checkup mark.
bool CheckupAnswerNamesADate(const QByteArray& answer);
