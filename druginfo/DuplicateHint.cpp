// SPDX-License-Identifier: MIT
// Finding the same ingredient at two institutions for overlapping days.
#include "DuplicateHint.h"

#include "orca/answers/AnswerText.h"
#include "orca/answers/InstitutionCodes.h"

#include "core/TextRules.h"

#include <QHash>

#include <algorithm>

namespace {

// One drug line that takes part.
struct SupplyLine {
    int order = 0; // position in answer order
    QString ingredient;
    QString code;
    QString name;
    QDate start;
    QDate end;
    bool overlaps = false; // shares a day with another institution's line in a pair that counts
};

// The date of a dispensing day: PrescDate is "yyyymm" followed by DiDay as sent.
QDate dispensingDate(const QString& prescDate)
{
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    if (prescDate.size() < 7 || !readWholeNumber(prescDate.left(4), &year)
        || !readWholeNumber(prescDate.mid(4, 2), &month) || !readWholeNumber(prescDate.mid(6), &day))
        return {};
    return QDate(year, month, day);
}

// Code-point order: QString's own comparison orders by UTF-16 unit, which puts characters
// outside the basic plane before U+E000..U+FFFF.
bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

QString monthDay(const QDate& date)
{
    return QStringLiteral("%1/%2").arg(date.month()).arg(date.day());
}

} // namespace

QDate DuplicateHint::cutOff(const QDate& today)
{
    return QDate(today.year(), today.month(), 1).addMonths(-6);
}

QString DuplicateHint::ingredientKey(const QString& ingredient)
{
    QString key = ingredient.normalized(QString::NormalizationForm_KC);
    key.removeIf([](QChar c) { return c.isSpace(); });
    return key;
}

QList<DuplicateHint> DuplicateHint::find(const QList<TPrescription>& prescriptions, const QDate& today)
{
    // The lines that take part, grouped by ingredient.
    QHash<QString, QList<SupplyLine>> groups;
    int order = 0;
    for (const TPrescription& p : prescriptions) {
        // A pharmacy that names no prescriber stands for no institution the doctor can ask.
        if (isBlank(p.InstitutionCd) || isPharmacyCode(p.InstitutionCd))
            continue;
        const QDate start = dispensingDate(p.PrescDate);
        if (!start.isValid())
            continue;
        for (const TDrugItem& drug : p.Drugs) {
            ++order;
            if (drug.Kai < 1)
                continue;
            const QString key = ingredientKey(drug.IngreN);
            if (key.isEmpty())
                continue;
            groups[key].append(SupplyLine{order, trimText(drug.IngreN), p.InstitutionCd, p.InstitutionName, start,
                                          start.addDays(qint64(drug.Kai) - 1), false});
        }
    }

    const QDate cut = cutOff(today);
    QList<DuplicateHint> hints;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        QList<SupplyLine>& lines = it.value();
        // By start date, so each line meets only the lines that start before it ends.
        std::stable_sort(lines.begin(), lines.end(),
                         [](const SupplyLine& a, const SupplyLine& b) { return a.start < b.start; });
        bool any = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (qsizetype j = i + 1; j < lines.size() && lines.at(j).start <= lines.at(i).end; ++j) {
                SupplyLine& a = lines[i];
                SupplyLine& b = lines[j];
                if (a.code == b.code || (a.end < cut && b.end < cut))
                    continue;
                a.overlaps = b.overlaps = true;
                any = true;
            }
        }
        if (!any)
            continue;

        DuplicateHint hint;
        hint.key = it.key();
        int firstOrder = -1;
        for (const SupplyLine& line : std::as_const(lines)) {
            if (!line.overlaps)
                continue;
            if (firstOrder < 0 || line.order < firstOrder) {
                firstOrder = line.order;
                hint.ingredient = line.ingredient;
            }
            // Each institution with its latest overlapping line: latest start, then latest end.
            auto same = std::find_if(hint.periods.begin(), hint.periods.end(),
                                     [&](const DuplicatePeriod& p) { return p.institutionCd == line.code; });
            const DuplicatePeriod period{line.code, isBlank(line.name) ? line.code : line.name, line.start, line.end};
            if (same == hint.periods.end())
                hint.periods.append(period);
            else if (line.start > same->start || (line.start == same->start && line.end > same->end))
                *same = period;
        }
        std::sort(hint.periods.begin(), hint.periods.end(), [](const DuplicatePeriod& a, const DuplicatePeriod& b) {
            return a.start != b.start ? a.start < b.start : a.institutionCd < b.institutionCd;
        });
        hints.append(hint);
    }
    std::sort(hints.begin(), hints.end(),
              [](const DuplicateHint& a, const DuplicateHint& b) { return codePointLess(a.key, b.key); });
    return hints;
}

QStringList DuplicateHint::windowLines(const QList<DuplicateHint>& hints)
{
    QStringList lines;
    for (const DuplicateHint& hint : hints) {
        QStringList parts;
        for (const DuplicatePeriod& p : hint.periods)
            parts << p.institutionName + QLatin1Char(' ') + monthDay(p.start) + u'〜' + monthDay(p.end);
        lines << QStringLiteral("重複投薬の可能性: ") + hint.ingredient + u'（' + parts.join(u'、') + u'）';
    }
    return lines;
}

QString DuplicateHint::labelText(const QStringList& lines)
{
    constexpr qsizetype kShown = 3;
    QStringList shown = lines.mid(0, kShown);
    if (lines.size() > kShown)
        shown << QStringLiteral("ほか %1 件").arg(lines.size() - kShown);
    return shown.join(QLatin1Char('\n'));
}

QString DuplicateHint::report(const QList<DuplicateHint>& hints)
{
    QString out;
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    for (const DuplicateHint& hint : hints) {
        for (const DuplicatePeriod& p : hint.periods) {
            out += hint.ingredient + QLatin1Char('\t') + p.institutionName + QLatin1Char('\t')
                + p.start.toString(dateFormat) + QLatin1Char('\t') + p.end.toString(dateFormat) + QLatin1Char('\n');
        }
    }
    return out;
}
