// SPDX-License-Identifier: MIT
// The patient's PDFs in the PDF folder.
#include "pdf/PatientPdfs.h"

#include "core/ActionSettings.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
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

bool PdfFolderExists()
{
    return folderExists(ResolvePdfFolder());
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
