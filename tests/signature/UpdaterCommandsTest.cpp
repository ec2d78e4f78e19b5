// SPDX-License-Identifier: MIT
// file-version and verify-signature with the installation's settings.
#include "cli/UpdaterCommands.h"

#include "CommandRun.h"
#include "Fixtures.h"
#include "TempHome.h"

#include <QTextStream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(UpdaterCommands, FileVersionInBracketsOrExitOne)
{
    const CommandRun two = capture([](QTextStream& o, QTextStream& e) {
        return runFileVersion(signatureFixture(u"two-translations.exe"_s), o, e);
    });
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.out, u"[ 2.0.1.3 ]\n"_s);

    for (const QString& file : {signatureFixture(u"not-a-pe.html"_s), signatureFixture(u"none.exe"_s)}) {
        const CommandRun none = capture([&](QTextStream& o, QTextStream& e) { return runFileVersion(file, o, e); });
        EXPECT_EQ(none.status, 1) << file.toStdString();
        EXPECT_EQ(none.out, QString());
        EXPECT_FALSE(none.err.isEmpty());
    }
}

TEST(UpdaterCommands, VerifySignatureUsesTheInstallationsSigner)
{
    TempHome home;
    const auto run = [](const QString& name) {
        return capture(
            [&](QTextStream& o, QTextStream& e) { return runVerifySignature(signatureFixture(name), o, e); });
    };
    // No signer configured: nothing passes.
    const CommandRun unset = run(u"maker.exe"_s);
    EXPECT_EQ(unset.status, 1);
    EXPECT_TRUE(unset.err.contains(u"拇印が設定されていない"_s)) << unset.err.toStdString();

    home.writeFile(u"user.ini"_s,
                   "[UPDATE]\nSIGNER=" + fixtureThumbprint(u"maker"_s, u"sha256"_s).toLatin1()
                       + "\nSIGNCA=" + signatureFixture(u"root.pem"_s).toUtf8() + "\n");
    const CommandRun ok = run(u"maker.exe"_s);
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, makerSubject() + u'\t' + fixtureThumbprint(u"maker"_s, u"sha1"_s) + u'\n');

    for (const QString& name :
         {u"other-publisher.exe"_s, u"maker-subject-other-key.exe"_s, u"tampered.exe"_s, u"damaged-signature.exe"_s,
          u"unsigned.exe"_s, u"truncated.exe"_s, u"not-a-pe.html"_s, u"missing.exe"_s}) {
        const CommandRun refused = run(name);
        EXPECT_EQ(refused.status, 1) << name.toStdString();
        EXPECT_EQ(refused.out, QString()) << name.toStdString();
        EXPECT_FALSE(refused.err.isEmpty()) << name.toStdString();
    }
}
