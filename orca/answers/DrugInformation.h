// SPDX-License-Identifier: MIT
// The answers of ORCA's online service about other institutions: drug information (request
// numbers 01 and 02) and medical information (request number 01), read into plain records.
// The summary and the medical information are read line by line (AnswerText.h), as ORCA writes
// one element a line; the detail, whose records nest three deep, is read as a document.
#pragma once

#include "TPrescription.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

// Whether a summary names a month at all (of any institution, the clinic's own included):
// the reception list's mark of other institutions.
bool DrugSummaryNamesAMonth(const QByteArray& answer);

// --- Drug information, request number 02 (the dispensing days of one month) ---

struct DrugDetail {
    QList<TPrescription> prescriptions;
    QString logLine; // "ParseOnlineDrugGet02 Error: " + the reason, when the XML cannot be read
};

// Reads one month's detail as an XML document. `month` ("yyyy-mm", the month that was
// requested) dates the records. Pharmacy and own-clinic days are kept; the display filters.
DrugDetail ParseOnlineDrugGet02(const QByteArray& answer, const QString& month);

// --- Medical information, request number 01 ---

// Whether a medical-information answer names an institution by its code (MeTrDiHCd) that is
// neither a pharmacy nor the clinic itself; an empty code counts as another institution.
bool MedicalInformationNamesAnotherInstitution(const QByteArray& answer, const QString& selfInstCd);

struct MedInfo {
    QStringList added;    // new "name=yyyy-mm" entries, in answer order
    QStringList logLines; // "MedGet: " + entry, one per added entry
};

// Reads one medical-information answer. Each MeTrD_Inf_child record is one entry, closed at
// the end of its record (ORCA leaves an empty InOut out); the prescriber is preferred as in
// the summary. Pharmacies, the clinic itself and entries `known` already holds (letter case
// of A-Z ignored) are not added.
MedInfo ParseOnlineMedGet(const QByteArray& answer, const QString& selfInstCd, const QStringList& known);
