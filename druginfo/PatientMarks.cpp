// SPDX-License-Identifier: MIT
// The marks of the patient list.
#include "PatientMarks.h"

#include "TainHistory.h"

#include "orca/OrcaRequests.h"
#include "orca/answers/CheckupDates.h"
#include "orca/answers/DrugInformation.h"

#include <cmath>

namespace {

// Turns ORCA data into the short patient-list mark, either by sending requests or from a history
// already loaded, with both routes sharing one text builder. Computing leaves the cache untouched,
// so reuse depends on the caller looking up a fresh mark first and remembering the result
// afterwards.
const QString kOtherMark = QStringLiteral("◎");
const QString kCheckupMark = QStringLiteral("T");

} // namespace

QString PatientMarks::markText(bool otherInstitutions, bool checkup)
{
    QString mark;
    if (otherInstitutions)
        mark += kOtherMark;
    if (checkup)
        mark += kCheckupMark;
    return mark;
}

QString PatientMarks::openedMark(const TainHistory& loaded)
{
    return markText(loaded.FDrug01HasMonth || !loaded.FMedInstMonths.isEmpty(), !loaded.FTkkDates.isEmpty());
}

std::optional<PatientMarks::Computed> PatientMarks::compute(OrcaClient& orca, const QString& id,
                                                            const QString& selfInstCd)
{
    const Result<OrcaAnswer> drug = requestDrugSummary(orca, id);
    if (!drug)
        return std::nullopt;

    // A month with drug information from any institution.
    bool other = DrugSummaryNamesAMonth(drug->text);
    // The second request is spent only while the answer is still open; if it fails, `other` stays
    // false and the result can still be cacheable.
    if (!other) {
        const Result<OrcaAnswer> med = requestMedicalInformation(orca, id);
        if (med)
            other = MedicalInformationNamesAnotherInstitution(med->text, selfInstCd);
    }

    const Result<OrcaAnswer> checkups = requestCheckups(orca, id);
    // A failed request looks like "no checkup" in the mark, so this flag keeps a possibly missing
    // T from being reused.
    const bool answered = checkups.ok();
    const bool checkup = answered && CheckupAnswerNamesADate(checkups->text);
    return Computed{markText(other, checkup), answered};
}

std::optional<QString> PatientMarks::freshMark(const QString& id, const QDateTime& now) const
{
    const auto cached = m_cache.constFind(id);
    if (cached == m_cache.constEnd())
        return std::nullopt;
    // The absolute value also ages marks stamped ahead of `now`; 1799 seconds gives 29 and is
    // fresh, 1800 gives 30 and is not.
    const qint64 minutes = std::abs(cached->CheckedAt.secsTo(now)) / 60;
    if (minutes >= kFreshMinutes)
        return std::nullopt;
    return cached->Mark;
}

bool PatientMarks::staleFromNowOn(const QString& id, const QDateTime& now) const
{
    const auto cached = m_cache.constFind(id);
    if (cached == m_cache.constEnd())
        return true;
    // Signed on purpose: a mark stamped 40 minutes ahead gives -40, so it is not stale here
    // although freshMark rejects it.
    return cached->CheckedAt.secsTo(now) / 60 >= kFreshMinutes;
}

void PatientMarks::remember(const QString& id, const QString& mark, const QDateTime& now)
{
    m_cache.insert(id, TTainMark{mark, now});
}
