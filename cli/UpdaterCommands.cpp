// SPDX-License-Identifier: MIT
#include "UpdaterCommands.h"

#include "core/Settings.h"
#include "core/TextRules.h"
#include "platform/FileVersion.h"
#include "updater/signature/InstallerSignature.h"

#include <QFile>
#include <QTextStream>

int runFileVersion(const QString& file, QTextStream& out, QTextStream& err)
{
    if (!QFile::exists(file)) {
        err << QStringLiteral("ファイルがありません: ") << file << '\n';
        return 1;
    }
    const QString version = FileVersion::fileVersionString(file);
    if (version.isEmpty()) {
        err << QStringLiteral("バージョン情報（FileVersion）がありません: ") << file << '\n';
        return 1;
    }
    out << '[' << version << "]\n";
    return 0;
}

int runVerifySignature(const QString& file, QTextStream& out, QTextStream& err)
{
    // The bytes read here are the bytes checked, as Quorvel does with a download.
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        err << QStringLiteral("ファイルを読めません: ") << file << '\n';
        return 1;
    }
    const QByteArray bytes = in.readAll();
    const Result<VerifiedSigner> signer = VerifyInstallerSignature(bytes, installationSignerPolicy(installFolder()));
    if (!signer) {
        err << signer.error().message << '\n';
        return 1;
    }
    out << recordLine({signer->subject, signer->sha1Thumbprint}) << '\n';
    return 0;
}
