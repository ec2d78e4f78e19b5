// SPDX-License-Identifier: MIT
// The answers of ORCA's own-clinic accounting (medicalgetv2): the calendar of a month
// (class 03), the departments of a day (class 01) and the treatment of a day (class 02).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One drug of one own-clinic treatment day, as ORCA's treatment answer (medicalgetv2 class 02)
// names it. Every text is trimmed.
struct TSelfDrug {
    QString Name;     // Medication_Name
    QString Suryo;    // Medication_Number, the quantity
    QString Tani;     // Unit_Code_Name, the unit
    qint32 Days = 0;  // Medical_Class_Number of the drug's class as a whole number, else 0;
                      // for oral medicine the number of days
    QString MedClass; // Medical_Class; ORCA's classes beginning with 21 are oral medicine
};

// The treatment days of `month` ("yyyy-mm") in a calendar answer (class 03), newest first,
// each once. Every Perform_Calendar value is read: position p (from 1) holding "1" is the
// day month + "-" + p as two digits; any other character (0, 2, ...) is no day. ORCA writes
// one calendar per item, so a day usually appears on several lines.
QStringList SelfCalendarDays(const QByteArray& answer, const QString& month);

// The value of the first Department_Code element of a day's answer (class 01); nullopt when
// the answer has none (no treatment that day, or an error answer). A day with visits to two
// departments names both; only the first is shown.
std::optional<QString> FirstDepartmentCode(const QByteArray& answer);

// The drugs of one day's treatment answer (class 02), in answer order. Class and class number
// (Medical_Class, Medical_Class_Number) hold for the drugs that follow them. A drug is taken
// when its code begins with "6" (ORCA's drug codes: procedures, materials and comments begin
// otherwise) and its name is not blank. ORCA leaves an empty Unit_Code_Name out, so a drug is
// closed at its Unit_Code_Name, at the next Medication_Code or at the end of its
// Medication_info_child record, whichever comes first, and is never listed twice.
QList<TSelfDrug> ParseMedicalGet02(const QByteArray& answer);
