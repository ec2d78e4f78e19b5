// SPDX-License-Identifier: MIT
// The small rules of the checkup CSV export: dates, ages, sort keys and CSV fields.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// A date "yyyy-mm-dd" as ORCA writes it: characters 1-4, 6-7 and 9-10 read as year, month and
// day (any character stands between them). Nothing when the text is shorter than ten
// characters, a part is not a number or the day does not exist.
std::optional<QDate> ParseYmdDate(const QString& text);

// The whole years from the birth date to `date` in decimal; "" when the birth date cannot be
// read or lies after `date`. The new year counts on the birthday itself; a birthday on
// 29 February is reached on 1 March in other years.
QString AgeInYears(const QString& birthText, const QDate& date);

// A birth or checkup date as ORCA sent it, or empty when it is not given. A value that holds a
// TAB, CR, LF or ";" (an answer may carry them as &#9;, &#13; or &#10;) counts as not given:
// it is no date, and the checkup cache separates its fields and dates with exactly those.
QString givenDateValue(const QString& value);

// The checkup dates of one patient: ascending, each date once.
class CheckupDateList final {
public:
    // Adds the date unless the list holds it already (compared ignoring ASCII case).
    void add(const QString& date);
    void clear() { m_dates.clear(); }
    const QStringList& dates() const { return m_dates; }
    bool isEmpty() const { return m_dates.isEmpty(); }
    // The dates joined with ";", as the checkup cache stores them.
    QString joined() const { return m_dates.join(QLatin1Char(';')); }

private:
    QStringList m_dates;
};

// Refills the list from the cache's joined text: every part between ";" that is not blank,
// trimmed.
void FillDatesFromCache(CheckupDateList& list, const QString& joined);

// The sort key of a CSV row: the patient ID as a whole number (0 when it is not one) written
// with ten digits, then the checkup date, or "0000-00-00" for a patient without checkups.
QString exportSortKey(const QString& patientId, const QString& checkupDate);

// Orders two texts as the export sorts its rows and cache lines: by UTF-16 code units with
// ASCII letters folded to lower case. True when a comes before b.
bool lessIgnoringAsciiCase(const QString& a, const QString& b);

// One CSV field: as it is, unless it holds a comma, a double quote, a CR or an LF; then in
// double quotes with every inner double quote doubled, so the field stays one column.
QString csvField(const QString& value);

// Why a difference run is not possible (empty when it is): the checkup cache must have
// entries and the last complete fetch be a date within the 180 days up to today.
QString differenceRunRefusal(bool cacheEmpty, const QString& lastFetch, const QDate& today);
