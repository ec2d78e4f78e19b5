// SPDX-License-Identifier: MIT
// The other-institution history of the opened patient: what the national online service
// reports through ORCA (drug information, medical information, checkups), read from ORCA's
// answers into plain values. Nothing here sends a request: the opening sequence sends them
// and hands each answer's text to the readers below.
#pragma once

#include "orca/answers/DrugInformation.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The per-patient fields the drug-information window keeps for other institutions.
struct TainHistory {
    // Months "yyyy-mm" whose drug detail is requested; newest first once the summary is read.
    QStringList FMonthList;
    // Dispensing days of every month, months in FMonthList order, days in answer order.
    QList<TPrescription> FPrescList;
    // "name|yyyy-mm": institutions the drug-information summary names per month.
    QStringList FInstMonthMap;
    // "name=yyyy-mm": institutions from the medical information and the drug-information PDF.
    QStringList FMedInstMonths;
    // Checkup dates "yyyy-mm-dd" as ORCA sent them.
    QStringList FTkkDates;
    // Birth date as the summary sent it; the age is shown from it.
    QString FBirthDate;
    // The summary named at least one month.
    bool FDrug01HasMonth = false;
    // The summary was answered and the PDF history added (set by the opening sequence).
    bool FDrugLoadOK = false;
};

// The start of loading a patient's history: both flags false; with a blank patient ID
// nothing else changes and the result is false (no request is to be sent). Otherwise every
// list is emptied, so nothing of a previously opened patient survives a failed summary
// request, and the result is true. FBirthDate is the caller's to empty before.
bool beginTainHistory(TainHistory& history, const QString& patientId);

// --- Drug information, request number 01 (the summary; readers in DrugInformation.h) ---

// Takes a read summary into the history (FMonthList, FInstMonthMap, FDrug01HasMonth, and
// FBirthDate when the answer sent one).
void applyDrugSummary(TainHistory& history, const DrugSummary& summary);

// The months whose detail is requested, newest first: the summary's months plus the month
// of `today` and the eleven before it, each once.
QStringList tainDetailMonths(const QStringList& summaryMonths, const QDate& today);
// "DrugGet02 months: " + the months joined by ",".
QString drugGet02MonthsLogLine(const QStringList& months);

// --- Medical information, request number 01 ---

// The two months asked for: the empty text (ORCA's latest months) and the month of `today`
// six months back ("yyyy-mm").
QStringList medInfoRequestMonths(const QDate& today);
