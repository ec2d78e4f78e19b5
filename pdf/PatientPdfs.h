// SPDX-License-Identifier: MIT
// The patient's PDFs in the PDF folder: finding, opening, and what the drug-information window reads from them.
#pragma once

#include "base/Result.h"
#include "pdf/TPrescription.h"

#include <QList>
#include <QString>
#include <QStringList>

class Ui;

// Other software stores the clinic's patient documents in one folder: drug-information PDFs
// "YZK*.pdf" and specific-health-checkup PDFs "TKK*.pdf". A file belongs to a patient when
// its name holds "_" + patient ID + "X". Nothing here writes, moves or deletes them.
inline constexpr char16_t kDrugInfoPdfMask[] = u"YZK*.pdf";
inline constexpr char16_t kCheckupPdfMask[] = u"TKK*.pdf";
inline constexpr char16_t kDrugInfoPdfNotFound[] = u"該当患者の薬剤PDFが見つかりませんでした。";
inline constexpr char16_t kCheckupPdfNotFound[] = u"該当患者の特定健診PDFが見つかりませんでした。";
inline constexpr char16_t kSelectPatientFirst[] = u"患者を選択してください。";

// [PARAMA] SAVETXT as written, or the installation folder (ending with "/") when it is blank.
QString ResolvePdfFolder();

// Whether a file name matches a mask such as "YZK*.pdf": "*" any run of characters, "?" any
// one character, letters compared without regard to ASCII case.
bool MatchesPdfMask(const QString& fileName, const QString& mask);

// The files directly in the PDF folder (no subfolders) that match the mask and whose name
// holds "_" + patientId + "X" (case-sensitive), in listing order: ascending by file name
// without regard to ASCII case, the order the clinics' Windows machines list them in.
QStringList ListPatientPdfs(const QString& mask, const QString& patientId);

// The buttons "PDF_Y" and "PDF_T": opens the patient's first matching file in the desktop's
// default viewer, or says why not. Does nothing when the PDF folder does not exist.
void OpenPatientPdf(Ui& ui, const QString& patientId, const QString& mask, const QString& notFoundMessage);

// Adds the consultation history of the patient's drug-information PDF (the first one whose
// text holds the patient's name) to medInstMonths ("name=YYYY-MM"), leaving out pharmacies,
// what is not a medical institution and, when the own institution code is set, the clinic
// itself. The error is the one that stopped it: a file that cannot be read, a log that cannot
// be written.
Result<void> CollectPdfConsultationHistory(const QString& patientId, const QString& patientName,
                                           const QString& selfInstCd, const QList<TPrescription>& prescList,
                                           QStringList& medInstMonths);

// The checkup month of the patient's first checkup PDF: its implementation month, or the
// month the file was last modified when its text names none.
struct CheckupMonth {
    bool found = false; // the patient has a checkup PDF
    QString month;      // "yyyy-mm"
};
// The error is that of a file that exists but cannot be read.
Result<CheckupMonth> CheckupMonthFromPdf(const QString& patientId);
