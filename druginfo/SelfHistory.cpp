// SPDX-License-Identifier: MIT
// The own-clinic medication history.
#include "SelfHistory.h"

#include "core/TextRules.h"
#include "orca/OrcaRequests.h"

#include <algorithm>
#include <vector>

namespace {

QDate firstDayOf(const QString& month)
{
    if (month.size() != 7 || month.at(4) != QLatin1Char('-'))
        return {};
    return QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
}

// The days of a month with a treatment answer, newest first. Each day is a chain of its own
// (its departments, then the treatment of the first one); once the calendar has named the
// days, they are asked for side by side.
QList<SelfDay> readSelfMonth(const QString& patientId, const QString& month, const SelfHistoryRequests& requests)
{
    QList<SelfDay> days;
    if (isBlank(patientId) || isBlank(month))
        return days;
    const Result<QByteArray> calendar = requests.calendar(patientId, month);
    if (!calendar)
        return days;
    // The day requests carry the ID as the clinic typed it, trimmed, without a retry of their
    // own, even when the calendar found the patient only with leading zeros.
    const QString dayPatientId = trimText(patientId);
    std::vector<Pending<std::optional<SelfDay>>> ahead;
    for (const QString& day : SelfCalendarDays(*calendar, month)) {
        ahead.push_back(
            requests.start<std::optional<SelfDay>>([&requests, dayPatientId, day]() -> std::optional<SelfDay> {
                const Result<QByteArray> departments = requests.departments(dayPatientId, day);
                if (!departments)
                    return std::nullopt;
                const std::optional<QString> department = FirstDepartmentCode(*departments);
                if (!department)
                    return std::nullopt;
                const Result<QByteArray> treatment = requests.treatment(dayPatientId, day, *department);
                if (!treatment)
                    return std::nullopt;
                return SelfDay{day, ParseMedicalGet02(*treatment)};
            }));
    }
    for (Pending<std::optional<SelfDay>>& pending : ahead) {
        if (std::optional<SelfDay> day = pending.take())
            days.append(std::move(*day));
    }
    return days;
}

// The answer's text, or why there is none.
Result<QByteArray> textOf(const Result<OrcaAnswer>& answer)
{
    if (!answer)
        return answer.error();
    return answer->text;
}

} // namespace

SelfHistoryRequests selfHistoryRequests(OrcaClient& orca)
{
    SelfHistoryRequests requests;
    requests.client = &orca;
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
        // The months do not depend on each other: all of them go ahead, each month's days as
        // soon as its calendar is read; the memo takes them newest first.
        std::vector<Pending<QList<SelfDay>>> months;
        for (const QString& month : selfAllModeMonths(today)) {
            months.push_back(requests.start<QList<SelfDay>>(
                [&requests, patientId, month] { return readSelfMonth(patientId, month, requests); }));
        }
        for (Pending<QList<SelfDay>>& month : months)
            appendMonth(month.take());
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
    return appendMonth(readSelfMonth(patientId, month, requests));
}

bool SelfHistory::appendMonth(const QList<SelfDay>& days)
{
    const qsizetype before = MemoSelf.size();
    for (const SelfDay& day : days)
        appendSelfDay(MemoSelf, day.day, day.drugs);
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
