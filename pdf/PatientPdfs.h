// SPDX-License-Identifier: MIT
// The patient's PDFs in the PDF folder: finding them and reading the checkup month.
#pragma once

#include "base/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// Whether the PDF folder exists (without it the PDF buttons and readers do nothing).
bool PdfFolderExists();

// Whether a file name matches a mask such as "YZK*.pdf": "*" any run of characters, "?" any
// one character, letters compared without regard to ASCII case.
bool MatchesPdfMask(const QString& fileName, const QString& mask);

// The files directly in the PDF folder (no subfolders) that match the mask and whose name
// holds "_" + patientId + "X" (case-sensitive), in listing order: ascending by file name
// without regard to ASCII case, the order the clinics' Windows machines list them in.
QStringList ListPatientPdfs(const QString& mask, const QString& patientId);

// The checkup month of the patient's first checkup PDF: its implementation month, or the
// month the file was last modified when its text names none.
struct CheckupMonth {
    bool found = false; // the patient has a checkup PDF
    QString month;      // "yyyy-mm"
};
// The error is that of a file that exists but cannot be read.
Result<CheckupMonth> CheckupMonthFromPdf(const QString& patientId);
