// SPDX-License-Identifier: MIT
// import-cert and certs of the command line.
#include "CertificateCommands.h"

#include "core/TextRules.h"
#include "platform/CertStore.h"
#include "platform/Console.h"
#include "settings/CertificateImport.h"

#include <QFile>

namespace {

QString withoutFinalLineBreak(QString text)
{
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

std::optional<QString> passwordFromStdin()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return std::nullopt;
    return withoutFinalLineBreak(QString::fromUtf8(in.readAll()));
}

// The masked prompt of the window, on the terminal.
std::optional<QString> passwordFromTerminal(QTextStream& err)
{
    return Console::askLine(err, CertificateImport::passwordPrompt() + QStringLiteral(": "), true);
}

} // namespace

int runImportCert(const QString& file, const std::function<std::optional<QString>()>& password, QTextStream& err)
{
    const CertificateImport::Outcome outcome = CertificateImport::importFile(file, password);
    Ui::MessageKind kind;
    QString text;
    if (CertificateImport::messageFor(outcome, kind, text))
        Console::printMessage(err, text);
    return outcome.result == CertificateImport::Result::Imported ? 0 : 1;
}

int runImportCert(const QString& file, bool passwordStdin, QTextStream& out, QTextStream& err)
{
    Q_UNUSED(out); // every line of the import is a message
    if (passwordStdin)
        return runImportCert(file, &passwordFromStdin, err);
    return runImportCert(
        file, [&err] { return passwordFromTerminal(err); }, err);
}

int runCerts(QTextStream& out, QTextStream& err)
{
    Q_UNUSED(err); // an empty or missing store lists nothing
    for (const StoredCertificate& certificate : CertStore().certificates()) {
        out << recordLine({certificate.thumbprint, certificate.subject, certificate.issuer,
                           certificate.expiry.toString(QStringLiteral("yyyy/MM/dd")),
                           certificate.hasKey ? QStringLiteral("key") : QString()})
            << '\n';
    }
    out.flush();
    return 0;
}
