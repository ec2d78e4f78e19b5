// SPDX-License-Identifier: MIT
// tolvane-cli file-version and verify-signature as support runs them, on every fixture.
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

CliRun runCli(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    static QTemporaryDir config;
    env.insert(u"XDG_CONFIG_HOME"_s, config.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVANE_CLI_PATH), args);
    process.closeWriteChannel();
    CliRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void writeUserIni(const QTemporaryDir& home, const QByteArray& text)
{
    QFile file(QDir(home.path()).filePath(u"user.ini"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

TEST(UpdaterCommands, EveryFixtureThroughTheProgram)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The maker's current key by its SHA-256 thumbprint and its expired one by SHA-1, as during
    // a roll-over; the test root beside the installation, named relatively.
    ASSERT_TRUE(QFile::copy(signatureFixture(u"root.pem"_s), QDir(home.path()).filePath(u"test-root.pem"_s)));
    writeUserIni(home,
                 "[UPDATE]\nSIGNER=" + fixtureThumbprint(u"maker"_s, u"sha256"_s).toLatin1() + ", "
                     + fixtureThumbprint(u"maker-expired"_s, u"sha1"_s).toLower().toLatin1()
                     + "\nSIGNCA=test-root.pem\n");

    const QString maker = makerSubject() + u'\t' + fixtureThumbprint(u"maker"_s, u"sha1"_s) + u'\n';
    const QString expired = makerSubject() + u'\t' + fixtureThumbprint(u"maker-expired"_s, u"sha1"_s) + u'\n';
    const struct {
        QString file;
        QString signer;  // verify-signature's output; empty: refused with exit status 1
        QString version; // file-version's output; empty: none, exit status 1
    } cases[] = {
        {u"maker.exe"_s, maker, u"[1.0.0.9]\n"_s},
        {u"maker-sha1.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"maker-older.exe"_s, maker, u"[1.0.0.8]\n"_s},
        {u"inner-payload.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"second-entry.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"content-type-data.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"countersigned-future.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"unknown-unsigned-attribute.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"maker-countersigned.exe"_s, maker, u"[1.0.0.9]\n"_s},
        // A program without a version resource: the block it carries as data is not its own.
        {u"no-version-resource.exe"_s, {}, {}},
        {u"maker-pe32.exe"_s, maker, u"[1.0.0.9]\n"_s},
        {u"two-translations.exe"_s, maker, u"[ 2.0.1.3 ]\n"_s},
        {u"expired-timestamped.exe"_s, expired, u"[1.0.0.9]\n"_s},
        {u"expired-countersigned.exe"_s, expired, u"[1.0.0.9]\n"_s},
        {u"expired-countersigned-not-tsa.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"expired.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"other-publisher.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"maker-subject-other-key.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"maker-tls-certificate.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"tampered.exe"_s, {}, u"[1.0.0.8]\n"_s},
        {u"damaged-signature.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"unsigned.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"truncated.exe"_s, {}, u"[1.0.0.9]\n"_s},
        {u"not-a-pe.html"_s, {}, {}},
        {u"missing.exe"_s, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString path = signatureFixture(c.file);
        const CliRun verify = runCli({u"--home"_s, home.path(), u"verify-signature"_s, path});
        EXPECT_EQ(verify.status, c.signer.isEmpty() ? 1 : 0) << verify.err.toStdString();
        EXPECT_EQ(verify.out, c.signer);
        EXPECT_EQ(verify.err.isEmpty(), !c.signer.isEmpty()) << verify.err.toStdString();

        const CliRun version = runCli({u"--home"_s, home.path(), u"file-version"_s, path});
        EXPECT_EQ(version.status, c.version.isEmpty() ? 1 : 0) << version.err.toStdString();
        EXPECT_EQ(version.out, c.version);
    }
}

TEST(UpdaterCommands, NoSignerRefusesAndWrongUsage)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const CliRun unset = runCli({u"--home"_s, home.path(), u"verify-signature"_s, signatureFixture(u"maker.exe"_s)});
    EXPECT_EQ(unset.status, 1);
    EXPECT_EQ(unset.out, QString());
    EXPECT_TRUE(unset.err.contains(u"拇印が設定されていない"_s)) << unset.err.toStdString();

    for (const QStringList& args :
         {QStringList{u"verify-signature"_s}, QStringList{u"file-version"_s, u"a"_s, u"b"_s}}) {
        const CliRun run = runCli(QStringList{u"--home"_s, home.path()} + args);
        EXPECT_EQ(run.status, 2) << args.join(u' ').toStdString();
    }
}
