// SPDX-License-Identifier: MIT
// The other-institution history of the opened patient.
#include "TainHistory.h"

#include "core/TextRules.h"

#include <algorithm>

namespace {

QString joinedMonths(const QStringList& months)
{
    return months.join(QLatin1Char(','));
}

} // namespace

bool beginTainHistory(TainHistory& history, const QString& patientId)
{
    history.FDrug01HasMonth = false;
    history.FDrugLoadOK = false;
    if (isBlank(patientId))
        return false;
    history.FMonthList.clear();
    history.FPrescList.clear();
    history.FInstMonthMap.clear();
    history.FMedInstMonths.clear();
    history.FTkkDates.clear();
    return true;
}

void applyDrugSummary(TainHistory& history, const DrugSummary& summary)
{
    history.FMonthList = summary.FMonthList;
    history.FInstMonthMap = summary.FInstMonthMap;
    if (!summary.FBirthDate.isEmpty())
        history.FBirthDate = summary.FBirthDate;
    history.FDrug01HasMonth = summary.FDrug01HasMonth;
}

QStringList tainDetailMonths(const QStringList& summaryMonths, const QDate& today)
{
    QStringList months = summaryMonths;
    const QDate first(today.year(), today.month(), 1);
    for (int i = 0; i <= 11; ++i)
        addUnlessPresent(months, first.addMonths(-i).toString(QStringLiteral("yyyy-MM")));
    // Newest first; month texts compare as ordinal text.
    std::sort(months.begin(), months.end(), [](const QString& a, const QString& b) { return a > b; });
    return months;
}

QString drugGet02MonthsLogLine(const QStringList& months)
{
    return QStringLiteral("DrugGet02 months: ") + joinedMonths(months);
}

QStringList medInfoRequestMonths(const QDate& today)
{
    const QDate first(today.year(), today.month(), 1);
    return {QString(), first.addMonths(-6).toString(QStringLiteral("yyyy-MM"))};
}
