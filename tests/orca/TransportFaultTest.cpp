// SPDX-License-Identifier: MIT
// Every kind of transport fault through SendOrcaRequest against orca-sim's cloud form (a
// time-out against a server that never answers): the attempts made, the log lines with their
// advice, the response files left alone, and the request after the fault answered on a
// connection of its own.
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"

#include "core/ApiKey.h"
#include "core/Settings.h"

#include "HeldPort.h"
#include "HoldingTlsServer.h"
#include "OrcaSimProcess.h"
#include "TempHome.h"
#include "TestCertificates.h"

#include <QDir>
#include <QJsonObject>
#include <QSet>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kPath = QStringLiteral("api01rv2/acceptlstv2?class=03");
// The simulator's today and the day the request asks for: one fixed day, so that the list asked
// for is today's list also when the test runs across midnight.
const QString kToday = QStringLiteral("2024-06-14");

QString requestBody()
{
    QString body = OrcaTemplates::acceptlstreq;
    return body.replace(QStringLiteral("YYYY-MM-DD"), kToday);
}

// The Windows HTTP number a logged transport message carries: "lead: (12029) detail".
int loggedNumber(const QString& message)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^[^(]*\\((\\d+)\\)")).match(message);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The request layer's own lines of the log; the message of a transport error reduced to its
// number, which is all the advice depends on.
QStringList requestLines(const QStringList& messages)
{
    static const QString errorPrefix = QStringLiteral("HTTP Error (attempt ");
    QStringList lines;
    for (const QString& line : messages) {
        if (line.startsWith(errorPrefix)) {
            const qsizetype colon = line.indexOf(QStringLiteral("): "));
            lines.append(line.left(colon + 3) + QStringLiteral("(%1)").arg(loggedNumber(line.mid(colon + 3))));
        } else if (line.startsWith(QStringLiteral("API: ")) || line.startsWith(QStringLiteral("Hint: "))
                   || line.startsWith(QStringLiteral("ResponseCode=")) || line.startsWith(QStringLiteral("Error: "))
                   || line.startsWith(QStringLiteral("Unexpected Error: "))) {
            lines.append(line);
        }
    }
    return lines;
}

QSet<QString> filesIn(const QString& folder)
{
    QSet<QString> names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        names.insert(name);
    names.remove(QStringLiteral("Log.txt"));
    return names;
}

enum class Target {
    Sim,     // orca-sim with the case's fault rules
    Refused, // a port that is held but where nothing listens
    Holding, // a server that reads the request and never answers
};

struct FaultCase {
    const char* name;
    QString rules; // orca-sim's fault rules while the request is sent
    Target target = Target::Sim;
    // Only the time-out case waits for the client's time-out; for the others it is a hang guard.
    int timeoutSeconds = 60;
    int winHttpError = 0; // the number of every failed attempt; 0: an HTTP status came back
    int attempts = 1;
    int status = 0;                    // the status logged when one came back
    int connections = 1;               // connections the target saw for the failed request
    bool nextReusesConnection = false; // a connection that answered with a status stays usable
};

} // namespace

TEST(TransportFaults, EachFaultFailsCleanlyAndTheNextRequestAnswers)
{
    TempHome home;
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    OrcaSimProcess sim(QStringLiteral(ORCA_SIM_PATH));
    sim.setTls(TestCertificates::path(QStringLiteral("root-ca.pem")));
    ASSERT_TRUE(sim.start({QStringLiteral("--tls-cert"), TestCertificates::path(QStringLiteral("server.pem")),
                           QStringLiteral("--tls-key"), TestCertificates::path(QStringLiteral("server.key")),
                           QStringLiteral("--user"), QStringLiteral("ormaster"), QStringLiteral("--key"),
                           QStringLiteral("demo-api-key"), QStringLiteral("--today"), kToday}))
        << sim.errorText().toStdString();
    const HoldingTlsServer holding;
    ASSERT_TRUE(holding.listening());
    const HeldPort closed;
    ASSERT_TRUE(closed.held()) << closed.errorText().toStdString();
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("URL"), sim.baseUrl()).ok());
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("APIUSER"), QStringLiteral("ormaster")).ok());
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("CAFILE"),
                              TestCertificates::path(QStringLiteral("root-ca.pem")))
                    .ok());
    ASSERT_TRUE(WriteApiKey(QStringLiteral("demo-api-key")).ok());

    OrcaClient orca;
    orca.retryWaitMs = 1;
    orca.loadSettings();
    orca.setClientCertificateProvider(makeClientCertificateProvider());

    const FaultCase cases[] = {
        {"connection refused", {}, Target::Refused, 60, 12029, 1, 0, 0},
        {"reset before the answer", QStringLiteral("reset acceptlstv2"), Target::Sim, 60, 12031, 3, 0, 3},
        {"reset in the middle of the body", QStringLiteral("resetbody acceptlstv2"), Target::Sim, 60, 12031, 3, 0, 3},
        // The answer never comes: each attempt ends by the client's time-out, shortened here.
        {"time-out", {}, Target::Holding, 1, 12002, 3, 0, 3},
        {"body shorter than its Content-Length", QStringLiteral("truncate acceptlstv2"), Target::Sim, 60, 12030, 3, 0,
         3},
        {"TLS handshake refused", QStringLiteral("handshake *"), Target::Sim, 60, 12175, 1, 0, 1},
        {"client certificate demanded", QStringLiteral("demandcert *"), Target::Sim, 60, 12044, 1, 0, 1},
        {"500", QStringLiteral("status acceptlstv2 500"), Target::Sim, 60, 0, 1, 500, 1, true},
        {"503", QStringLiteral("status acceptlstv2 503"), Target::Sim, 60, 0, 1, 503, 1, true},
        {"401", QStringLiteral("status acceptlstv2 401"), Target::Sim, 60, 0, 1, 401, 1, true},
    };
    const QString responseFile = OrcaClient::ResponseFile(kPath);
    const QByteArray earlier = QByteArray("\xEF\xBB\xBF") + "<xmlio2>earlier answer</xmlio2>";
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        home.writeFile(QFileInfo(responseFile).fileName(), earlier);
        const QSet<QString> filesBefore = filesIn(home.path());
        const qsizetype logBefore = home.logMessages().size();

        const QString url = c.target == Target::Refused ? closed.url(QStringLiteral("https")) + QStringLiteral("api/")
            : c.target == Target::Holding               ? holding.baseUrl()
                                                        : sim.baseUrl();
        const int heldBefore = holding.connectionCount();
        orca.setUrl(url);
        orca.httpClient().setTimeoutSeconds(c.timeoutSeconds);
        orca.httpClient().dropConnections();
        ASSERT_TRUE(sim.setFaults(c.rules));
        ASSERT_TRUE(sim.resetStats());

        const Result<OrcaAnswer> failed = orca.SendOrcaRequest(kPath, requestBody());
        EXPECT_FALSE(failed.ok());
        EXPECT_EQ(sim.stats().value(QStringLiteral("connections")).toInt(),
                  c.target == Target::Sim ? c.connections : 0);
        EXPECT_EQ(holding.connectionCount() - heldBefore, c.target == Target::Holding ? c.connections : 0);

        QStringList expected{QStringLiteral("API: ") + kPath + QStringLiteral(" URL: ") + url + kPath};
        for (int attempt = 1; c.winHttpError != 0 && attempt <= c.attempts; ++attempt) {
            const QString number = QStringLiteral("(%1)").arg(c.winHttpError);
            expected << QStringLiteral("HTTP Error (attempt %1): %2").arg(attempt).arg(number)
                     << QStringLiteral("Hint: ")
                    + WinHttpErrorMessage(Error{ErrorKind::Transport, c.winHttpError, number})
                          .replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
        }
        if (c.status != 0)
            expected << QStringLiteral("ResponseCode=%1").arg(c.status);
        EXPECT_EQ(requestLines(home.logMessages().mid(logBefore)), expected);

        // A failed request writes and deletes nothing: no new file, the earlier answer as it was.
        EXPECT_EQ(filesIn(home.path()), filesBefore);
        EXPECT_EQ(home.readFile(QFileInfo(responseFile).fileName()), earlier);

        orca.setUrl(sim.baseUrl());
        orca.httpClient().setTimeoutSeconds(60);
        ASSERT_TRUE(sim.setFaults(QString()));
        ASSERT_TRUE(sim.resetStats());
        const Result<OrcaAnswer> next = orca.SendOrcaRequest(kPath, requestBody());
        ASSERT_TRUE(next.ok()) << home.logMessages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(next->file, responseFile);
        const QByteArray list = home.readFile(QFileInfo(responseFile).fileName());
        EXPECT_TRUE(list.contains("<acceptlstres type=\"record\">"));
        EXPECT_TRUE(list.contains("<Api_Result type=\"string\">00</Api_Result>")) << list.toStdString();
        EXPECT_EQ(sim.stats().value(QStringLiteral("connections")).toInt(), c.nextReusesConnection ? 0 : 1);
    }
}
