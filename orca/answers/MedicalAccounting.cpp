// SPDX-License-Identifier: MIT
// Reading the answers of the own-clinic accounting.
#include "MedicalAccounting.h"

#include "AnswerText.h"

#include "core/TextRules.h"

#include <algorithm>

namespace {

// Turns three kinds of accounting answer into plain values by testing each line for an element and
// extracting its value. The calendar and department readers treat each line on its own. The drug
// reader carries state from line to line: class values stay in force for the drugs after them,
// while name, quantity and unit belong to one drug and are cleared when it closes.
const QString kCalendar = QStringLiteral("Perform_Calendar");
const QString kDepartmentCode = QStringLiteral("Department_Code");
const QString kMedicalClass = QStringLiteral("Medical_Class");
const QString kMedicalClassNumber = QStringLiteral("Medical_Class_Number");
const QString kMedicationCode = QStringLiteral("Medication_Code");
const QString kMedicationName = QStringLiteral("Medication_Name");
const QString kMedicationNumber = QStringLiteral("Medication_Number");
const QString kUnitCodeName = QStringLiteral("Unit_Code_Name");
const QString kMedicationRecord = QStringLiteral("Medication_info_child");

} // namespace

QStringList SelfCalendarDays(const QByteArray& answer, const QString& month)
{
    QStringList days;
    for (const QString& line : answerLines(answer)) {
        if (!hasStringElement(line, kCalendar))
            continue;
        const QString calendar = ExtractTagValue(line, kCalendar);
        for (qsizetype p = 0; p < calendar.size(); ++p) {
            if (calendar.at(p) != QLatin1Char('1'))
                continue;
            // Index 0 is day 1: for month "2024-05" the calendar "0010" has its "1" at index 2 and
            // gives "2024-05-03".
            const QString day = month + QLatin1Char('-') + QStringLiteral("%1").arg(p + 1, 2, 10, QLatin1Char('0'));
            if (!days.contains(day))
                days.append(day);
        }
    }
    // Two-digit days make text order equal date order, so the descending sort puts the newest
    // first.
    std::sort(days.begin(), days.end(), std::greater<QString>());
    return days;
}

std::optional<QString> FirstDepartmentCode(const QByteArray& answer)
{
    for (const QString& line : answerLines(answer)) {
        // An element that is present but empty gives an empty string, not nullopt.
        if (hasStringElement(line, kDepartmentCode))
            return ExtractTagValue(line, kDepartmentCode);
    }
    return std::nullopt;
}

QList<TSelfDrug> ParseMedicalGet02(const QByteArray& answer)
{
    QList<TSelfDrug> drugs;
    QString medClass;
    QString classNumber;
    QString code;
    QString name;
    QString quantity;
    QString unit;
    bool open = false; // a Medication_Code was read and its drug not yet closed

    // Safe to call repeatedly: once open is false, a further call adds nothing until the next
    // Medication_Code. medClass and classNumber are deliberately left standing.
    const auto close = [&] {
        if (open && code.startsWith(QLatin1Char('6')) && !isBlank(name)) {
            TSelfDrug drug;
            drug.Name = trimText(name);
            drug.Suryo = trimText(quantity);
            drug.Tani = trimText(unit);
            if (!readWholeNumber(classNumber, &drug.Days))
                drug.Days = 0;
            drug.MedClass = trimText(medClass);
            drugs.append(drug);
        }
        open = false;
        name.clear();
        quantity.clear();
        unit.clear();
    };

    for (const QString& line : answerLines(answer)) {
        // The searched text includes the type attribute, so Medical_Class does not match a
        // Medical_Class_Number line.
        if (hasStringElement(line, kMedicalClass)) {
            medClass = ExtractTagValue(line, kMedicalClass);
        } else if (hasStringElement(line, kMedicalClassNumber)) {
            classNumber = ExtractTagValue(line, kMedicalClassNumber);
        } else if (hasStringElement(line, kMedicationCode)) {
            close(); // the previous drug had no unit
            // Assigned only after close(), which still tests the previous drug's code.
            code = ExtractTagValue(line, kMedicationCode);
            open = true;
        } else if (hasStringElement(line, kMedicationName)) {
            name = ExtractTagValue(line, kMedicationName);
        } else if (hasStringElement(line, kMedicationNumber)) {
            quantity = ExtractTagValue(line, kMedicationNumber);
        } else if (hasStringElement(line, kUnitCodeName)) {
            unit = ExtractTagValue(line, kUnitCodeName);
            close();
        } else if (closesRecord(line, kMedicationRecord)) {
            close();
        }
    }
    // Takes a drug still open when the lines run out.
    close();
    return drugs;
}
