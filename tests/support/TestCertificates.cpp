// SPDX-License-Identifier: MIT
// Runs make-test-certs.sh into a temporary folder on first use.
#include "TestCertificates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace TestCertificates {

// Made once per build and script version and shared by every test process (ctest runs
// each test in a process of its own, some in parallel): a lock lets one process make the
// files while the others wait, and a finished set appears by one rename.
QString folder()
{
    static const QString made = []() -> QString {
        const QString script = QStringLiteral(TOLVANE_SOURCE_DIR "/tests/support/make-test-certs.sh");
        QFile scriptFile(script);
        if (!scriptFile.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << script.toStdString();
            return {};
        }
        const QString version = QString::fromLatin1(
            QCryptographicHash::hash(scriptFile.readAll(), QCryptographicHash::Sha1).toHex().left(12));
        const QString base = QStringLiteral(TOLVANE_BINARY_DIR "/tests/certs");
        const QString target = base + QStringLiteral("/pki-") + version;
        QDir().mkpath(base);
        QLockFile lock(target + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        if (!lock.lock()) {
            ADD_FAILURE() << "cannot lock " << target.toStdString();
            return {};
        }
        if (QFileInfo::exists(target + QStringLiteral("/password.txt")))
            return target;

        QTemporaryDir work(target + QStringLiteral(".making-XXXXXX"));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("bash"), {script, work.path()});
        const bool ok =
            process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok) {
            ADD_FAILURE() << "make-test-certs.sh failed: " << process.readAll().toStdString();
            return {};
        }
        QDir(target).removeRecursively();
        if (!QDir().rename(work.path(), target)) {
            ADD_FAILURE() << "cannot move the certificates to " << target.toStdString();
            return {};
        }
        work.setAutoRemove(false);
        return target;
    }();
    return made;
}

QString path(const QString& name)
{
    return folder() + QLatin1Char('/') + name;
}

QByteArray bytes(const QString& name)
{
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

QString password()
{
    return QString::fromUtf8(bytes(QStringLiteral("password.txt")));
}

QString thumbprint(const QString& pemName)
{
    const QByteArray pem = bytes(pemName);
    const QByteArray begin("-----BEGIN CERTIFICATE-----");
    const qsizetype start = pem.indexOf(begin);
    const qsizetype end = pem.indexOf("-----END CERTIFICATE-----");
    if (start < 0 || end < start)
        return {};
    const QByteArray der = QByteArray::fromBase64(pem.mid(start + begin.size(), end - start - begin.size()));
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper());
}

QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path, file.readAll());
    }
    return files;
}

} // namespace TestCertificates
