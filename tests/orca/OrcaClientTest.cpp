// SPDX-License-Identifier: MIT
// The request layer against a scripted loopback server.
#include "orca/OrcaClient.h"
#include "orca/OrcaRequests.h"

#include "core/ActionSettings.h"
#include "core/Settings.h"
#include "core/SettingsFile.h"
#include "core/TextRules.h"

#include "HeldPort.h"
#include "OrcaClientFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using Server = ScriptedHttpServer;

namespace {

// The response file of an answer, or the empty text when there is none.
QString fileOf(const Result<OrcaAnswer>& answer)
{
    return answer ? answer->file : QString();
}

const QString kAccept = QStringLiteral("api01rv2/acceptlstv2?class=03");
const QString kDrug = QStringLiteral("api01rv2/onlinedruggetv2");

QByteArray answer(const QByteArray& apiResult, const QByteArray& extra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2>\n<onlinedruggetres type=\"record\">\n"
           "<Api_Result type=\"string\">"
        + apiResult + "</Api_Result>\n" + extra + "</onlinedruggetres>\n</xmlio2>";
}

// The Patient_ID of a request body.
QString patientIdOf(const QByteArray& body)
{
    const QString text = QString::fromUtf8(body);
    const qsizetype at = text.indexOf("<Patient_ID type=\"string\">");
    if (at < 0)
        return {};
    const qsizetype start = at + QString("<Patient_ID type=\"string\">").size();
    return text.mid(start, text.indexOf("</Patient_ID>") - start);
}

} // namespace

TEST_F(OrcaClientTest, TwoConnectionErrorsThenSuccess_RetriesWithConnectionClose)
{
    server.script({Server::fault(Server::Kind::Truncate), Server::fault(Server::Kind::Truncate),
                   Server::respond(200, QStringLiteral("<x>受付</x>").toUtf8())});
    const QString file = fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq));

    EXPECT_EQ(file, home.file("Res_api01rv2_acceptlstv2_class_03.txt"));
    EXPECT_EQ(home.readFile("Res_api01rv2_acceptlstv2_class_03.txt"),
              QByteArray("\xEF\xBB\xBF") + QStringLiteral("<x>受付</x>").toUtf8());

    const QStringList log = home.logMessages();
    ASSERT_EQ(log.size(), 6);
    EXPECT_EQ(log[0], "API: " + kAccept + " URL: " + server.baseUrl() + kAccept);
    EXPECT_TRUE(log[1].startsWith("HTTP Error (attempt 1): ")) << log[1].toStdString();
    EXPECT_TRUE(log[1].contains("(12030)"));
    EXPECT_EQ(
        log[2],
        QStringLiteral(
            "Hint: サーバーに接続できませんでした。 / ネットワーク接続、URL、ファイアウォールの設定を確認してください。"));
    EXPECT_TRUE(log[3].startsWith("HTTP Error (attempt 2): "));
    EXPECT_TRUE(log[4].startsWith("Hint: "));
    EXPECT_EQ(log[5], "ResponseCode=200");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].headers.value("content-type"), "application/xml; charset=UTF-8");
        EXPECT_EQ(requests[i].headers.value("connection") == "close", i > 0);
        EXPECT_EQ(requests[i].headers.value("authorization"), "Basic " + QByteArray("ormaster:key").toBase64());
        EXPECT_EQ(requests[i].body, OrcaTemplates::acceptlstreq.toUtf8());
    }
}

TEST_F(OrcaClientTest, OnlyTheFourTransportCodesAreRetried)
{
    // libcurl refuses an answer header of more than 100 KB: a failure that is not the connection's.
    const QByteArray oversizedHeader = "X-Padding: " + QByteArray(300 * 1024, 'a');
    struct Case {
        const char* name;
        Server::Action action;
        QString code; // in every "HTTP Error" line; empty when a response arrived
        int attempts;
        QString hint = {};
        int timeoutSeconds = 60;
    } cases[] = {
        {"empty reply", Server::fault(Server::Kind::CloseSilently), "(12152)", 3},
        {"reset", Server::fault(Server::Kind::Reset), "(1203", 3}, // 12031, or 12030 when the reset lands late
        // The client gives up on an answer that never comes after its time-out (shortened here).
        {"time-out", Server::fault(Server::Kind::Hold), "(12002)", 3,
         QStringLiteral("Hint: サーバーから応答がありませんでした。 / ネットワーク接続と接続先URLを確認してください。"),
         1},
        {"unknown libcurl failure", Server::respond(200, "ok", {oversizedHeader}), "(12004)", 1,
         QStringLiteral(
             "Hint: 通信エラーが発生しました(コード 12004)。 / URL、ネットワーク接続、証明書を確認してください。")},
        {"404", Server::respond(404, ""), "", 1},
        {"500", Server::respond(500, "oops"), "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server local;
        local.setFallback(c.action);
        client.setUrl(local.baseUrl());
        client.httpClient().setTimeoutSeconds(c.timeoutSeconds);
        QFile::remove(home.file("Log.txt"));
        EXPECT_EQ(fileOf(client.SendOrcaRequest("api01rv2/patientgetv2?id=00001", "")), "");
        const auto requests = local.requests();
        EXPECT_EQ(requests.size(), c.attempts);
        for (qsizetype i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].headers.value("connection") == "close", i > 0);
        const QStringList log = home.logMessages();
        const QString text = log.join('\n');
        QStringList errors;
        for (qsizetype i = 0; i < log.size(); ++i) {
            if (!log[i].startsWith("HTTP Error (attempt"))
                continue;
            errors.append(log[i]);
            EXPECT_TRUE(log[i].contains(c.code)) << log[i].toStdString();
            if (!c.hint.isEmpty()) {
                EXPECT_EQ(log.value(i + 1), c.hint);
            }
        }
        if (!c.code.isEmpty())
            EXPECT_EQ(errors.size(), c.attempts) << text.toStdString();
        else
            EXPECT_TRUE(errors.isEmpty() && log.contains("ResponseCode=" + QString::number(c.action.status)));
        EXPECT_FALSE(QFileInfo::exists(home.file("Res_api01rv2_patientgetv2_id_00001.txt")));
    }
}

// A server that asks for Digest instead of ORCA's Basic: its challenge is answered with the
// trimmed user and key for the rest of the request, and the password never travels in clear
// after the server asked for another scheme.
TEST_F(OrcaClientTest, DigestChallengeIsAnsweredWithTheTrimmedCredentials)
{
    const QByteArray realm = "orca";
    const QByteArray nonce = "5f2b1c0e9a";
    server.setHandler([&](const Server::Request& r) {
        const QByteArray authorization = r.headers.value("authorization");
        if (authorization.startsWith("Digest ")) {
            QMap<QByteArray, QByteArray> p;
            for (QByteArray part : authorization.mid(7).split(',')) {
                part = part.trimmed();
                const qsizetype eq = part.indexOf('=');
                QByteArray value = part.mid(eq + 1);
                if (value.startsWith('"'))
                    value = value.mid(1, value.size() - 2);
                p.insert(part.left(eq), value);
            }
            const auto md5 = [](const QByteArray& text) {
                return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
            };
            const QByteArray ha1 = md5("ormaster:" + realm + ":key");
            const QByteArray ha2 = md5(r.method + ":" + p.value("uri"));
            const QByteArray expected = md5(ha1 + ":" + nonce + ":" + p.value("nc") + ":" + p.value("cnonce") + ":"
                                            + p.value("qop") + ":" + ha2);
            if (p.value("username") == "ormaster" && p.value("uri") == r.target && p.value("response") == expected)
                return Server::respond(200, "<x>digest</x>");
        }
        return Server::respond(
            401, "",
            {"WWW-Authenticate: Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\", qop=\"auth\", algorithm=MD5"});
    });

    const QString file = fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq));
    EXPECT_EQ(file, home.file("Res_api01rv2_acceptlstv2_class_03.txt"));
    EXPECT_EQ(home.readFile("Res_api01rv2_acceptlstv2_class_03.txt"), "\xEF\xBB\xBF<x>digest</x>");
    EXPECT_EQ(home.logMessages(),
              QStringList({"API: " + kAccept + " URL: " + server.baseUrl() + kAccept, "ResponseCode=200"}));

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests.first().headers.value("authorization"), "Basic " + QByteArray("ormaster:key").toBase64());
    EXPECT_TRUE(requests.last().headers.value("authorization").startsWith("Digest "));
    EXPECT_EQ(requests.last().body, OrcaTemplates::acceptlstreq.toUtf8());
    for (qsizetype i = 1; i < requests.size(); ++i)
        EXPECT_FALSE(requests[i].headers.value("authorization").startsWith("Basic ")) << i;
}

// An answer that cannot be saved: "Unexpected Error:" with the reason, the empty result, no retry.
TEST_F(OrcaClientTest, ResponseFileThatCannotBeWritten_UnexpectedErrorLine)
{
    // A folder where the response file belongs cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkdir(home.file("Res_api01rv2_acceptlstv2_class_03.txt")));
    server.setFallback(Server::respond(200, "<x/>"));
    EXPECT_EQ(fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq)), "");
    const QStringList log = home.logMessages();
    ASSERT_EQ(log.size(), 3) << log.join('\n').toStdString();
    EXPECT_EQ(log[1], "ResponseCode=200");
    EXPECT_TRUE(log[2].startsWith("Unexpected Error: ")) << log[2].toStdString();
    EXPECT_TRUE(log[2].contains("Res_api01rv2_acceptlstv2_class_03.txt")) << log[2].toStdString();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(QFileInfo(home.file("Res_api01rv2_acceptlstv2_class_03.txt")).isDir());
}

TEST_F(OrcaClientTest, TlsFailureIsNotRetried_HintLineHasAdviceOnOneLine)
{
    ASSERT_TRUE(WriteIniValue("COKBN", "CHCK", "1").ok());
    client.setUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.port())); // a plain HTTP server
    EXPECT_EQ(fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq)), "");
    const QStringList log = home.logMessages();
    ASSERT_EQ(log.size(), 3) << log.join('\n').toStdString();
    EXPECT_TRUE(log[1].contains("(12175)")) << log[1].toStdString();
    EXPECT_TRUE(log[2].startsWith(
        QStringLiteral("Hint: 暗号化通信(TLS)の確立に失敗しました。次の順に確認してください。 / 1. ")));
    EXPECT_FALSE(log[2].contains("\r"));
    EXPECT_TRUE(client.httpClient().isLimitedToTls12And13());
}

TEST_F(OrcaClientTest, Status404KeepsThePreviousResponseFile_SecondAnswerOverwrites)
{
    server.script({Server::respond(200, "first"), Server::respond(404, "{}"), Server::respond(200, "second")});
    const QString file = fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq));
    EXPECT_EQ(home.readFile(QFileInfo(file).fileName()),
              "\xEF\xBB\xBF"
              "first");
    EXPECT_EQ(fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq)), "");
    EXPECT_EQ(home.readFile(QFileInfo(file).fileName()),
              "\xEF\xBB\xBF"
              "first");
    EXPECT_EQ(home.logMessages().last(), "ResponseCode=404");
    EXPECT_EQ(fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq)), file);
    EXPECT_EQ(home.readFile(QFileInfo(file).fileName()),
              "\xEF\xBB\xBF"
              "second");
    // All three travelled over one kept-alive connection.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(OrcaClientTest, LogThatCannotBeWritten_RequestsAreStillSentAndAnswered)
{
    // [FIRST] LOG names a folder, and the installation folder's Log.txt is a folder too:
    // no log line can be written anywhere.
    QDir(home.path()).mkdir("Logs");
    QDir(home.path()).mkdir("Log.txt");
    ASSERT_TRUE(WriteIniValue("FIRST", "LOG", home.file("Logs")).ok());
    struct Case {
        const char* name;
        std::deque<Server::Action> script;
        bool zeroFill; // SendOrcaTemplate with patient "12", found as 00012
        int requests;
    };
    const Case cases[] = {
        {"answer", {Server::respond(200, answer("000"))}, false, 1},
        {"two connection errors, then the answer",
         {Server::fault(Server::Kind::Truncate), Server::fault(Server::Kind::Truncate),
          Server::respond(200, answer("000"))},
         false,
         3},
        {"zero-filled patient IDs",
         {Server::respond(200, answer("E10")), Server::respond(200, answer("E10")),
          Server::respond(200, answer("000"))},
         true,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server local;
        local.script(c.script);
        client.setUrl(local.baseUrl());
        const QString file = c.zeroFill
            ? fileOf(client.SendOrcaTemplate(kDrug, OrcaTemplates::onlinedruggetreq, "XXXXX", "12"))
            : fileOf(client.SendOrcaRequest(kDrug, OrcaTemplates::onlinedruggetreq));
        EXPECT_EQ(local.requests().size(), c.requests);
        EXPECT_EQ(file, home.file("Res_api01rv2_onlinedruggetv2.txt"));
        EXPECT_TRUE(home.readFile("Res_api01rv2_onlinedruggetv2.txt").contains(">000<"));
        QFile::remove(file);
    }
}

TEST_F(OrcaClientTest, EndpointChoice)
{
    // On-premises requests always go to port 8000 of the configured address.
    const std::unique_ptr<Server> onPremises = Server::onPremises();
    ASSERT_TRUE(onPremises->listening()) << onPremises->errorText().toStdString();
    const QString address = QString::fromLatin1(onPremises->host());
    struct Case {
        QString kind;
        QString address;
        QString expectedUrl;
        bool tlsLimited;
    } cases[] = {
        {"2", " " + address + " ", "http://" + address + ":8000/api/" + kAccept, false},
        {" 2 ", "", server.baseUrl() + kAccept, false},
        {"1", address, server.baseUrl() + kAccept, true},
        {"", "", server.baseUrl() + kAccept, true},
        {"x", "", server.baseUrl() + kAccept, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.kind + "/" + c.address).toStdString());
        ASSERT_TRUE(WriteIniValue("COKBN", "CHCK", c.kind).ok());
        ASSERT_TRUE(WriteIniValue("PARAMA", "IPADR", c.address).ok());
        OrcaClient fresh;
        fresh.setUrl(server.baseUrl());
        QFile::remove(home.file("Log.txt"));
        EXPECT_NE(fileOf(fresh.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq)), "");
        EXPECT_EQ(home.logMessages().value(0), "API: " + kAccept + " URL: " + c.expectedUrl);
        EXPECT_EQ(fresh.httpClient().isLimitedToTls12And13(), c.tlsLimited);
    }
    ASSERT_EQ(onPremises->requests().size(), 1);
    EXPECT_EQ(onPremises->requests()[0].target, "/api/" + kAccept.toUtf8());
}

TEST_F(OrcaClientTest, ResponseFileNamesCannotLeaveTheInstallationFolder)
{
    const struct {
        QString path;
        QString name;
    } cases[] = {
        {kAccept, "Res_api01rv2_acceptlstv2_class_03.txt"},
        {"api01rv2/patientgetv2?id=00012", "Res_api01rv2_patientgetv2_id_00012.txt"},
        {"api01rv2/patientgetv2?id=../../etc/x", "Res_api01rv2_patientgetv2_id_.._.._etc_x.txt"},
        {"api01rv2/patientgetv2?id=..\\..\\C:x", "Res_api01rv2_patientgetv2_id_.._.._C_x.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrcaClient::ResponseFile(c.path), home.file(c.name));
}

TEST_F(OrcaClientTest, PatientIdIsPercentEncodedInTheUrlOnly_CredentialsNeverLogged)
{
    client.setUrl(QStringLiteral("http://someone:secret@127.0.0.1:%1/").arg(server.port()));
    const QString path = QStringLiteral("api01rv2/patientgetv2?id=1 2&x=../");
    const QString file = fileOf(client.SendOrcaRequest(path, "  "));
    EXPECT_EQ(file, home.file("Res_api01rv2_patientgetv2_id_1 2&x_.._.txt"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/api01rv2/patientgetv2?id=1%202%26x%3D..%2F");
    EXPECT_FALSE(server.requests()[0].headers.contains("content-type"));
    const QString log = QString::fromUtf8(home.readFile("Log.txt"));
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_FALSE(log.contains("someone"));
    EXPECT_TRUE(log.contains(QStringLiteral("URL: http://127.0.0.1:%1/").arg(server.port()) + path));
}

TEST_F(OrcaClientTest, ZeroFillCandidates)
{
    server.setHandler([](const Server::Request&) { return Server::respond(200, answer("E10")); });
    const struct {
        QString raw;
        QStringList sent;
    } cases[] = {
        {"12", {"12", "0012", "00012", "000012", "0000012"}},
        {"12345", {"12345", "012345", "0012345"}},
        {"0012", {"0012", "00012", "000012", "0000012"}},
        {" 7 ", {"7", "0007", "00007", "000007", "0000007"}},
        {"A12", {"A12"}},
        {"-5", {"-5"}},
        {"1234567", {"1234567"}},
        {"  ", {}},
    };
    int seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        const QString file = fileOf(client.SendOrcaTemplate(kDrug, OrcaTemplates::onlinedruggetreq, "XXXXX", c.raw));
        QStringList sent;
        const auto requests = server.requests();
        for (qsizetype i = seen; i < requests.size(); ++i)
            sent.append(patientIdOf(requests[i].body));
        seen = static_cast<int>(requests.size());
        EXPECT_EQ(sent, c.sent);
        // All E10: the last E10 answer is the result; no request at all gives the empty text.
        EXPECT_EQ(file.isEmpty(), c.sent.isEmpty());
    }
}

TEST_F(OrcaClientTest, ZeroFillStopsAtTheFirstFoundPatient_WithLogLines)
{
    server.setHandler([](const Server::Request& r) {
        return Server::respond(200, answer(patientIdOf(r.body) == "00012" ? "000" : "E10"));
    });
    const QString file = fileOf(client.SendOrcaTemplate(kDrug, OrcaTemplates::onlinedruggetreq, "XXXXX", "12"));
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(QString::fromUtf8(home.readFile(QFileInfo(file).fileName())).contains(">000<"));
    QStringList idLines;
    for (const QString& line : home.logMessages()) {
        if (line.startsWith("IDRetry"))
            idLines.append(line);
    }
    EXPECT_EQ(idLines,
              QStringList({"IDRetry-START api=" + kDrug + " RawPtID=[12]", "IDRetry[0] " + kDrug + " PtID=12 -> E10",
                           "IDRetry[1] " + kDrug + " PtID=0012 -> E10", "IDRetry[2] " + kDrug + " PtID=00012 -> OK"}));
}

TEST_F(OrcaClientTest, ZeroFillAllE10_EndLineAndFailedCandidates)
{
    // Only when every candidate was answered E10 is the patient unknown; a candidate whose
    // request failed (a server error on "12", or on "0012") leaves that open, and the whole
    // lookup fails instead of reporting "no such patient".
    const struct {
        int failedCandidate; // -1: none
        bool expectAnswer;
    } cases[] = {{-1, true}, {0, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failedCandidate);
        std::deque<Server::Action> script;
        for (int i = 0; i < 5; ++i)
            script.push_back(i == c.failedCandidate ? Server::respond(500, "") : Server::respond(200, answer("E10")));
        const qsizetype before = server.requests().size();
        server.script(script);
        const Result<OrcaAnswer> result =
            client.SendOrcaTemplate(kDrug, OrcaTemplates::onlinedruggetreq, "XXXXX", "12");
        EXPECT_EQ(result.ok(), c.expectAnswer);
        if (result.ok()) {
            EXPECT_TRUE(QString::fromUtf8(result->text).contains(">E10<"));
        }
        EXPECT_EQ(server.requests().size() - before, 5);
        const QStringList log = home.logMessages();
        if (c.failedCandidate == 1) {
            EXPECT_TRUE(log.contains("IDRetry[1] " + kDrug + " PtID=0012 -> ResFile empty"));
        }
        EXPECT_EQ(log.last(), "IDRetry-END api=" + kDrug + " all-E10");
    }
}

TEST_F(OrcaClientTest, ResultTenOfTheClassicApisCountsAsNoSuchPatient)
{
    server.setHandler([](const Server::Request& r) {
        const QByteArray code = patientIdOf(r.body) == "00012" ? "00" : "10";
        return Server::respond(
            200,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2>\n<medicalget03res type=\"record\">\n"
            "<Api_Result type=\"string\">"
                + code + "</Api_Result>\n</medicalget03res>\n</xmlio2>");
    });
    EXPECT_NE(fileOf(requestMedicalCalendar(client, "12", "2024-03")), "");
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(server.requests().last().body.contains(">2024-03<"));
}

// The answer's lines end as the server writes them: "10" is found on its own line also when
// the lines end with CR alone.
TEST_F(OrcaClientTest, ResultTenIsFoundWhateverEndsTheLines)
{
    for (const QByteArray lineEnd : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(lineEnd.toHex().toStdString());
        Server local;
        local.setHandler([lineEnd](const Server::Request& r) {
            const QByteArray code = patientIdOf(r.body) == "00012" ? "00" : "10";
            return Server::respond(200,
                                   "<xmlio2>" + lineEnd + "<Api_Result type=\"string\">" + code + "</Api_Result>"
                                       + lineEnd + "</xmlio2>" + lineEnd);
        });
        client.setUrl(local.baseUrl());
        EXPECT_NE(fileOf(client.SendOrcaTemplate("api01rv2/medicalgetv2?class=03", OrcaTemplates::medicalgetreq,
                                                 "XXXXX", "12")),
                  "");
        EXPECT_EQ(local.requests().size(), 3);
    }
}

TEST_F(OrcaClientTest, PatientIdIsXmlEscapedInTheBody)
{
    static_cast<void>(client.SendOrcaTemplate(kDrug, OrcaTemplates::onlinedruggetreq, "XXXXX", "1</Patient_ID><x>&"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].body.contains(
        "<Patient_ID type=\"string\">1&lt;/Patient_ID&gt;&lt;x&gt;&amp;</Patient_ID>"));
}

TEST_F(OrcaClientTest, RefusedConnectionGivesConnectAdvice)
{
    const HeldPort closed;
    ASSERT_TRUE(closed.held()) << closed.errorText().toStdString();
    client.setUrl(closed.url());
    EXPECT_EQ(fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq)), "");
    const QStringList log = home.logMessages();
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[1].contains("(12029)"));
    EXPECT_EQ(
        log[2],
        QStringLiteral(
            "Hint: サーバーに接続できませんでした。 / ネットワーク接続、URL、ファイアウォールの設定を確認してください。"));
}

// The retry follows the error number the client reports. A refused connection (12029) to a
// port whose number is one of the retried codes names that port in its message; it is still
// not retried.
TEST_F(OrcaClientTest, RetryFollowsTheErrorNumber_NotDigitsElsewhereInTheMessage)
{
    for (const quint16 port : {12002, 12030, 12031, 12152}) {
        SCOPED_TRACE(port);
        // Held, not listening: refused, and no other test can listen there meanwhile.
        const HeldPort closed = HeldPort::onLoopbackHost(port);
        ASSERT_TRUE(closed.held()) << closed.errorText().toStdString();
        client.setUrl(closed.url());
        QFile::remove(home.file("Log.txt"));
        EXPECT_EQ(fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq)), "");
        QStringList errors;
        for (const QString& line : home.logMessages()) {
            if (line.startsWith("HTTP Error (attempt"))
                errors.append(line);
        }
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors[0].contains("(12029)")) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QString::number(port))) << errors[0].toStdString();
    }
}

// A client given the settings of an action sends and logs with them alone: user.ini is not
// read during the action, so a change saved meanwhile applies to the next one.
TEST_F(OrcaClientTest, GivenSettingsServeTheWholeAction_UserIniNotRead)
{
    QDir(home.path()).mkdir("Action");
    ActionSettings settings;
    settings.url = server.baseUrl();
    settings.apiUser = "ormaster";
    settings.apiKey = "key";
    settings.connectionKind = "2"; // on premises without an address: the URL
    settings.logPath = home.file("Action/Log.txt");
    client.useSettings(settings);
    // Saved during the action: another address and another log, neither used before the next.
    ASSERT_TRUE(WriteIniValue("PARAMA", "IPADR", "127.0.0.37").ok());
    ASSERT_TRUE(WriteIniValue("FIRST", "LOG", home.file("Log.txt")).ok());
    const QByteArray noSuchPatient = "<xmlio2><Api_Result type=\"string\">E10</Api_Result></xmlio2>";
    server.script({Server::respond(200, "list"), Server::respond(200, noSuchPatient), Server::respond(200, "found")});

    const quint64 before = settingsFileReads();
    EXPECT_NE(fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq)), "");
    EXPECT_NE(fileOf(client.SendOrcaTemplate(kDrug, OrcaTemplates::onlinedruggetreq, "XXXXX", "12")), "");
    EXPECT_EQ(settingsFileReads(), before);
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(QFileInfo::exists(home.file("Log.txt")));
    const QString log = QString::fromUtf8(home.readFile("Action/Log.txt"));
    EXPECT_TRUE(log.contains("API: " + kAccept + " URL: " + server.baseUrl() + kAccept)) << log.toStdString();
    EXPECT_TRUE(log.contains("IDRetry-START api=" + kDrug)) << log.toStdString();

    // The next action's settings take the saved address.
    client.useSettings(ActionSettings::read());
    EXPECT_TRUE(client.endpoint().baseUrl().startsWith("http://127.0.0.37:8000/"))
        << client.endpoint().baseUrl().toStdString();
}

// A client that was never given settings (a tool, a test) makes each call one action: one
// read of user.ini for a request, and one for a zero-fill retry with all its requests.
TEST_F(OrcaClientTest, ClientWithoutSettingsReadsThemOncePerCall)
{
    const QByteArray noSuchPatient = "<xmlio2><Api_Result type=\"string\">E10</Api_Result></xmlio2>";
    server.script({Server::respond(200, "list"), Server::respond(200, noSuchPatient), Server::respond(200, "found")});
    quint64 before = settingsFileReads();
    EXPECT_NE(fileOf(client.SendOrcaRequest(kAccept, OrcaTemplates::acceptlstreq)), "");
    EXPECT_EQ(settingsFileReads() - before, 1u);
    before = settingsFileReads();
    EXPECT_NE(fileOf(client.SendOrcaTemplate(kDrug, OrcaTemplates::onlinedruggetreq, "XXXXX", "12")), "");
    EXPECT_EQ(settingsFileReads() - before, 1u);
    EXPECT_EQ(server.requests().size(), 3);
    // Its URL and credentials stay those set on it.
    EXPECT_EQ(client.url(), server.baseUrl());
}

// The action's stop: a raised flag sends nothing; raised while the answer is awaited, it aborts
// the transfer, which is not repeated. Either way the request has no answer (12017).
TEST_F(OrcaClientTest, CancelFlag_SendsNothingOnceRaised_AbortsTheTransferOnTheWire)
{
    const QString path = QStringLiteral("api01rv2/patientgetv2?id=00001");
    for (const bool raisedBefore : {true, false}) {
        SCOPED_TRACE(raisedBefore ? "raised before" : "raised on the wire");
        QFile::remove(home.file("Log.txt"));
        Server local;
        const CancelFlag stop;
        client.useCancelFlag(stop);
        client.setUrl(local.baseUrl());
        // The answer waits until the client has given it up (or the hang guard runs out).
        std::mutex mutex;
        std::condition_variable changed;
        bool sendReturned = false;
        Server::Action held = Server::respond(200, "<x/>");
        held.hold = [&] {
            stop.raise();
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return sendReturned; });
        };
        local.setFallback(held);
        if (raisedBefore)
            stop.raise();

        const Result<OrcaAnswer> answer = client.SendOrcaRequest(path, "");
        {
            const std::lock_guard lock(mutex);
            sendReturned = true;
        }
        changed.notify_all();
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, kCancelledRequest);
        const Result<OrcaAnswer> next = client.SendOrcaTemplate(kDrug, OrcaTemplates::onlinedruggetreq, "XXXXX", "1");
        ASSERT_FALSE(next.ok());
        EXPECT_EQ(next.error().code, kCancelledRequest);

        EXPECT_EQ(local.requests().size(), raisedBefore ? 0 : 1);
        const QStringList expectedLog = raisedBefore
            ? QStringList{}
            : QStringList{"API: " + path + " URL: " + local.baseUrl() + path,
                          "HTTP Error (attempt 1): 通信を中止しました: (12017) 中止の操作で通信を止めました",
                          "Hint: 通信を中止しました。"};
        EXPECT_EQ(home.logMessages(), expectedLog);
        EXPECT_FALSE(QFileInfo::exists(OrcaClient::ResponseFile(path)));
    }
    client.useCancelFlag(CancelFlag());
}
