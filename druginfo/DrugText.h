// SPDX-License-Identifier: MIT
// The drug text of the two memos (other institutions and the clinic itself): what the user
// reads, copies and prints as the medication-notebook sheet. Separators inside a line are the
// full-width space U+3000; lines end in CR LF.
#pragma once

#include "orca/answers/MedicalAccounting.h"
#include "orca/answers/TPrescription.h"

#include <QDate>
#include <QList>
#include <QString>

inline constexpr char16_t kFullWidthSpace = u'\u3000';
inline constexpr char16_t kLineEnd[] = u"\r\n";

// --- Rules both day formats share ---

// The drugs of one day with the same number of days, in the drugs' order.
struct DaysGroup {
    qint32 days = 0;
    QList<int> items; // indexes into the day's drugs
};

// Groups the drugs of one day by their number of days: the distinct values in the order they
// first appear, then ordered largest first by an exchange sort.
QList<DaysGroup> groupByDays(const QList<qint32>& daysOfDrugs);

// A drug line: the name, then U+3000, the quantity and the unit when the quantity is not blank
// (without a quantity the unit is not shown either).
QString drugLine(const QString& name, const QString& quantity, const QString& unit);

// The line after a group: two U+3000, the number of days and "日分".
QString daysLine(qint32 days);

// --- The clinic itself ---

// The date line of an own-clinic day: "yyyy-mm-dd" with every "-" replaced by ".".
QString selfDateText(const QString& day);

// The block of one own-clinic day: the date line, then the drugs grouped by Days, largest
// first, each group followed by a days line when Days > 0 and either Days is not 1 or the
// group holds an oral drug (one day of an oral drug is still a prescription of days, one
// ointment is not). No drugs give no lines.
QStringList selfDayLines(const QString& day, const QList<TSelfDrug>& drugs);

// Appends a day's block to the memo MemoSelf (its lines), after a blank line when the memo
// already holds lines.
void appendSelfDay(QStringList& memo, const QString& day, const QList<TSelfDrug>& drugs);

// --- Other institutions ---

// Today minus five months as "yyyymm" followed by "01": a latest day on or after it lies in
// the half year shown by default (the current month and the five before it).
QString HalfYearStartDate(const QDate& today);

// The date of a dispensing day as shown: "yyyy.mm.dd" from PrescDate ("yyyymmdd").
QString tainDateText(const QString& prescDate);

// The text of other institutions' dispensing days, newest first.
//  institutionName: only that institution (names compared trimmed); empty for all.
//  excludedCode: leave out institutions whose code ends with it; empty for none.
//  latestOnly: only each institution's latest day (all records of that day);
//  halfYear (with latestOnly): only institutions whose latest day is on or after
//    HalfYearStartDate(today);
//  dateOnly: date lines without the institution name.
// Pharmacy days are always left out. No record gives the empty text.
QString BuildTainText(const QList<TPrescription>& prescList, const QString& institutionName,
                      const QString& excludedCode, bool latestOnly, bool halfYear, bool dateOnly, const QDate& today);
