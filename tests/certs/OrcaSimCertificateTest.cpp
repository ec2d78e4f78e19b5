// SPDX-License-Identifier: MIT
// The request layer and the connection test against orca-sim's cloud form, which asks for a
// client certificate: the 12044 advice before the import, the answer after it, and the number
// each kind of refusal or failure gets under TLS 1.2 and TLS 1.3.
#include "cli/CertificateCommands.h"
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"
#include "settings/CertificateImport.h"
#include "settings/ConnectionTest.h"
#include "settings/SettingValues.h"

#include "core/ApiKey.h"
#include "core/Settings.h"
#include "platform/CertStore.h"

#include "HoldingTlsServer.h"
#include "OrcaSimProcess.h"
#include "TempHome.h"
#include "TestCertificates.h"

#include <QFile>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The Windows HTTP number a logged transport message carries: "lead: (12029) detail".
int loggedNumber(const QString& message)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^[^(]*\\((\\d+)\\)")).match(message);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The response file of an answer, or the empty text when there is none.
QString fileOf(const Result<OrcaAnswer>& answer)
{
    return answer ? answer->file : QString();
}

// orca-sim as WebORCA in the cloud: https with the test PKI, a client certificate of the test
// root asked for (demanded unless `optional`), at most `tlsMax`.
std::unique_ptr<OrcaSimProcess> startCloudSim(const QString& tlsMax, bool optional = false,
                                              const QStringList& faults = {})
{
    auto sim = std::make_unique<OrcaSimProcess>(QStringLiteral(ORCA_SIM_PATH));
    QStringList args{QStringLiteral("--tls-cert"),  TestCertificates::path(QStringLiteral("server.pem")),
                     QStringLiteral("--tls-key"),   TestCertificates::path(QStringLiteral("server.key")),
                     QStringLiteral("--client-ca"), TestCertificates::path(QStringLiteral("root-ca.pem")),
                     QStringLiteral("--tls-max"),   tlsMax,
                     QStringLiteral("--user"),      QStringLiteral("ormaster"),
                     QStringLiteral("--key"),       QStringLiteral("demo-api-key")};
    if (optional)
        args << QStringLiteral("--client-cert-optional");
    for (const QString& rule : faults)
        args << QStringLiteral("--fault") << rule;
    if (!sim->start(args)) {
        ADD_FAILURE() << sim->errorText().toStdString();
        return nullptr;
    }
    return sim;
}

// The settings of a clinic whose ORCA is at `baseUrl`; the test root is trusted through CAFILE.
void configureFor(const QString& baseUrl)
{
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("URL"), baseUrl).ok());
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("APIUSER"), QStringLiteral("ormaster")).ok());
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("CAFILE"),
                              TestCertificates::path(QStringLiteral("root-ca.pem")))
                    .ok());
    ASSERT_TRUE(WriteApiKey(QStringLiteral("demo-api-key")).ok());
}

void importIntoStore(const QString& p12)
{
    CertStore store;
    ASSERT_EQ(CertificateImport::importBytes(TestCertificates::bytes(p12), TestCertificates::password(), store).result,
              CertificateImport::Result::Imported);
}

QString oneLine(QString advice)
{
    return advice.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
}

TEST(OrcaSimClientCertificate, AdviceWithoutTheImportAnswerAfterIt)
{
    TempHome home;
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    const auto sim = startCloudSim(QStringLiteral("1.3"));
    ASSERT_TRUE(sim);
    configureFor(sim->baseUrl());

    OrcaClient orca;
    orca.retryWaitMs = 0;
    orca.loadSettings();
    orca.setClientCertificateProvider(makeClientCertificateProvider());
    const QString path = QStringLiteral("api01rv2/patientgetv2?id=00001");

    EXPECT_EQ(fileOf(orca.SendOrcaRequest(path, QString())), QString());
    // The log carries the advice on one line, its lines joined by " / ".
    const QString advice = oneLine(WinHttpErrorMessage(Error{ErrorKind::Transport, 12044, QString()}));
    const QStringList before = home.logMessages();
    EXPECT_TRUE(before.contains(QStringLiteral("Hint: ") + advice)) << before.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral("ClientCert: 使用できる証明書がありません")));

    // What a clinic's IT helper runs: the command-line import.
    QString errText;
    QTextStream err(&errText);
    ASSERT_EQ(runImportCert(
                  TestCertificates::path(QStringLiteral("client.p12")),
                  [] { return std::optional<QString>(TestCertificates::password()); }, err),
              0)
        << errText.toStdString();
    orca.httpClient().dropConnections();

    const QString answer = fileOf(orca.SendOrcaRequest(path, QString()));
    ASSERT_FALSE(answer.isEmpty()) << home.logMessages().join(QLatin1Char('\n')).toStdString();
    QFile file(answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<Api_Result type=\"string\">00</Api_Result>"));
    const QStringList after = home.logMessages().mid(before.size());
    EXPECT_TRUE(after.contains(QStringLiteral("ClientCert: [0] を使用")))
        << after.join(QLatin1Char('\n')).toStdString();
}

// Under TLS 1.2 the server's refusal ends the handshake; under TLS 1.3 its alert arrives with
// the first read after the handshake, where libcurl calls it a receive error. Either way the
// refusal is told apart from a lost connection: no certificate for a server that demands one is
// 12044, a certificate the server refused is 12175 (whose advice names the expiry), neither is
// retried; a time-out or reset after an optional request keeps its own number and its retries.
TEST(OrcaSimClientCertificate, RefusalsAndFailuresGetTheirOwnNumber_Tls12And13)
{
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    enum class Server {
        Demanding, // orca-sim refusing a handshake without a certificate of the test root
        Asking,    // orca-sim asking for one and resetting patient 00003's request
        Holding,   // asking for one too, and never answering a request
    };
    struct Case {
        const char* name;
        Server server;
        QString importFile; // empty: nothing in the store
        QString id;
        QList<int> codes; // the number each attempt carries (one of these)
        int attempts;
    } cases[] = {
        {"demanded, none presented", Server::Demanding, {}, QStringLiteral("00001"), {12044}, 1},
        {"demanded, expired presented",
         Server::Demanding,
         QStringLiteral("expired.p12"),
         QStringLiteral("00001"),
         {12175},
         1},
        {"another CA's presented", Server::Demanding, QStringLiteral("other.p12"), QStringLiteral("00001"), {12175}, 1},
        {"asked, none presented, time-out", Server::Holding, {}, QStringLiteral("00002"), {12002}, 3},
        {"asked, none presented, reset", Server::Asking, {}, QStringLiteral("00003"), {12030, 12031}, 3},
    };
    for (const QString& tlsMax : {QStringLiteral("1.2"), QStringLiteral("1.3")}) {
        SCOPED_TRACE("TLS " + tlsMax.toStdString());
        const auto demanding = startCloudSim(tlsMax);
        const auto asking = startCloudSim(tlsMax, true, {QStringLiteral("reset patientgetv2?id=00003")});
        ASSERT_TRUE(demanding && asking);
        const HoldingTlsServer holding(tlsMax, true);
        ASSERT_TRUE(holding.listening());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TempHome home;
            configureFor(c.server == Server::Demanding    ? demanding->baseUrl()
                             : c.server == Server::Asking ? asking->baseUrl()
                                                          : holding.baseUrl());
            if (!c.importFile.isEmpty())
                importIntoStore(c.importFile);

            OrcaClient orca;
            orca.retryWaitMs = 0;
            orca.loadSettings();
            // Refusals and resets end without waiting on the clock, and their handshakes may be
            // slow on a loaded machine: their time-out only guards against a hang. The held
            // request is meant to time out, and does so after each attempt's short wait.
            orca.httpClient().setTimeoutSeconds(c.server == Server::Holding ? 1 : 60);
            orca.setClientCertificateProvider(makeClientCertificateProvider());
            EXPECT_EQ(fileOf(orca.SendOrcaRequest(QStringLiteral("api01rv2/patientgetv2?id=") + c.id, QString())),
                      QString());

            const QStringList log = home.logMessages();
            const QString text = log.join(QLatin1Char('\n'));
            int attempts = 0;
            for (qsizetype i = 0; i < log.size(); ++i) {
                if (!log[i].startsWith(QStringLiteral("HTTP Error (attempt")))
                    continue;
                ++attempts;
                const int code = loggedNumber(log[i].mid(log[i].indexOf(QStringLiteral("): ")) + 3));
                EXPECT_TRUE(c.codes.contains(code)) << code << '\n' << text.toStdString();
                EXPECT_EQ(log.value(i + 1), HintLine(Error{ErrorKind::Transport, code, QString()}));
                // A refusal names the server's alert, not the closed socket libcurl met after it.
                if (code == 12044 || code == 12175) {
                    EXPECT_TRUE(log[i].contains(QStringLiteral("alert"))) << log[i].toStdString();
                }
            }
            EXPECT_EQ(attempts, c.attempts) << text.toStdString();
            if (c.codes.contains(12175)) {
                EXPECT_TRUE(text.contains(QStringLiteral("2. その証明書の有効期限が切れていないか")));
            }
        }
    }
}

// The settings window's connection test against the same server: without a certificate the
// advice box names the import; after the import (which drops the open connections) the test
// logs in.
TEST(OrcaSimClientCertificate, ConnectionTestAdviceWithoutTheImportLoginAfterIt)
{
    TempHome home;
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    const auto sim = startCloudSim(QStringLiteral("1.3"));
    ASSERT_TRUE(sim);
    configureFor(sim->baseUrl());

    SettingValues values = SettingValues::defaults();
    values.CHCK = ConnectionKind::Cloud;
    values.URL = sim->baseUrl();
    ConnectionTest test;

    const ConnectionTest::Outcome refused =
        test.ORCALogin(values, QStringLiteral("ormaster"), QStringLiteral("demo-api-key"));
    EXPECT_FALSE(refused.responded);
    EXPECT_EQ(loggedNumber(refused.message), 12044) << refused.message.toStdString();
    EXPECT_EQ(refused.advice, WinHttpErrorMessage(Error{ErrorKind::Transport, 12044, QString()}));
    EXPECT_EQ(refused.memo, QStringLiteral("エラー: ") + refused.message);
    EXPECT_TRUE(ConnectionTest::adviceBoxText(refused).contains(
        QStringLiteral("「証明書インポート」から証明書を登録してください。")));
    EXPECT_FALSE(QFile::exists(ConnectionTest::resFile()));

    importIntoStore(QStringLiteral("client.p12"));
    test.NetHTTPClient1().dropConnections();
    const ConnectionTest::Outcome answered =
        test.ORCALogin(values, QStringLiteral("ormaster"), QStringLiteral("demo-api-key"));
    EXPECT_TRUE(answered.succeeded()) << answered.message.toStdString();
    EXPECT_EQ(answered.memo, QStringLiteral("ログイン成功 Code=200"));
    EXPECT_TRUE(QFile::exists(ConnectionTest::resFile()));
    EXPECT_TRUE(home.logMessages().contains(QStringLiteral("ClientCert: [0] を使用")));
}

} // namespace
