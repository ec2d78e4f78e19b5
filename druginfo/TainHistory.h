// SPDX-License-Identifier: MIT
// The other-institution history of the opened patient: what the national online service
// reports through ORCA (drug information, medical information, checkups), read from ORCA's
// answers into plain values. Nothing here sends a request: the opening sequence sends them
// and hands each answer's text to the readers below.
#pragma once

#include "pdf/TPrescription.h"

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

// --- Drug information, request number 01 (the summary) ---

struct DrugSummary {
    QStringList FMonthList;    // the months named, in answer order, each once
    QStringList FInstMonthMap; // "name|yyyy-mm", other institutions only, each once
    QString FBirthDate;        // empty when the answer holds none
    bool FDrug01HasMonth = false;
    QString logLine; // "DrugGet01 months: " + the months joined by ","
};

// Reads the summary. ORCA writes each institution of a month as one MeTrD_Inf_child record
// (MeTrDiHCd, MeTrDiHNm, PrlsHCd, PrlsHNm; empty values left out). Each record is taken as a
// whole: the prescriber (PrlsHCd, PrlsHNm) when it is given, otherwise the dispensing or
// treating institution, dated by the month record around it. Pharmacies and the clinic
// itself are left out of FInstMonthMap; their months still count.
DrugSummary ParseOnlineDrugGet01(const QByteArray& answer, const QString& selfInstCd);

// Takes a read summary into the history (FMonthList, FInstMonthMap, FDrug01HasMonth, and
// FBirthDate when the answer sent one).
void applyDrugSummary(TainHistory& history, const DrugSummary& summary);

// The months whose detail is requested, newest first: the summary's months plus the month
// of `today` and the eleven before it, each once.
QStringList tainDetailMonths(const QStringList& summaryMonths, const QDate& today);
// "DrugGet02 months: " + the months joined by ",".
QString drugGet02MonthsLogLine(const QStringList& months);

// --- Drug information, request number 02 (the dispensing days of one month) ---

struct DrugDetail {
    QList<TPrescription> prescriptions;
    QString logLine; // "ParseOnlineDrugGet02 Error: " + the reason, when the XML cannot be read
};

// Reads one month's detail as an XML document. `month` ("yyyy-mm", the month that was
// requested) dates the records. Pharmacy and own-clinic days are kept; the display filters.
DrugDetail ParseOnlineDrugGet02(const QByteArray& answer, const QString& month);

// --- Medical information, request number 01 ---

// The two months asked for: the empty text (ORCA's latest months) and the month of `today`
// six months back ("yyyy-mm").
QStringList medInfoRequestMonths(const QDate& today);

struct MedInfo {
    QStringList added;    // new "name=yyyy-mm" entries, in answer order
    QStringList logLines; // "MedGet: " + entry, one per added entry
};

// Reads one medical-information answer. Each MeTrD_Inf_child record is one entry, closed at
// the end of its record (ORCA leaves an empty InOut out); the prescriber is preferred as in
// the summary. Pharmacies, the clinic itself and entries `known` already holds (letter case
// of A-Z ignored) are not added.
MedInfo ParseOnlineMedGet(const QByteArray& answer, const QString& selfInstCd, const QStringList& known);
