// SPDX-License-Identifier: MIT
// What a request may reach and what it may bring back: http and https only (schemes of any
// letter case), an https address never led to http, an answer of bounded size, the CA file of
// the settings found in the installation folder, and every connection of the pool sent with
// the time-outs the client was given.
#include "orca/OrcaClient.h"
#include "settings/ConnectionTest.h"
#include "settings/SettingValues.h"

#include "core/ActionSettings.h"
#include "core/Settings.h"

#include "OrcaSimProcess.h"
#include "RawHttpServer.h"
#include "TempHome.h"
#include "TestCertificates.h"

#include <httplib.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QByteArray kSmallAnswer = "<data>\n  <Api_Result type=\"string\">00</Api_Result>\n</data>\n";
constexpr qint64 kMiB = 1024 * 1024;

// The settings of one action against `url` (on premises without an address: the URL is asked).
ActionSettings settingsFor(const QString& url, const TempHome& home, int connections = 1)
{
    ActionSettings settings;
    settings.url = url;
    settings.connectionKind = QStringLiteral("2");
    settings.connections = connections;
    settings.logPath = home.file(QStringLiteral("Log.txt"));
    return settings;
}

// Sends up to `total` bytes of `unit` after `head`, until the client goes.
void sendRepeated(int fd, const QByteArray& head, const QByteArray& unit, qint64 total)
{
    if (!RawHttpServer::sendAll(fd, head))
        return;
    for (qint64 sent = 0; sent < total; sent += unit.size()) {
        if (!RawHttpServer::sendAll(fd, unit))
            return;
    }
}

// Answers that never end, cut off at twice the limit so that a client without one gets an
// answer (and the test fails) instead of holding memory until the machine gives out.
bool endlessAnswers(int fd, const QByteArray& target)
{
    const QByteArray unit(64 * 1024, 'x');
    const qint64 beyond = 2 * kOrcaAnswerLimit;
    if (target.endsWith("/endless-body"))
        sendRepeated(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n", unit, beyond);
    else if (target.endsWith("/announced-body"))
        sendRepeated(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(beyond) + "\r\n\r\n", unit, beyond);
    else if (target.endsWith("/endless-headers"))
        sendRepeated(fd, "HTTP/1.1 200 OK\r\n", "X-Filler: " + QByteArray(1000, 'h') + "\r\n", beyond);
    else if (target.endsWith("/large"))
        return RawHttpServer::sendAll(fd, RawHttpServer::answer(200, QByteArray(8 * kMiB, 'a')));
    else
        return RawHttpServer::sendAll(fd, RawHttpServer::answer(200, kSmallAnswer));
    return false;
}

const QString kTooLarge =
    QStringLiteral("データの受信中にエラーが発生しました: (12184) 応答が上限の 64 MiB を超えたため受信を中止しました");

} // namespace

TEST(AnswerSizeLimit, AnAnswerPastTheLimitStopsTheTransferAndFailsOnce)
{
    TempHome home;
    RawHttpServer server(&endlessAnswers);
    ASSERT_TRUE(server.listening());
    const QString tooManyHeaders = QStringLiteral(
        "データの受信中にエラーが発生しました: (12184) 応答ヘッダーが上限の 256 KiB を超えたため受信を中止しました");
    struct Case {
        const char* path;
        QString failure; // empty: answered
    };
    const Case cases[] = {
        {"endless-body", kTooLarge},
        {"announced-body", kTooLarge},
        {"endless-headers", tooManyHeaders},
        {"large", QString()}, // 8 MiB: a large answer is still an answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QFile::remove(home.file(QStringLiteral("Log.txt")));
        OrcaClient client;
        client.useSettings(settingsFor(server.baseUrl(), home));
        const QString path = QString::fromLatin1(c.path);
        const Result<OrcaAnswer> answer = client.SendOrcaRequest(path, QString());
        const bool answered = c.failure.isEmpty();
        EXPECT_EQ(bool(answer), answered);
        EXPECT_EQ(QFile::exists(OrcaClient::ResponseFile(path)), answered);
        if (answer)
            continue;
        EXPECT_EQ(answer.error().kind, ErrorKind::Transport);
        EXPECT_EQ(answer.error().code, 12184);
        // One attempt: a server that sends without end would only do it again.
        const QStringList log = home.logMessages();
        EXPECT_EQ(log.filter(QStringLiteral("HTTP Error")),
                  QStringList{QStringLiteral("HTTP Error (attempt 1): ") + c.failure});
        EXPECT_TRUE(log.contains(QStringLiteral(
            "Hint: 通信エラーが発生しました(コード 12184)。 / URL、ネットワーク接続、証明書を確認してください。")))
            << log.join('\n').toStdString();
    }
}

TEST(AnswerSizeLimit, TheConnectionTestStopsTooAndLogsAtMostItsShareOfABody)
{
    TempHome home;
    // A page that is not ORCA's: 100 KiB of it, a line break in its middle.
    const QByteArray page = QByteArray(50 * 1024, 'p') + "\r\n" + QByteArray(50 * 1024 - 2, 'q');
    RawHttpServer server([&page](int fd, const QByteArray& target) {
        if (target.endsWith("/page"))
            return RawHttpServer::sendAll(fd, RawHttpServer::answer(200, page));
        return endlessAnswers(fd, target);
    });
    ASSERT_TRUE(server.listening());
    SettingValues values;
    values.CHCK = ConnectionKind::Unset;
    values.URL = server.baseUrl();

    ConnectionTest test;
    values.API = QStringLiteral("endless-body");
    const ConnectionTest::Outcome endless = test.ORCALogin(values, QStringLiteral("ormaster"), QStringLiteral("key"));
    EXPECT_FALSE(endless.responded);
    EXPECT_EQ(endless.message, kTooLarge);
    EXPECT_TRUE(home.logMessages().contains(QStringLiteral("Error: ") + kTooLarge));

    QFile::remove(home.file(QStringLiteral("Log.txt")));
    values.API = QStringLiteral("page");
    const ConnectionTest::Outcome answered = test.ORCALogin(values, QStringLiteral("ormaster"), QStringLiteral("key"));
    EXPECT_TRUE(answered.succeeded());
    EXPECT_EQ(home.readFile(QStringLiteral("Res.txt")), QByteArray("\xEF\xBB\xBF") + page); // the whole answer
    const QStringList log = home.logMessages();
    ASSERT_EQ(log.size(), 5) << log.join('\n').toStdString();
    const QString expected = QString::fromLatin1(page.left(50 * 1024)) + QStringLiteral("\\r\\n")
        + QString::fromLatin1(page.mid(50 * 1024 + 2, 64 * 1024 - 50 * 1024 - 2))
        + QStringLiteral("…（以下 %1 バイトはログに記録しません）").arg(page.size() - 64 * 1024);
    EXPECT_EQ(log.at(4), expected);
}

TEST(AnswerSizeLimit, TheLoggedShareOfABodyEndsAtACharacter)
{
    const QByteArray kana = QStringLiteral("あ").toUtf8(); // three bytes
    struct Case {
        QByteArray body;
        QString logged;
    };
    const Case cases[] = {
        {QByteArray(64 * 1024, 'a'), QString(64 * 1024, QLatin1Char('a'))},
        {QByteArray(64 * 1024 + 1, 'a'),
         QString(64 * 1024, QLatin1Char('a')) + QStringLiteral("…（以下 1 バイトはログに記録しません）")},
        // 21845 characters are 65535 bytes; the next one would pass the limit.
        {kana.repeated(30000),
         QStringLiteral("あ").repeated(21845) + QStringLiteral("…（以下 24465 バイトはログに記録しません）")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.size());
        EXPECT_EQ(ConnectionTest::loggedBody(c.body), c.logged);
    }
}

namespace {

// The server of the pool test: "hold" keeps its answer coming, a byte at a time, until "stall"
// arrived; "stall" then answers nothing until its client gives up. A client that never gives
// up gets a late answer after 45 seconds, so that the test ends (and fails) instead of hanging.
class HoldAndStall final {
public:
    bool handle(int fd, const QByteArray& target)
    {
        if (target.endsWith("/hold")) {
            constexpr int kLength = 4096;
            if (!RawHttpServer::sendAll(
                    fd, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kLength) + "\r\n\r\n"))
                return false;
            {
                std::lock_guard lock(m_mutex);
                m_holdStarted = true;
            }
            m_changed.notify_all();
            int sent = 0;
            std::unique_lock lock(m_mutex);
            while (!m_stallArrived && sent < kLength - 1) {
                lock.unlock();
                if (!RawHttpServer::sendAll(fd, "h"))
                    return false;
                ++sent;
                lock.lock();
                // Twenty bytes a second keep the held connection above any stall limit.
                m_changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stallArrived; });
            }
            lock.unlock();
            return RawHttpServer::sendAll(fd, QByteArray(kLength - sent, 'h'));
        }
        if (target.endsWith("/stall")) {
            {
                std::lock_guard lock(m_mutex);
                m_stallArrived = true;
            }
            m_changed.notify_all();
            if (RawHttpServer::clientClosedWithin(fd, 45000))
                return false;
            return RawHttpServer::sendAll(fd, RawHttpServer::answer(200, "late"));
        }
        return RawHttpServer::sendAll(fd, RawHttpServer::answer(200, kSmallAnswer));
    }

    // Waits (at most a minute) until the held answer has begun.
    bool waitForHold()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_holdStarted; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holdStarted = false;
    bool m_stallArrived = false;
};

} // namespace

TEST(ConnectionPoolSettings, AConnectionOpenedBesideTheFirstTakesItsTimeOuts)
{
    TempHome home;
    HoldAndStall behaviour;
    RawHttpServer server([&behaviour](int fd, const QByteArray& target) { return behaviour.handle(fd, target); });
    ASSERT_TRUE(server.listening());
    OrcaClient client;
    client.useSettings(settingsFor(server.baseUrl(), home, 2));
    client.retryWaitMs = 1;
    client.httpClient().setTimeoutSeconds(1);

    // The first connection is busy with the held answer, so the stalled request opens a second.
    Result<OrcaAnswer> held = Error{};
    std::thread holder([&] { held = client.SendOrcaRequest(QStringLiteral("hold"), QString()); });
    const bool holding = behaviour.waitForHold();
    const Result<OrcaAnswer> stalled =
        holding ? client.SendOrcaRequest(QStringLiteral("stall"), QString()) : Result<OrcaAnswer>(Error{});
    holder.join();
    ASSERT_TRUE(holding);

    // Given up after its own second, not answered late after the default minute's wait.
    ASSERT_FALSE(stalled) << stalled->text.toStdString();
    EXPECT_EQ(stalled.error().code, 12002) << stalled.error().message.toStdString();
}

namespace {

// A file beside the installation that a request must never read.
const QByteArray kSecret = "-----BEGIN PRIVATE KEY-----\nnot-for-the-log\n-----END PRIVATE KEY-----\n";

} // namespace

TEST(RequestSchemes, OnlyHttpAndHttpsAreAsked_AnyOtherAddressFailsBeforeSending)
{
    TempHome home;
    home.writeFile(QStringLiteral("client.key"), kSecret);
    RawHttpServer server(&endlessAnswers);
    ASSERT_TRUE(server.listening());
    const QString hostPort = server.baseUrl().mid(7); // "127.0.0.1:port/"
    const QString fileUrl = QStringLiteral("file://") + home.path();
    struct Case {
        QString url;
        bool asked;
    };
    const Case cases[] = {
        {fileUrl + QStringLiteral("client.key"), false},
        {QStringLiteral("FILE://") + home.path() + QStringLiteral("client.key"), false},
        {QStringLiteral("dict://") + hostPort + QStringLiteral("d:word"), false},
        {QStringLiteral("gopher://") + hostPort + QStringLiteral("x"), false},
        {QStringLiteral("ftp://") + hostPort + QStringLiteral("x"), false},
        {hostPort + QStringLiteral("x"), false}, // no scheme: libcurl would guess one
        {QStringLiteral("HTTP://") + hostPort + QStringLiteral("x"), true},
        {QStringLiteral("Http://") + hostPort + QStringLiteral("x"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const int before = server.requestCount();
        HttpClient http;
        http.setTimeoutSeconds(5); // only a request that went out could wait for it
        HttpRequest request;
        request.url = c.url;
        const Result<HttpResponse> response = http.send(request);
        EXPECT_EQ(server.requestCount() - before, c.asked ? 1 : 0);
        if (c.asked) {
            ASSERT_TRUE(response) << response.error().message.toStdString();
            EXPECT_EQ(response->status, 200);
            continue;
        }
        ASSERT_FALSE(response) << response->body.toStdString();
        EXPECT_EQ(response.error().kind, ErrorKind::Transport);
        EXPECT_EQ(response.error().code, 12006);
        EXPECT_EQ(response.error().message,
                  QStringLiteral("サーバーへの接続中にエラーが発生しました: (12006) "
                                 "アドレスが http:// でも https:// でもないため接続しませんでした"));
    }

    // The connection test logs what it gets: a file address must not bring the key there.
    SettingValues values;
    values.URL = fileUrl;
    values.API = QStringLiteral("client.key");
    ConnectionTest test;
    EXPECT_FALSE(test.ORCALogin(values, QStringLiteral("ormaster"), QStringLiteral("key")).responded);
    EXPECT_FALSE(home.readFile(QStringLiteral("Log.txt")).contains("not-for-the-log"));
    EXPECT_FALSE(QFile::exists(ConnectionTest::resFile()));
}

namespace {

// https on 127.0.0.1 with the test PKI; "/to-http" sends the client to the plain `target`.
class RedirectingTlsServer final {
public:
    explicit RedirectingTlsServer(const QString& target)
        : m_server(QFile::encodeName(TestCertificates::path(QStringLiteral("server.pem"))).constData(),
                   QFile::encodeName(TestCertificates::path(QStringLiteral("server.key"))).constData())
    {
        const std::string location = target.toStdString();
        m_server.Get("/to-http", [location](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(location, 302);
        });
        m_server.Get("/ok", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~RedirectingTlsServer()
    {
        m_server.stop();
        m_thread.join();
    }
    bool valid() const { return m_server.is_valid() && m_port > 0; }
    int port() const { return m_port; }

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST(RequestSchemes, AnHttpsAddressOfAnyLetterCaseIsNeverLedToHttp)
{
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    RawHttpServer plain(&endlessAnswers);
    ASSERT_TRUE(plain.listening());
    RedirectingTlsServer tls(plain.baseUrl() + QStringLiteral("landed"));
    ASSERT_TRUE(tls.valid());
    HttpClient http;
    http.setExtraCaFile(TestCertificates::path(QStringLiteral("root-ca.pem")));

    for (const char* scheme : {"https", "HTTPS", "Https"}) {
        SCOPED_TRACE(scheme);
        const QString base = QStringLiteral("%1://127.0.0.1:%2/").arg(QLatin1String(scheme)).arg(tls.port());
        HttpRequest request;
        request.followRedirects = true;
        request.url = base + QStringLiteral("ok");
        const Result<HttpResponse> direct = http.send(request);
        ASSERT_TRUE(direct) << direct.error().message.toStdString();
        EXPECT_EQ(direct->body, "ok");

        request.url = base + QStringLiteral("to-http");
        const Result<HttpResponse> redirected = http.send(request);
        EXPECT_FALSE(redirected) << redirected->status;
        EXPECT_EQ(plain.requestCount(), 0);
    }
}

TEST(CaFileSetting, ARelativeNameIsTakenFromTheInstallationFolder)
{
    TempHome home;
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    // Not where the test runs: a name read from there would find nothing.
    const QString relative = QStringLiteral("clinic-ca/root.pem");
    ASSERT_FALSE(QFile::exists(QDir::current().absoluteFilePath(relative)));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("clinic-ca")));
    home.writeFile(relative, TestCertificates::bytes(QStringLiteral("root-ca.pem")));

    OrcaSimProcess sim(QStringLiteral(ORCA_SIM_PATH));
    ASSERT_TRUE(sim.start({QStringLiteral("--tls-cert"), TestCertificates::path(QStringLiteral("server.pem")),
                           QStringLiteral("--tls-key"), TestCertificates::path(QStringLiteral("server.key")),
                           QStringLiteral("--user"), QStringLiteral("ormaster"), QStringLiteral("--key"),
                           QStringLiteral("demo-api-key")}))
        << sim.errorText().toStdString();
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("URL"), sim.baseUrl()).ok());
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("CAFILE"), QStringLiteral(" ") + relative).ok());
    ASSERT_TRUE(WriteIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QStringLiteral("1")).ok());

    EXPECT_EQ(ActionSettings::readWithoutApiKey().caFile, home.file(relative));

    // The request layer and the connection test both trust the clinic's CA.
    OrcaClient client;
    client.loadSettings();
    client.setCredentials(QStringLiteral("ormaster"), QStringLiteral("demo-api-key"));
    const Result<OrcaAnswer> answer =
        client.SendOrcaRequest(QStringLiteral("api01rv2/patientgetv2?id=00001"), QString());
    EXPECT_TRUE(answer) << answer.error().message.toStdString();

    SettingValues values;
    values.CHCK = ConnectionKind::Cloud;
    values.URL = sim.baseUrl();
    values.API = QStringLiteral("api01rv2/patientgetv2?id=00001");
    ConnectionTest test;
    const ConnectionTest::Outcome outcome =
        test.ORCALogin(values, QStringLiteral("ormaster"), QStringLiteral("demo-api-key"));
    EXPECT_TRUE(outcome.succeeded()) << outcome.memo.toStdString();
}
