// SPDX-License-Identifier: MIT
// Every kind of transport fault through SendOrcaRequest against orca-sim's cloud form: the
// attempts made, the log lines with their advice, the response files left alone, and the
// request after the fault answered on a connection of its own.
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"

#include "core/ApiKey.h"
#include "core/Settings.h"

#include "OrcaSimProcess.h"
#include "TempHome.h"
#include "TestCertificates.h"

#include <QDate>
#include <QDir>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kPath = QStringLiteral("api01rv2/acceptlstv2?class=03");

QString requestBody()
{
    QString body = OrcaTemplates::acceptlstreq;
    return body.replace(QStringLiteral("YYYY-MM-DD"), QDate::currentDate().toString(Qt::ISODate));
}

// A loopback port nobody listens on: taken from the system and given back at once.
int closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return -1;
    return server.serverPort();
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

struct FaultCase {
    const char* name;
    QString rules;        // orca-sim's fault rules while the request is sent
    bool refused = false; // sent to a port where nothing listens instead
    int timeoutSeconds = 60;
    int winHttpError = 0; // the number of every failed attempt; 0: an HTTP status came back
    int attempts = 1;
    int status = 0;                    // the status logged when one came back
    int connections = 1;               // connections orca-sim saw for the failed request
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
                           QStringLiteral("demo-api-key")}))
        << sim.errorText().toStdString();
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
        {"connection refused", {}, true, 60, 12029, 1, 0, 0},
        {"reset before the answer", QStringLiteral("reset acceptlstv2"), false, 60, 12031, 3, 0, 3},
        {"reset in the middle of the body", QStringLiteral("resetbody acceptlstv2"), false, 60, 12031, 3, 0, 3},
        // A stalled transfer is judged by libcurl's speed over its last few seconds, which the
        // upload of the body still lifts: the delay outlasts that window and the time-out.
        {"time-out", QStringLiteral("delay acceptlstv2 8000"), false, 1, 12002, 3, 0, 3},
        {"body shorter than its Content-Length", QStringLiteral("truncate acceptlstv2"), false, 60, 12030, 3, 0, 3},
        {"TLS handshake refused", QStringLiteral("handshake *"), false, 60, 12175, 1, 0, 1},
        {"client certificate demanded", QStringLiteral("demandcert *"), false, 60, 12044, 1, 0, 1},
        {"500", QStringLiteral("status acceptlstv2 500"), false, 60, 0, 1, 500, 1, true},
        {"503", QStringLiteral("status acceptlstv2 503"), false, 60, 0, 1, 503, 1, true},
        {"401", QStringLiteral("status acceptlstv2 401"), false, 60, 0, 1, 401, 1, true},
    };
    const QString responseFile = OrcaClient::ResponseFile(kPath);
    const QByteArray earlier = QByteArray("\xEF\xBB\xBF") + "<xmlio2>earlier answer</xmlio2>";
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        home.writeFile(QFileInfo(responseFile).fileName(), earlier);
        const QSet<QString> filesBefore = filesIn(home.path());
        const qsizetype logBefore = home.logMessages().size();

        const QString url = c.refused ? QStringLiteral("https://127.0.0.1:%1/api/").arg(closedPort()) : sim.baseUrl();
        orca.setUrl(url);
        orca.httpClient().setTimeoutSeconds(c.timeoutSeconds);
        orca.httpClient().dropConnections();
        ASSERT_TRUE(sim.setFaults(c.rules));
        ASSERT_TRUE(sim.resetStats());

        const Result<OrcaAnswer> failed = orca.SendOrcaRequest(kPath, requestBody());
        EXPECT_FALSE(failed.ok());
        EXPECT_EQ(sim.stats().value(QStringLiteral("connections")).toInt(), c.connections);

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
        EXPECT_TRUE(home.readFile(QFileInfo(responseFile).fileName()).contains("<acceptlstres type=\"record\">"));
        EXPECT_EQ(sim.stats().value(QStringLiteral("connections")).toInt(), c.nextReusesConnection ? 0 : 1);
    }
}
