// SPDX-License-Identifier: MIT
// Work started ahead on other threads and taken back in order: the log, the response files
// and the values read as if the requests had been sent one after another.
#include "orca/Pending.h"
#include "orca/OrcaClient.h"

#include "base/ErrorException.h"
#include "core/ActionSettings.h"
#include "core/Log.h"
#include "core/SettingsFile.h"

#include "OrcaClientFixture.h"
#include "RequestGate.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using Server = ScriptedHttpServer;

namespace {

const QString kDrug = QStringLiteral("api01rv2/onlinedruggetv2");
const QString kDrugFile = QStringLiteral("Res_api01rv2_onlinedruggetv2.txt");

// The request bodies name a patient; the server answers the first one last.
QString bodyFor(const QString& id)
{
    return QStringLiteral("<data><Patient_ID type=\"string\">%1</Patient_ID></data>").arg(id);
}

QStringList leftTemporaryFiles(const TempHome& home)
{
    return QDir(home.path()).entryList({QStringLiteral(".tv*.tmp")}, QDir::Files | QDir::Hidden);
}

class PendingTest : public OrcaClientTest {
protected:
    void SetUp() override
    {
        OrcaClientTest::SetUp();
        server.setHandler([](const Server::Request& request) {
            const QByteArray body = request.body;
            // P1 is answered last, P3 first.
            const int delay = body.contains(">P1<") ? 300 : body.contains(">P2<") ? 150 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const QByteArray id = body.mid(body.indexOf(">P") + 1, 2);
            return Server::respond(200, "answer " + id);
        });
    }

    void useConnections(int connections)
    {
        settings = ActionSettings::readWithoutApiKey();
        settings.url = server.baseUrl();
        settings.apiUser = QStringLiteral("ormaster");
        settings.apiKey = QStringLiteral("key");
        settings.connections = connections;
        client.useSettings(settings);
        scope.emplace(settings);
    }

    ActionSettings settings;
    std::optional<ActionScope> scope;
};

} // namespace

TEST_F(PendingTest, RequestsStartedAhead_LogFilesAndValuesFollowTheTakingOrder)
{
    for (const int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        QFile::remove(home.file(QStringLiteral("Log.txt")));
        QFile::remove(home.file(kDrugFile));
        useConnections(connections);
        const int connectionsBefore = server.connectionCount();

        // With four connections the server holds the three requests until all of them are in,
        // then answers P3 first and P1 last: each answer waits until the client has received
        // the ones before it. One connection sends them one after another as they are taken.
        RequestGate gate(3);
        std::mutex mutex;
        std::condition_variable changed;
        int received = 0;
        const auto receivedAtLeast = [&](int count) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(60), [&] { return received >= count; });
        };
        server.setHandler([&](const Server::Request& request) {
            const QByteArray id = request.body.mid(request.body.indexOf(">P") + 1, 2);
            Server::Action answer = Server::respond(200, "answer " + id);
            if (connections > 1) {
                const int before = id == "P3" ? 0 : id == "P2" ? 1 : 2;
                answer.hold = [&gate, &receivedAtLeast, before] {
                    gate.arrive();
                    receivedAtLeast(before);
                };
            }
            return answer;
        });

        std::vector<Pending<QByteArray>> ahead;
        for (const QString& id : {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")}) {
            ahead.push_back(client.start<QByteArray>([&, id] {
                WriteLog(QStringLiteral("asking for ") + id);
                const Result<OrcaAnswer> answer = client.SendOrcaRequest(kDrug, bodyFor(id));
                {
                    const std::lock_guard lock(mutex);
                    ++received;
                }
                changed.notify_all();
                return answer ? answer->text : QByteArray("failed");
            }));
        }
        // Nothing of the work is in the log before it is taken, even once it has its answers.
        if (connections > 1) {
            EXPECT_TRUE(receivedAtLeast(3)) << "the three answers did not arrive";
            EXPECT_TRUE(gate.gathered()) << "the requests did not overlap";
            EXPECT_FALSE(gate.missed());
        }
        EXPECT_TRUE(home.logMessages().isEmpty());

        QList<QByteArray> values;
        for (auto& pending : ahead)
            values.append(pending.take());
        EXPECT_EQ(values, (QList<QByteArray>{"answer P1", "answer P2", "answer P3"}));

        const QString url = server.baseUrl() + kDrug;
        QStringList expected;
        for (const QString& id : {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")})
            expected << "asking for " + id << "API: " + kDrug + " URL: " + url << QStringLiteral("ResponseCode=200");
        EXPECT_EQ(home.logMessages(), expected);
        // Answered last, P1 would have been saved last; taken first, its file was replaced.
        EXPECT_EQ(home.readFile(kDrugFile), QByteArray("\xEF\xBB\xBF") + "answer P3");
        EXPECT_TRUE(leftTemporaryFiles(home).isEmpty());

        // Three requests in flight at once took three connections, one of them perhaps the
        // one-connection run's, still open.
        const int opened = server.connectionCount() - connectionsBefore;
        if (connections == 1)
            EXPECT_LE(opened, 1);
        else
            EXPECT_GE(opened, 2) << "the requests did not overlap";
        EXPECT_LE(opened, connections);
        server.setHandler(nullptr);
    }
}

TEST_F(PendingTest, WorkStartingWorkAhead_KeepsItsOwnLinesBetweenTheTakenOnes)
{
    useConnections(4);
    Pending<int> outer = client.start<int>([this] {
        WriteLog(QStringLiteral("outer begins"));
        Pending<QByteArray> first =
            client.start<QByteArray>([this] { return client.SendOrcaRequest(kDrug, bodyFor("P1"))->text; });
        Pending<QByteArray> second =
            client.start<QByteArray>([this] { return client.SendOrcaRequest(kDrug, bodyFor("P3"))->text; });
        WriteLog(QStringLiteral("got ") + QString::fromUtf8(first.take()));
        WriteLog(QStringLiteral("got ") + QString::fromUtf8(second.take()));
        return 7;
    });
    EXPECT_EQ(outer.take(), 7);

    const QString api = "API: " + kDrug + " URL: " + server.baseUrl() + kDrug;
    EXPECT_EQ(home.logMessages(),
              (QStringList{"outer begins", api, "ResponseCode=200", "got answer P1", api, "ResponseCode=200",
                           "got answer P3"}));
    EXPECT_EQ(home.readFile(kDrugFile), QByteArray("\xEF\xBB\xBF") + "answer P3");
}

TEST_F(PendingTest, WorkNeverTaken_LeavesNoLineAndNoFile)
{
    useConnections(4);
    {
        Pending<bool> dropped =
            client.start<bool>([this] { return bool(client.SendOrcaRequest(kDrug, bodyFor("P2"))); });
    }
    EXPECT_EQ(server.requests().size(), 1); // it was sent: callers start only what they will take
    EXPECT_TRUE(home.logMessages().isEmpty());
    EXPECT_FALSE(QFile::exists(home.file(kDrugFile)));
    EXPECT_TRUE(leftTemporaryFiles(home).isEmpty());
}

// Lines held on a worker and played back when the work is taken follow the rule of every line:
// a log that cannot take them costs the work nothing, and its failure is kept to be reported.
TEST_F(PendingTest, LogThatCannotBeWritten_HeldLinesAreDroppedAndTheWorkIsTaken)
{
    useConnections(4);
    // A folder cannot take a line.
    settings.logPath = home.path();
    scope.emplace(settings);
    (void)takeLogFailure();

    Pending<int> work = client.start<int>([] {
        WriteLog(QStringLiteral("held"));
        WriteLog(QStringLiteral("held too"));
        return 2;
    });
    int taken = 0;
    EXPECT_NO_THROW(taken = work.take());
    EXPECT_EQ(taken, 2);
    const std::optional<Error> failure = takeLogFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, EISDIR);
    EXPECT_EQ(takeLogFailure(), std::nullopt);
}

TEST(PendingWork, PiecesStartedTogether_EachRunsOnAThreadOfItsOwn)
{
    // Parked workers, woken for the first pieces, must not be counted on for the later ones: a
    // piece queued behind one that waits would wait with it. Here every piece waits until all
    // of them run.
    Pending<int>([] { return 0; }, true).take();
    constexpr int kPieces = 24;
    std::atomic<int> running{0};
    std::vector<Pending<bool>> pieces;
    for (int i = 0; i < kPieces; ++i) {
        pieces.emplace_back(
            [&running] {
                ++running;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                while (running < kPieces && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return running == kPieces;
            },
            true);
    }
    for (Pending<bool>& piece : pieces)
        EXPECT_TRUE(piece.take());
}

TEST_F(PendingTest, RequestOnTheLongestChain_GetsTheNextFreeConnectionBeforeOthersThatWaited)
{
    useConnections(2);
    // H1 and H2 hold both connections: H1 until the test lets it go, H2 until a third request
    // has arrived; the others are answered at once. The server notes the order of arrival.
    std::mutex mutex;
    std::condition_variable changed;
    QStringList arrived;
    bool releaseH1 = false;
    const auto until = [&](const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), done);
    };
    server.setHandler([&](const Server::Request& request) {
        const QByteArray& body = request.body;
        const int from = body.indexOf("\">") + 2;
        const QString id = QString::fromUtf8(body.mid(from, body.indexOf('<', from) - from));
        {
            const std::lock_guard lock(mutex);
            arrived << id;
        }
        changed.notify_all();
        Server::Action answer = Server::respond(200, "answer " + id.toUtf8());
        if (id == u"H1")
            answer.hold = [&] { until([&] { return releaseH1; }); };
        else if (id == u"H2")
            answer.hold = [&] { until([&] { return arrived.size() >= 3; }); };
        return answer;
    });
    const auto send = [this](const QString& id) {
        return client.start<QByteArray>([this, id] { return client.SendOrcaRequest(kDrug, bodyFor(id))->text; });
    };
    // The pool's waiting requests change without a signal the test could wait on; it looks again
    // until they are there (or the hang guard ends the wait).
    const auto waitingReaches = [this](int count) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (client.waitingForConnection() < count && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return client.waitingForConnection() == count;
    };

    std::vector<Pending<QByteArray>> ahead;
    ahead.push_back(send(QStringLiteral("H1")));
    ahead.push_back(send(QStringLiteral("H2")));
    ASSERT_TRUE(until([&] { return arrived.size() == 2; })) << "H1 and H2 did not arrive";
    // Three requests wait for a connection, then one on the chain.
    for (const QString& id : {QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")})
        ahead.push_back(send(id));
    EXPECT_TRUE(waitingReaches(3)) << "N1 to N3 are not waiting for a connection";
    {
        const LongestChainScope chain;
        ahead.push_back(send(QStringLiteral("C1")));
    }
    EXPECT_TRUE(waitingReaches(4)) << "C1 is not waiting for a connection";
    {
        const std::lock_guard lock(mutex);
        releaseH1 = true;
    }
    changed.notify_all();

    QList<QByteArray> values;
    for (Pending<QByteArray>& pending : ahead)
        values.append(pending.take());
    // The others were not left behind, and every result is taken in order.
    EXPECT_EQ(values,
              (QList<QByteArray>{"answer H1", "answer H2", "answer N1", "answer N2", "answer N3", "answer C1"}));
    EXPECT_EQ(client.waitingForConnection(), 0);
    const std::lock_guard lock(mutex);
    ASSERT_EQ(arrived.size(), 6);
    // H1 and H2 in either order, then the chain's request in H1's connection.
    EXPECT_EQ(arrived.at(2), QStringLiteral("C1")) << arrived.join(u' ').toStdString();
}

TEST_F(PendingTest, WindowThreadRequest_RunsOnAWorkerWhileTheWaiterWaits)
{
    useConnections(1);
    std::atomic<int> waits{0};
    std::atomic<int> wakes{0};
    setPendingWaiter({[&waits](const std::function<bool()>& done) {
                          ++waits;
                          while (!done())
                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      },
                      [&wakes] { ++wakes; }});
    server.setHandler([](const Server::Request&) { return Server::respond(200, "ok"); });
    const Result<OrcaAnswer> answer = client.SendOrcaRequest(kDrug, bodyFor("P3"));
    setPendingWaiter({});

    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "ok");
    EXPECT_EQ(waits.load(), 1);
    EXPECT_GE(wakes.load(), 1);
    // Played back on this thread once done.
    EXPECT_EQ(home.logMessages().size(), 2);
}
