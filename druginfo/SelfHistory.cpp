// SPDX-License-Identifier: MIT
// The own-clinic medication history.
#include "SelfHistory.h"

#include "AnswerText.h"

#include "core/TextRules.h"
#include "orca/OrcaRequests.h"

#include <algorithm>

namespace {

const QString kCalendar = QStringLiteral("Perform_Calendar");
const QString kDepartmentCode = QStringLiteral("Department_Code");
const QString kMedicalClass = QStringLiteral("Medical_Class");
const QString kMedicalClassNumber = QStringLiteral("Medical_Class_Number");
const QString kMedicationCode = QStringLiteral("Medication_Code");
const QString kMedicationName = QStringLiteral("Medication_Name");
const QString kMedicationNumber = QStringLiteral("Medication_Number");
const QString kUnitCodeName = QStringLiteral("Unit_Code_Name");
const QString kMedicationRecord = QStringLiteral("Medication_info_child");

QDate firstDayOf(const QString& month)
{
    if (month.size() != 7 || month.at(4) != QLatin1Char('-'))
        return {};
    return QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
}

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
            const QString day = month + QLatin1Char('-') + QStringLiteral("%1").arg(p + 1, 2, 10, QLatin1Char('0'));
            if (!days.contains(day))
                days.append(day);
        }
    }
    std::sort(days.begin(), days.end(), std::greater<QString>());
    return days;
}

std::optional<QString> FirstDepartmentCode(const QByteArray& answer)
{
    for (const QString& line : answerLines(answer)) {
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
        if (hasStringElement(line, kMedicalClass)) {
            medClass = ExtractTagValue(line, kMedicalClass);
        } else if (hasStringElement(line, kMedicalClassNumber)) {
            classNumber = ExtractTagValue(line, kMedicalClassNumber);
        } else if (hasStringElement(line, kMedicationCode)) {
            close(); // the previous drug had no unit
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
    close();
    return drugs;
}

namespace {

std::optional<QByteArray> textOf(const Result<OrcaAnswer>& answer)
{
    if (!answer)
        return std::nullopt;
    return answer->text;
}

} // namespace

SelfHistoryRequests selfHistoryRequests(OrcaClient& orca)
{
    SelfHistoryRequests requests;
    requests.calendar = [&orca](const QString& patientId, const QString& month) {
        return textOf(requestMedicalCalendar(orca, patientId, month));
    };
    requests.departments = [&orca](const QString& patientId, const QString& day) {
        return textOf(requestMedicalDepartments(orca, patientId, day));
    };
    requests.treatment = [&orca](const QString& patientId, const QString& day, const QString& department) {
        return textOf(requestMedicalTreatment(orca, patientId, day, department));
    };
    return requests;
}

QString monthText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM"));
}

QString shiftMonth(const QString& month, int months)
{
    const QDate first = firstDayOf(month);
    if (!first.isValid())
        return {};
    return monthText(first.addMonths(months));
}

QStringList selfAllModeMonths(const QDate& today)
{
    const QDate first(today.year(), today.month(), 1);
    QStringList months;
    for (int i = 0; i < 24; ++i)
        months.append(monthText(first.addMonths(-i)));
    return months;
}

QStringList selfLookBackMonths(const QString& month)
{
    QStringList months;
    for (int i = 1; i <= 6; ++i) {
        const QString m = shiftMonth(month, -i);
        if (!m.isEmpty())
            months.append(m);
    }
    return months;
}

QString selfMonthAfterStep(const QString& selfMonth, int step, const QDate& today)
{
    const QString from = selfMonth.isEmpty() ? monthText(today) : selfMonth;
    return shiftMonth(from, step);
}

SelfHeader selfHeader(const QString& selfMonth, bool selfAllMode)
{
    SelfHeader h;
    if (selfAllMode)
        h.LabelSelfMonth = QStringLiteral("全て");
    else if (!selfMonth.isEmpty())
        h.LabelSelfMonth = selfMonth.mid(0, 4) + QStringLiteral("年") + selfMonth.mid(5, 2) + QStringLiteral("月");
    h.monthButtonsEnabled = !selfAllMode;
    h.BtnSelfAllCaption = selfAllMode ? QStringLiteral("当月") : QStringLiteral("全て");
    return h;
}

void SelfHistory::ResetForWindow(const QDate& today)
{
    FSelfMonth = monthText(today);
    FSelfAllMode = false;
    MemoSelf.clear();
    UpdateSelfHeader();
}

void SelfHistory::ResetForPatient()
{
    FSelfMonth.clear();
    FSelfAllMode = false;
    MemoSelf.clear();
    UpdateSelfHeader();
}

void SelfHistory::UpdateSelfHeader()
{
    header = selfHeader(FSelfMonth, FSelfAllMode);
}

void SelfHistory::ShowSelfHistory(const QString& patientId, const QDate& today, const SelfHistoryRequests& requests)
{
    if (isBlank(patientId))
        return;
    MemoSelf.clear();

    if (FSelfAllMode) {
        for (const QString& month : selfAllModeMonths(today))
            LoadSelfMonth(patientId, month, requests);
        UpdateSelfHeader();
        return;
    }

    if (FSelfMonth.isEmpty())
        FSelfMonth = monthText(today);
    LoadSelfMonth(patientId, FSelfMonth, requests);
    if (!MemoSelf.isEmpty() && !isBlank(memoText())) {
        UpdateSelfHeader();
        return;
    }

    // A month without treatment shows the nearest earlier month that has some.
    for (const QString& month : selfLookBackMonths(FSelfMonth)) {
        if (LoadSelfMonth(patientId, month, requests)) {
            FSelfMonth = month;
            break;
        }
        MemoSelf.clear();
    }
    UpdateSelfHeader();
}

bool SelfHistory::LoadSelfMonth(const QString& patientId, const QString& month, const SelfHistoryRequests& requests)
{
    if (isBlank(patientId) || isBlank(month))
        return false;
    const qsizetype before = MemoSelf.size();

    const std::optional<QByteArray> calendar = requests.calendar(patientId, month);
    if (!calendar)
        return false;
    // The day requests carry the ID as the clinic typed it, trimmed, without a retry of their
    // own, even when the calendar found the patient only with leading zeros.
    const QString dayPatientId = trimText(patientId);
    for (const QString& day : SelfCalendarDays(*calendar, month)) {
        const std::optional<QByteArray> departments = requests.departments(dayPatientId, day);
        if (!departments)
            continue;
        const std::optional<QString> department = FirstDepartmentCode(*departments);
        if (!department)
            continue;
        const std::optional<QByteArray> treatment = requests.treatment(dayPatientId, day, *department);
        if (treatment)
            appendSelfDay(MemoSelf, day, ParseMedicalGet02(*treatment));
    }
    return MemoSelf.size() > before;
}

void SelfHistory::RefreshSelfHistory(const QString& patientId, const QDate& today, const SelfHistoryRequests& requests)
{
    UpdateSelfHeader();
    ShowSelfHistory(patientId, today, requests);
}

void SelfHistory::BtnSelfPrevMonthClick(const QString& patientId, const QDate& today,
                                        const SelfHistoryRequests& requests)
{
    FSelfAllMode = false;
    FSelfMonth = selfMonthAfterStep(FSelfMonth, -1, today);
    RefreshSelfHistory(patientId, today, requests);
}

void SelfHistory::BtnSelfNextMonthClick(const QString& patientId, const QDate& today,
                                        const SelfHistoryRequests& requests)
{
    FSelfAllMode = false;
    FSelfMonth = selfMonthAfterStep(FSelfMonth, 1, today);
    RefreshSelfHistory(patientId, today, requests);
}

void SelfHistory::BtnSelfAllClick(const QString& patientId, const QDate& today, const SelfHistoryRequests& requests)
{
    FSelfAllMode = !FSelfAllMode;
    RefreshSelfHistory(patientId, today, requests);
}

QString SelfHistory::memoText() const
{
    QString text;
    for (const QString& line : MemoSelf)
        text += line + QString::fromUtf16(kLineEnd);
    return text;
}
