// SPDX-License-Identifier: MIT
// The duplicate-medication hint: the same ingredient supplied by two institutions for days
// that overlap, found in the other-institution drug details an opening has already read.
// It is a hint for the doctor only and needs no request of its own.
#pragma once

#include "orca/answers/TPrescription.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// One institution's part in a hint: its latest supply period that overlaps another
// institution's.
struct DuplicatePeriod {
    QString institutionCd;
    QString institutionName; // the name the record of that period carries (its code when blank)
    QDate start;
    QDate end; // start + Times - 1
};

// One ingredient supplied by at least two institutions at once.
struct DuplicateHint {
    QString ingredient;             // IngreN (trimmed) of the first overlapping line in answer order
    QString key;                    // the ingredient compared: NFKC, every blank removed
    QList<DuplicatePeriod> periods; // by start, then institution code

    // The hints of a patient's dispensing days, ordered by `key` in code-point order.
    //
    // A drug line takes part when its day's institution (the prescriber when given, else the
    // dispenser: TPrescription's code) is known and is not a pharmacy, its IngreN is not
    // blank and its Times is at least 1. It supplies the days from its date (the requested
    // month with DiDay) for Times days. Two lines of different institutions with the same
    // ingredient whose periods share a day make a hint when at least one of them ends on or
    // after the first day of the month six months before `today`'s month.
    static QList<DuplicateHint> find(const QList<TPrescription>& prescriptions, const QDate& today);

    // "重複投薬の可能性: INGREDIENT（INSTITUTION M/D〜M/D、...）" for each hint.
    static QStringList windowLines(const QList<DuplicateHint>& hints);
    // The label's text: at most three of the lines, and "ほか N 件" for the rest.
    static QString labelText(const QStringList& lines);
    // One line per ingredient and institution, for the command line:
    // ingredient TAB institution name TAB yyyy-mm-dd TAB yyyy-mm-dd, each ending in LF.
    static QString report(const QList<DuplicateHint>& hints);

    // The first day a hint's period may end on: the first of the month six months back.
    static QDate cutOff(const QDate& today);
    // The ingredient as compared: Unicode NFKC with every blank removed.
    static QString ingredientKey(const QString& ingredient);
};
