// SPDX-License-Identifier: MIT
// The command line's listing of a patient's PDF files. Apart from the other PDF commands: it
// reads the settings (the PDF folder), which those do not need.
#include "PdfCommands.h"

#include "core/TextRules.h"
#include "pdf/PatientPdfs.h"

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
