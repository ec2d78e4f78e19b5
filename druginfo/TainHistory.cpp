// SPDX-License-Identifier: MIT
// Reading the other-institution answers of ORCA's online service.
#include "TainHistory.h"

#include "AnswerText.h"
#include "InstitutionCodes.h"

#include "core/TextRules.h"
#include "orca/OrcaClient.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

const QString kMonthRecord = QStringLiteral("MeTrMonth_Information_child");
const QString kInstitutionRecord = QStringLiteral("MeTrD_Inf_child");
const QString kMonth = QStringLiteral("MeTrMonth");
const QString kBirthDate = QStringLiteral("BirthDate");
const QString kDispenserCode = QStringLiteral("MeTrDiHCd");
const QString kDispenserName = QStringLiteral("MeTrDiHNm");
const QString kPrescriberCode = QStringLiteral("PrlsHCd");
const QString kPrescriberName = QStringLiteral("PrlsHNm");

// One institution of one month as ORCA reports it.
struct InstitutionRecord {
    QString month;
    QString code;
    QString name;
};

// Walks an answer of the form
//   MeTrMonth_Information_child { MeTrMonth, MeTrD_Inf { MeTrD_Inf_child { codes and names } } }
// line by line and hands out one InstitutionRecord per MeTrD_Inf_child. Reading a record as
// a whole means no value of one record leaks into the next, whatever the order of its
// elements and whichever of them ORCA left out for being empty.
class InstitutionRecordReader final {
public:
    // Every MeTrMonth value, in answer order (also those outside a month record).
    QStringList months;
    QString birthDate;

    template <typename OnRecord>
    void read(const QByteArray& answer, OnRecord onRecord)
    {
        QString month;
        bool inRecord = false;
        QString dispenserCode, dispenserName, prescriberCode, prescriberName;
        for (const QString& line : answerLines(answer)) {
            if (opensRecord(line, kMonthRecord))
                month.clear();
            if (opensRecord(line, kInstitutionRecord)) {
                inRecord = true;
                dispenserCode.clear();
                dispenserName.clear();
                prescriberCode.clear();
                prescriberName.clear();
            }
            if (hasStringElement(line, kBirthDate))
                birthDate = ExtractTagValue(line, kBirthDate);
            if (hasStringElement(line, kMonth)) {
                // An empty value names no month (ORCA leaves empty values out anyway).
                const QString value = ExtractTagValue(line, kMonth);
                if (!value.isEmpty()) {
                    month = value;
                    addUnlessPresent(months, value);
                }
            }
            if (inRecord) {
                if (hasStringElement(line, kDispenserCode))
                    dispenserCode = ExtractTagValue(line, kDispenserCode);
                if (hasStringElement(line, kDispenserName))
                    dispenserName = ExtractTagValue(line, kDispenserName);
                if (hasStringElement(line, kPrescriberCode))
                    prescriberCode = ExtractTagValue(line, kPrescriberCode);
                if (hasStringElement(line, kPrescriberName))
                    prescriberName = ExtractTagValue(line, kPrescriberName);
            }
            if (inRecord && closesRecord(line, kInstitutionRecord)) {
                inRecord = false;
                // The prescribing institution, when reported, is the one the patient saw.
                onRecord(InstitutionRecord{month, isBlank(prescriberCode) ? dispenserCode : prescriberCode,
                                           isBlank(prescriberName) ? dispenserName : prescriberName});
            }
        }
    }
};

QString joinedMonths(const QStringList& months)
{
    return months.join(QLatin1Char(','));
}

QString childText(const QDomElement& parent, const QString& name)
{
    return parent.firstChildElement(name).text();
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

DrugSummary ParseOnlineDrugGet01(const QByteArray& answer, const QString& selfInstCd)
{
    DrugSummary summary;
    InstitutionRecordReader reader;
    reader.read(answer, [&](const InstitutionRecord& r) {
        if (r.month.isEmpty() || r.name.isEmpty())
            return;
        if (isOwnClinicCode(r.code, selfInstCd) || isPharmacyCode(r.code))
            return;
        addUnlessPresent(summary.FInstMonthMap, r.name + QLatin1Char('|') + r.month);
    });
    summary.FMonthList = reader.months;
    summary.FBirthDate = reader.birthDate;
    summary.FDrug01HasMonth = !summary.FMonthList.isEmpty();
    summary.logLine = QStringLiteral("DrugGet01 months: ") + joinedMonths(summary.FMonthList);
    return summary;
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

DrugDetail ParseOnlineDrugGet02(const QByteArray& answer, const QString& month)
{
    DrugDetail detail;
    QDomDocument doc;
    QString error;
    int errorLine = 0;
    int errorColumn = 0;
    if (!doc.setContent(answer, &error, &errorLine, &errorColumn)) {
        detail.logLine = QStringLiteral("ParseOnlineDrugGet02 Error: %1 (line %2, column %3)")
                             .arg(error)
                             .arg(errorLine)
                             .arg(errorColumn);
        return detail;
    }
    const QDomElement monthInf = doc.documentElement()
                                     .firstChildElement(QStringLiteral("onlinedruggetres"))
                                     .firstChildElement(QStringLiteral("MeTrMonthInf"));
    if (monthInf.isNull())
        return detail;
    const QString yearMonth = month.mid(0, 4) + month.mid(5, 2);
    for (QDomElement group = monthInf.firstChildElement(); !group.isNull(); group = group.nextSiblingElement()) {
        const QDomElement days =
            group.firstChildElement(QStringLiteral("DiDateInfs")).firstChildElement(QStringLiteral("DiDateInf"));
        if (days.isNull())
            continue;
        for (QDomElement day = days.firstChildElement(); !day.isNull(); day = day.nextSiblingElement()) {
            TPrescription p;
            p.InstitutionCd = childText(day, kPrescriberCode);
            p.InstitutionName = childText(day, kPrescriberName);
            if (isBlank(p.InstitutionCd)) {
                p.InstitutionCd = childText(day, kDispenserCode);
                p.InstitutionName = childText(day, kDispenserName);
            }
            p.PrescDate = yearMonth + childText(day, QStringLiteral("DiDay"));
            const QDomElement drugs =
                day.firstChildElement(QStringLiteral("DrugInfs")).firstChildElement(QStringLiteral("DrugInf"));
            for (QDomElement drug = drugs.firstChildElement(); !drug.isNull(); drug = drug.nextSiblingElement()) {
                TDrugItem item;
                item.SryName = childText(drug, QStringLiteral("DrugN"));
                item.Suryo = childText(drug, QStringLiteral("Qua1"));
                item.Tani = childText(drug, QStringLiteral("Unit"));
                if (!readWholeNumber(childText(drug, QStringLiteral("Times")), &item.Kai))
                    item.Kai = 0;
                item.SryKbn = childText(drug, QStringLiteral("MeTrIdCl"));
                item.IngreN = childText(drug, QStringLiteral("IngreN"));
                item.DrugC = childText(drug, QStringLiteral("DrugC"));
                p.Drugs.append(item);
            }
            detail.prescriptions.append(p);
        }
    }
    return detail;
}

QStringList medInfoRequestMonths(const QDate& today)
{
    const QDate first(today.year(), today.month(), 1);
    return {QString(), first.addMonths(-6).toString(QStringLiteral("yyyy-MM"))};
}

MedInfo ParseOnlineMedGet(const QByteArray& answer, const QString& selfInstCd, const QStringList& known)
{
    MedInfo info;
    QStringList all = known;
    InstitutionRecordReader reader;
    reader.read(answer, [&](const InstitutionRecord& r) {
        if (r.month.isEmpty() || r.code.isEmpty() || r.name.isEmpty())
            return;
        if (isPharmacyCode(r.code) || isOwnClinicCode(r.code, selfInstCd))
            return;
        const QString entry = r.name + QLatin1Char('=') + r.month;
        if (addUnlessPresent(all, entry)) {
            info.added.append(entry);
            info.logLines.append(QStringLiteral("MedGet: ") + entry);
        }
    });
    return info;
}
