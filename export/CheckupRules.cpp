// SPDX-License-Identifier: MIT
// The small rules of the checkup CSV export.
#include "CheckupRules.h"

#include "core/TextRules.h"
#include "orca/answers/AnswerText.h"

#include <algorithm>

namespace {

// A part of a date: ASCII digits only.
std::optional<int> datePart(QStringView text)
{
    // With the slices ParseYmdDate passes, at most four digits arrive, so the value cannot
    // overflow: "2024" builds up as 2, 20, 202, 2024.
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

char16_t foldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

} // namespace

std::optional<QDate> ParseYmdDate(const QString& text)
{
    // Must come before the slicing, because sliced() requires the range to lie within the text.
    // Anything after the tenth character is ignored, so "2024-05-20T09:00" still gives 20 May
    // 2024.
    if (text.size() < 10)
        return std::nullopt;
    const QStringView view(text);
    const auto year = datePart(view.sliced(0, 4));
    const auto month = datePart(view.sliced(5, 2));
    const auto day = datePart(view.sliced(8, 2));
    if (!year || !month || !day)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString AgeInYears(const QString& birthText, const QDate& date)
{
    const std::optional<QDate> birth = ParseYmdDate(birthText);
    if (!birth || !date.isValid() || *birth > date)
        return QString();
    int age = date.year() - birth->year();
    // Month and day are compared as one number. Born 1980-05-21 and asked on 2024-05-20, the years
    // give 44, but 520 < 521, so the result is 43.
    if (date.month() * 100 + date.day() < birth->month() * 100 + birth->day())
        --age;
    return QString::number(age);
}

void CheckupDateList::add(const QString& date)
{
    // The binary search needs m_dates sorted by the same comparison, which holds because add is
    // the only method that inserts. It finds the first entry not less than the date; if the date
    // is not less than that entry either, the two are equal.
    const auto at = std::lower_bound(m_dates.begin(), m_dates.end(), date, lessIgnoringAsciiCase);
    if (at != m_dates.end() && !lessIgnoringAsciiCase(date, *at))
        return; // already listed
    m_dates.insert(at, date);
}

void FillDatesFromCache(CheckupDateList& list, const QString& joined)
{
    list.clear();
    // Going through add sorts the parts and drops duplicates, so the order in the cache text does
    // not matter.
    for (const QString& part : joined.split(QLatin1Char(';'))) {
        if (!isBlank(part))
            list.add(trimText(part));
    }
}

QString exportSortKey(const QString& patientId, const QString& checkupDate)
{
    qint32 number = 0;
    if (!readWholeNumber(patientId, &number))
        number = 0;
    // Ten digits hold the largest qint32, so for IDs of zero or more, text order equals number
    // order: "9" becomes 0000000009 and sorts before 0000000010.
    return QString::asprintf("%.10d", number) + (checkupDate.isEmpty() ? QStringLiteral("0000-00-00") : checkupDate);
}

bool lessIgnoringAsciiCase(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = foldAscii(pa[i].unicode());
        const char16_t cb = foldAscii(pb[i].unicode());
        if (ca != cb)
            return ca < cb;
    }
    // When one text is the start of the other, the shorter comes first: "2024-05" before
    // "2024-05-20". Equal texts give false, which sorting and CheckupDateList::add rely on.
    return a.size() < b.size();
}

QString csvField(const QString& value)
{
    bool quote = false;
    for (const QChar c : value) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return value;
    QString quoted = value;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer ones would be
    // doubled too: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString differenceRunRefusal(bool cacheEmpty, const QString& lastFetch, const QDate& today)
{
    if (cacheEmpty)
        return QStringLiteral("前回取得した内容がありません。");
    const std::optional<QDate> last = ParseYmdDate(lastFetch);
    if (!last)
        return QStringLiteral("前回取得した日が記録されていません。");
    if (*last > today)
        return QStringLiteral("前回取得した日が今日より後です。");
    // Exactly 180 days still passes: a last fetch on 2024-01-01 is accepted on 2024-06-29 and
    // refused on 2024-06-30.
    if (last->daysTo(today) > 180)
        return QStringLiteral("前回取得した日から180日を超えています。");
    return QString();
}

QString givenDateValue(const QString& value)
{
    for (const QChar c : value) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(';'))
            return QString();
    }
    return value;
}
