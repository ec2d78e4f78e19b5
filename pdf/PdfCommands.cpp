// SPDX-License-Identifier: MIT
// The command-line forms of the PDF reader, for support staff finding out why a PDF is or is not recognised.
#include "pdf/PdfCommands.h"

#include "core/TextRules.h"
#include "pdf/PatientPdfs.h"
#include "pdf/PdfDateExtract.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

namespace {

int fail(QTextStream& err, const QString& reason)
{
    err << reason << '\n';
    err.flush();
    return 1;
}

} // namespace

int runPdfText(const QString& file, QTextStream& out, QTextStream& err)
{
    const PdfTextResult text = ExtractPdfText(file);
    if (!text.ok())
        return fail(err, text.error);
    if (!text.text.isEmpty())
        out << text.text << '\n';
    out.flush();
    return 0;
}

int runPdfMonth(const QString& file, QTextStream& out, QTextStream& err)
{
    const PdfTextResult month = ExtractImplementationMonth(file);
    if (!month.ok())
        return fail(err, month.error);
    if (!month.text.isEmpty())
        out << month.text << '\n';
    out.flush();
    return 0;
}

int runPdfHistory(const QString& file, QTextStream& out, QTextStream& err)
{
    QStringList entries;
    const QString error = ExtractConsultationHistory(file, entries);
    if (!error.isEmpty())
        return fail(err, error);
    for (const QString& entry : entries)
        out << entry << '\n';
    out.flush();
    return 0;
}

int runPdfs(const QString& id, const QString& kind, QTextStream& out, QTextStream& err)
{
    QStringList masks;
    if (kind.isEmpty())
        masks = {QString::fromUtf16(kDrugInfoPdfMask), QString::fromUtf16(kCheckupPdfMask)};
    else if (equalsIgnoreAsciiCase(kind, QStringLiteral("Y")))
        masks = {QString::fromUtf16(kDrugInfoPdfMask)};
    else if (equalsIgnoreAsciiCase(kind, QStringLiteral("T")))
        masks = {QString::fromUtf16(kCheckupPdfMask)};
    else {
        err << QStringLiteral("--kind には Y か T を指定してください。") << '\n';
        err.flush();
        return 2;
    }
    if (isBlank(id)) {
        err << QString::fromUtf16(kSelectPatientFirst) << '\n';
        err.flush();
        return 2;
    }
    const QString folder = ResolvePdfFolder();
    if (!QFileInfo(folder).isDir())
        return fail(err, QStringLiteral("PDFフォルダが見つかりません: ") + QDir::toNativeSeparators(folder));
    for (const QString& mask : masks) {
        for (const QString& path : ListPatientPdfs(mask, id))
            out << QDir::toNativeSeparators(path) << '\n';
    }
    out.flush();
    return 0;
}
