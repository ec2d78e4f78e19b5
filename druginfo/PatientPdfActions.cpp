// SPDX-License-Identifier: MIT
// Opening the patient's PDFs and reading the drug-information PDF's consultation history.
#include "PatientPdfActions.h"

#include "core/ActionSettings.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "core/Ui.h"
#include "orca/answers/InstitutionCodes.h"
#include "pdf/IsMedicalInstitutionName.h"
#include "pdf/PdfDateExtract.h"
#include "pdf/PdfTextReader.h"

#include <QFileInfo>

void OpenPatientPdf(Ui& ui, const QString& patientId, const QString& mask, const QString& notFoundMessage)
{
    if (!PdfFolderExists())
        return;
    if (isBlank(patientId)) {
        ui.messageBox(Ui::MessageKind::Warning, QString::fromUtf16(kSelectPatientFirst));
        return;
    }
    const QStringList paths = ListPatientPdfs(mask, patientId);
    if (!paths.isEmpty()) {
        // Only the first file, also when the patient has several; the viewer's result is not
        // the clinic's concern here.
        ui.shellOpen(paths.first());
        return;
    }
    ui.messageBox(Ui::MessageKind::Information, notFoundMessage);
}

Result<std::optional<DrugInfoPdf>> ReadDrugInfoPdf(const QString& patientId, const QString& patientName)
{
    if (!PdfFolderExists() || isBlank(patientId))
        return std::optional<DrugInfoPdf>();
    for (const QString& path : ListPatientPdfs(QString::fromUtf16(kDrugInfoPdfMask), patientId)) {
        Result<QString> text = ExtractPdfText(path);
        if (!text)
            return text.error();
        // The folder may hold another patient's file under a mistyped ID: only a file
        // that names the patient is taken as theirs.
        if (text->isEmpty() || patientName.isEmpty() || !text->contains(patientName))
            continue;
        return std::optional<DrugInfoPdf>(DrugInfoPdf{path, std::move(text).value()});
    }
    return std::optional<DrugInfoPdf>();
}

Result<void> AddPdfConsultationHistory(const std::optional<DrugInfoPdf>& pdf, const QString& selfInstCd,
                                       const QList<TPrescription>& prescList, QStringList& medInstMonths)
{
    if (!pdf)
        return {};
    WriteLog(QStringLiteral("PDF患者名一致: ") + QFileInfo(pdf->path).fileName());

    QStringList entries;
    ConsultationHistoryFromText(pdf->text, entries);
    WriteLog(QStringLiteral("PDF抽出件数: ") + QString::number(entries.size()));
    for (const QString& entry : entries)
        WriteLog(QStringLiteral("PDF: ") + entry);

    // The clinic's own visits are in its own history already: with the own institution code
    // set, its name and the names of its own prescriptions drop them.
    const QString ownName = selfInstCd.isEmpty() ? QString() : currentActionSettings().institutionName;
    for (const QString& entry : entries) {
        const QString name = entry.left(entry.indexOf(QLatin1Char('=')));
        bool keep = IsMedicalInstitutionName(name);
        if (keep && !selfInstCd.isEmpty()) {
            if (!ownName.isEmpty() && name.contains(ownName))
                keep = false;
            for (const TPrescription& p : prescList) {
                if (!keep)
                    break;
                if (isOwnClinicCode(p.InstitutionCd, selfInstCd) && !p.InstitutionName.isEmpty()
                    && name.contains(p.InstitutionName))
                    keep = false;
            }
        }
        if (keep && !medInstMonths.contains(entry))
            medInstMonths.append(entry);
    }
    return {};
}

Result<void> CollectPdfConsultationHistory(const QString& patientId, const QString& patientName,
                                           const QString& selfInstCd, const QList<TPrescription>& prescList,
                                           QStringList& medInstMonths)
{
    const Result<std::optional<DrugInfoPdf>> pdf = ReadDrugInfoPdf(patientId, patientName);
    if (!pdf)
        return pdf.error();
    return AddPdfConsultationHistory(*pdf, selfInstCd, prescList, medInstMonths);
}
