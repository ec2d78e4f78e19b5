// SPDX-License-Identifier: MIT
// The drug text of the memos.
#include "DrugText.h"

#include "orca/answers/InstitutionCodes.h"

#include "core/TextRules.h"

#include <utility>

QList<DaysGroup> groupByDays(const QList<qint32>& daysOfDrugs)
{
    QList<qint32> values;
    for (const qint32 d : daysOfDrugs) {
        if (!values.contains(d))
            values.append(d);
    }
    for (qsizetype i = 0; i + 1 < values.size(); ++i) {
        for (qsizetype j = i + 1; j < values.size(); ++j) {
            if (values.at(i) < values.at(j))
                std::swap(values[i], values[j]);
        }
    }
    QList<DaysGroup> groups;
    for (const qint32 d : values) {
        DaysGroup group{d, {}};
        for (int k = 0; k < daysOfDrugs.size(); ++k) {
            if (daysOfDrugs.at(k) == d)
                group.items.append(k);
        }
        groups.append(group);
    }
    return groups;
}

QString drugLine(const QString& name, const QString& quantity, const QString& unit)
{
    if (isBlank(quantity))
        return name;
    return name + QChar(kFullWidthSpace) + quantity + unit;
}

QString daysLine(qint32 days)
{
    return QString(2, QChar(kFullWidthSpace)) + QString::number(days) + QStringLiteral("日分");
}

QString selfDateText(const QString& day)
{
    QString text = day;
    return text.replace(QLatin1Char('-'), QLatin1Char('.'));
}

namespace {

bool isOralClass(const QString& medClass)
{
    return medClass.size() >= 2 && medClass.startsWith(QLatin1String("21"));
}

} // namespace

QStringList selfDayLines(const QString& day, const QList<TSelfDrug>& drugs)
{
    if (drugs.isEmpty())
        return {};
    QStringList lines{selfDateText(day)};
    QList<qint32> days;
    for (const TSelfDrug& drug : drugs)
        days.append(drug.Days);
    for (const DaysGroup& group : groupByDays(days)) {
        bool oral = false;
        for (const int i : group.items) {
            const TSelfDrug& drug = drugs.at(i);
            oral = oral || isOralClass(drug.MedClass);
            lines.append(drugLine(drug.Name, drug.Suryo, drug.Tani));
        }
        if (group.days > 0 && (oral || group.days != 1))
            lines.append(daysLine(group.days));
    }
    return lines;
}

void appendSelfDay(QStringList& memo, const QString& day, const QList<TSelfDrug>& drugs)
{
    const QStringList block = selfDayLines(day, drugs);
    if (block.isEmpty())
        return;
    if (!memo.isEmpty())
        memo.append(QString());
    memo += block;
}

QString HalfYearStartDate(const QDate& today)
{
    return QDate(today.year(), today.month(), 1).addMonths(-5).toString(QStringLiteral("yyyyMM"))
        + QStringLiteral("01");
}

QString tainDateText(const QString& prescDate)
{
    return prescDate.mid(0, 4) + QLatin1Char('.') + prescDate.mid(4, 2) + QLatin1Char('.') + prescDate.mid(6, 2);
}

namespace {

bool passesFilter(const TPrescription& p, const QString& institutionName, const QString& excludedCode)
{
    if (!institutionName.isEmpty() && trimText(p.InstitutionName) != trimText(institutionName))
        return false;
    if (!excludedCode.isEmpty() && p.InstitutionCd.size() >= excludedCode.size()
        && p.InstitutionCd.endsWith(excludedCode))
        return false;
    return !isPharmacyCode(p.InstitutionCd);
}

} // namespace

QString BuildTainText(const QList<TPrescription>& prescList, const QString& institutionName,
                      const QString& excludedCode, bool latestOnly, bool halfYear, bool dateOnly, const QDate& today)
{
    QList<int> kept;
    for (int i = 0; i < prescList.size(); ++i) {
        if (passesFilter(prescList.at(i), institutionName, excludedCode))
            kept.append(i);
    }
    const auto date = [&](int k) -> const QString& { return prescList.at(kept.at(k)).PrescDate; };

    // Newest first; this exchange sort also fixes the order of records with equal dates.
    for (qsizetype i = 0; i + 1 < kept.size(); ++i) {
        for (qsizetype j = i + 1; j < kept.size(); ++j) {
            if (date(int(j)) > date(int(i)))
                std::swap(kept[i], kept[j]);
        }
    }

    if (latestOnly) {
        // The first record of an institution in that order is its latest day.
        QList<std::pair<QString, QString>> latest; // name, PrescDate
        const auto latestOf = [&](const QString& name) -> QString {
            for (const auto& entry : latest) {
                if (equalsIgnoreAsciiCase(entry.first, name))
                    return entry.second;
            }
            return {};
        };
        for (const int index : kept) {
            const TPrescription& p = prescList.at(index);
            bool known = false;
            for (const auto& entry : latest)
                known = known || equalsIgnoreAsciiCase(entry.first, p.InstitutionName);
            if (!known)
                latest.append({p.InstitutionName, p.PrescDate});
        }
        const QString halfYearStart = HalfYearStartDate(today);
        for (qsizetype k = kept.size() - 1; k >= 0; --k) {
            const TPrescription& p = prescList.at(kept.at(k));
            const QString last = latestOf(p.InstitutionName);
            if (p.PrescDate != last || (halfYear && last < halfYearStart))
                kept.removeAt(k);
        }
    }

    QString text;
    const auto addLine = [&text](const QString& line) { text += line + QString::fromUtf16(kLineEnd); };
    QString previousName;
    QString previousDate;
    for (qsizetype k = 0; k < kept.size(); ++k) {
        const TPrescription& p = prescList.at(kept.at(k));
        const QString dateText = tainDateText(p.PrescDate);
        const bool sameName = trimText(p.InstitutionName) == trimText(previousName);
        if (!previousName.isEmpty() && !sameName)
            addLine(QString());
        if (!previousDate.isEmpty() && p.PrescDate != previousDate && sameName)
            addLine(QString());
        if (dateOnly || (k > 0 && sameName && p.PrescDate == previousDate))
            addLine(dateText);
        else
            addLine(dateText + QChar(kFullWidthSpace) + p.InstitutionName);

        QList<qint32> days;
        for (const TDrugItem& drug : p.Drugs)
            days.append(drug.Kai);
        for (const DaysGroup& group : groupByDays(days)) {
            for (const int i : group.items) {
                const TDrugItem& drug = p.Drugs.at(i);
                addLine(drugLine(drug.SryName, drug.Suryo, trimText(drug.Tani)));
            }
            if (group.days > 1)
                addLine(daysLine(group.days));
        }
        previousName = p.InstitutionName;
        previousDate = p.PrescDate;
    }
    return text;
}
