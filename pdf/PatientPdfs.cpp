// SPDX-License-Identifier: MIT
// The patient's PDFs in the PDF folder: finding, opening, and what the drug-information window reads from them.
#include "pdf/PatientPdfs.h"

#include "core/ActionSettings.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "core/Ui.h"
#include "pdf/IsMedicalInstitutionName.h"
#include "pdf/PdfDateExtract.h"
#include "pdf/PdfTextReader.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool folderExists(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

} // namespace

QString ResolvePdfFolder()
{
    const QString value = currentActionSettings().pdfFolder;
    if (trimText(value).isEmpty())
        return installFolder();
    return value;
}

bool MatchesPdfMask(const QString& fileName, const QString& mask)
{
    // Iterative wildcard match with one backtrack point: linear in practice, never recursive.
    qsizetype n = 0, m = 0, starMask = -1, starName = 0;
    while (n < fileName.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starMask = m++;
            starName = n;
        } else if (m < mask.size()
                   && (mask[m] == QLatin1Char('?')
                       || foldAscii(mask[m].unicode()) == foldAscii(fileName[n].unicode()))) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

QStringList ListPatientPdfs(const QString& mask, const QString& patientId)
{
    const QString folder = ResolvePdfFolder();
    const QString key = QLatin1Char('_') + patientId + QLatin1Char('X');
    QStringList names;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        if (MatchesPdfMask(name, mask) && name.contains(key))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const QString la = asciiLower(a);
        const QString lb = asciiLower(b);
        return la != lb ? la < lb : a < b;
    });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths.append(dir.filePath(name));
    return paths;
}

void OpenPatientPdf(Ui& ui, const QString& patientId, const QString& mask, const QString& notFoundMessage)
{
    if (!folderExists(ResolvePdfFolder()))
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

Result<void> CollectPdfConsultationHistory(const QString& patientId, const QString& patientName,
                                           const QString& selfInstCd, const QList<TPrescription>& prescList,
                                           QStringList& medInstMonths)
{
    if (!folderExists(ResolvePdfFolder()) || isBlank(patientId))
        return {};
    try {
        for (const QString& path : ListPatientPdfs(QString::fromUtf16(kDrugInfoPdfMask), patientId)) {
            const Result<QString> text = ExtractPdfText(path);
            if (!text)
                return text.error();
            // The folder may hold another patient's file under a mistyped ID: only a file
            // that names the patient is taken as theirs.
            if (text->isEmpty() || patientName.isEmpty() || !text->contains(patientName))
                continue;
            logLine(QStringLiteral("PDF患者名一致: ") + QFileInfo(path).fileName());

            QStringList entries;
            ConsultationHistoryFromText(*text, entries);
            logLine(QStringLiteral("PDF抽出件数: ") + QString::number(entries.size()));
            for (const QString& entry : entries)
                logLine(QStringLiteral("PDF: ") + entry);

            // The clinic's own visits are in its own history already: with the own
            // institution code set, its name and the names of its own prescriptions drop them.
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
                        if (p.InstitutionCd.endsWith(selfInstCd) && !p.InstitutionName.isEmpty()
                            && name.contains(p.InstitutionName))
                            keep = false;
                    }
                }
                if (keep && !medInstMonths.contains(entry))
                    medInstMonths.append(entry);
            }
            return {};
        }
    } catch (const FileError& e) {
        return Error{ErrorKind::File, 0, e.text()};
    }
    return {};
}

Result<CheckupMonth> CheckupMonthFromPdf(const QString& patientId)
{
    CheckupMonth result;
    if (!folderExists(ResolvePdfFolder()) || isBlank(patientId))
        return result;
    const QStringList paths = ListPatientPdfs(QString::fromUtf16(kCheckupPdfMask), patientId);
    if (paths.isEmpty())
        return result;
    const Result<QString> month = ExtractImplementationMonth(paths.first());
    if (!month)
        return month.error();
    result.month = *month;
    if (isBlank(result.month))
        result.month = QFileInfo(paths.first()).lastModified().toLocalTime().toString(QStringLiteral("yyyy-MM"));
    result.found = true;
    return result;
}
