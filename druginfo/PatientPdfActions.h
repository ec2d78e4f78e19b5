// SPDX-License-Identifier: MIT
// What the drug-information window does with the patient's PDFs: opening one in the viewer and
// taking the consultation history of the drug-information PDF.
#pragma once

#include "base/Result.h"
#include "orca/answers/TPrescription.h"
#include "pdf/PatientPdfs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Ui;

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

// The patient's drug-information PDF as the consultation-history step reads it: the first file
// in listing order whose text holds the patient's name, with that text.
struct DrugInfoPdf {
    QString path;
    QString text;
};
// Reads the patient's drug-information PDFs up to the first that names the patient; nullopt
// when none does (or there is no PDF folder or patient). The error is that of a file that
// cannot be read, where the reading stopped.
Result<std::optional<DrugInfoPdf>> ReadDrugInfoPdf(const QString& patientId, const QString& patientName);

// The consultation-history step on a PDF read by ReadDrugInfoPdf: its log lines, and the
// entries it adds to medInstMonths (as CollectPdfConsultationHistory).
Result<void> AddPdfConsultationHistory(const std::optional<DrugInfoPdf>& pdf, const QString& selfInstCd,
                                       const QList<TPrescription>& prescList, QStringList& medInstMonths);
