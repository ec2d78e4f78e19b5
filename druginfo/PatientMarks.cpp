// SPDX-License-Identifier: MIT
// The marks of the patient list.
#include "PatientMarks.h"

#include "TainHistory.h"

#include "core/LineSplitter.h"
#include "core/TextRules.h"
#include "orca/OrcaRequests.h"

#include <cmath>

namespace {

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

// Every needle below is ASCII without a line break: a search of the whole UTF-8 text finds the
// same lines as one line by line.
bool PatientMarks::summaryHasMonth(const QByteArray& drugSummary)
{
    return drugSummary.contains("<MeTrMonth type=\"string\">");
}

bool PatientMarks::hasCheckup(const QByteArray& checkups)
{
    return checkups.contains("<EffectiveTime type=\"string\">");
}

bool PatientMarks::otherInstitutionReports(const QByteArray& medicalInformation, const QString& selfInstCd)
{
    static const QLatin1String reporter("<MeTrDiHCd type=\"string\">");
    bool other = false;
    const QString text = QString::fromUtf8(medicalInformation);
    forEachLine(QStringView(text), [&](QStringView line) {
        if (!line.contains(reporter))
            return true;
        const QString code = ExtractTagValue(line.toString(), QStringLiteral("MeTrDiHCd"));
        // The clinic's own reports do not count.
        if (!selfInstCd.isEmpty() && code.size() >= selfInstCd.size() && code.endsWith(selfInstCd))
            return true;
        // The third digit of an institution code is its score table; "4" is a pharmacy, whose
        // reports do not count either.
        if (code.size() < 3 || code.at(2) != QLatin1Char('4')) {
            other = true;
            return false;
        }
        return true;
    });
    return other;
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
    bool other = summaryHasMonth(drug->text);
    if (!other) {
        const Result<OrcaAnswer> med = requestMedicalInformation(orca, id);
        if (med)
            other = otherInstitutionReports(med->text, selfInstCd);
    }

    const Result<OrcaAnswer> checkups = requestCheckups(orca, id);
    const bool answered = checkups.ok();
    const bool checkup = answered && hasCheckup(checkups->text);
    return Computed{markText(other, checkup), answered};
}

std::optional<QString> PatientMarks::freshMark(const QString& id, const QDateTime& now) const
{
    const auto cached = m_cache.constFind(id);
    if (cached == m_cache.constEnd())
        return std::nullopt;
    const qint64 minutes = std::abs(cached->CheckedAt.secsTo(now)) / 60;
    if (minutes >= kFreshMinutes)
        return std::nullopt;
    return cached->Mark;
}

void PatientMarks::remember(const QString& id, const QString& mark, const QDateTime& now)
{
    m_cache.insert(id, TTainMark{mark, now});
}
