// SPDX-License-Identifier: MIT
// The request layer against orca-sim's cloud form, which demands a client certificate: the
// 12044 advice before the import, the answer after it.
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"
#include "settings/CertificateCommands.h"

#include "core/ApiKey.h"
#include "core/Settings.h"

#include "OrcaSimProcess.h"
#include "TempHome.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

namespace {

TEST(OrcaSimClientCertificate, AdviceWithoutTheImportAnswerAfterIt)
{
    TempHome home;
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    OrcaSimProcess sim(QStringLiteral(ORCA_SIM_PATH));
    ASSERT_TRUE(sim.start({QStringLiteral("--tls-cert"), TestCertificates::path(QStringLiteral("server.pem")),
                           QStringLiteral("--tls-key"), TestCertificates::path(QStringLiteral("server.key")),
                           QStringLiteral("--client-ca"), TestCertificates::path(QStringLiteral("root-ca.pem")),
                           QStringLiteral("--user"), QStringLiteral("ormaster"), QStringLiteral("--key"),
                           QStringLiteral("demo-api-key")}))
        << qPrintable(sim.errorText());

    WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("URL"), sim.baseUrl());
    WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("APIUSER"), QStringLiteral("ormaster"));
    WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("CAFILE"), TestCertificates::path(QStringLiteral("root-ca.pem")));
    ASSERT_EQ(WriteApiKey(QStringLiteral("demo-api-key")), QString());

    OrcaClient orca;
    orca.retryWaitMs = 0;
    orca.loadSettings();
    orca.setClientCertificateProvider(makeClientCertificateProvider());
    const QString path = QStringLiteral("api01rv2/patientgetv2?id=00001");

    EXPECT_EQ(orca.SendOrcaRequest(path, QString()), QString());
    // The log carries the advice on one line, its lines joined by " / ".
    const QString advice = WinHttpErrorMessage(QStringLiteral("(12044)")).replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    const QStringList before = home.logMessages();
    EXPECT_TRUE(before.contains(QStringLiteral("Hint: ") + advice)) << before.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral("ClientCert: 使用できる証明書がありません")));

    // What a clinic's IT helper runs: the command-line import.
    QString errText;
    QTextStream err(&errText);
    ASSERT_EQ(runImportCert(TestCertificates::path(QStringLiteral("client.p12")),
                            [] { return std::optional<QString>(TestCertificates::password()); }, err),
              0)
        << errText.toStdString();
    orca.httpClient().dropConnections();

    const QString answer = orca.SendOrcaRequest(path, QString());
    ASSERT_FALSE(answer.isEmpty()) << home.logMessages().join(QLatin1Char('\n')).toStdString();
    QFile file(answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<Api_Result type=\"string\">00</Api_Result>"));
    const QStringList after = home.logMessages().mid(before.size());
    EXPECT_TRUE(after.contains(QStringLiteral("ClientCert: [0] を使用"))) << after.join(QLatin1Char('\n')).toStdString();
}

} // namespace
