// SPDX-License-Identifier: MIT
// The age shown beside the opened patient's name.
#pragma once

#include <QDate>
#include <QString>

// LabelAge for a birth date "yyyy-mm-dd" as ORCA sends it: the whole years lived on `today`
// followed by "歳"; the empty text when there is no birth date or it is not a valid date.
// A year is counted on the birthday itself (a birthday of 29 February counts on 1 March in
// other years).
QString ShowPatientAge(const QString& birthDate, const QDate& today);
