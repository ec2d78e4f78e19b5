// SPDX-License-Identifier: MIT
// Export runs against orca-sim's demo clinic over one connection and over four: the CSV, the
// checkup cache, LASTFETCH, the response files, the log, the closing message and the requests
// are the same; a cancelled run leaves the same files and sends nothing after the stop.
#include "QtPrinters.h"

#include "export/CheckupExport.h"

#include "orca/OrcaClient.h"

#include "ActionOutcome.h"
#include "DemoClinicSuite.h"
#include "FixedClock.h"
#include "TempHome.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

QByteArray crlfFileWithBom(const QStringList& lines)
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// Patients of the demo clinic: the export's own (00104's checkups fail, 00102's birth date fails
// here, 00105 is unknown to ORCA), patients received in the last days and some that were not; 00101 stands twice.
const QStringList kPatients = {"00100,漆原　春香", "00101,桐谷　誠",   "00102,早瀬　陽菜", "00103,志村　健太",
                               "00101,桐谷　誠",   "00104,真鍋　由紀", "00105,野々村　茂", "00001,一　患者",
                               "00002,二　患者",   "00004,四　患者",   "00026,二六　患者", "00031,三一　患者",
                               "00033,三三　患者", "00035,三五　患者", "00036,三六　患者", "00012,十二　患者",
                               "00034,三四　患者", "ただの行",         "00038,三八　患者"};

// A checkup cache of an earlier run: 00004 and 00026 were not received since (written from the
// cache in a difference run), 00001 was (asked, its cached birth date kept), 00002 was and has
// no birth date (asked for it).
const QStringList kEarlierCache = {"00001\t1948-04-02\t2023-01-10", "00002\t\t", "00004\t1950-01-01\t2022-05-05",
                                   "00026\t1990-12-31\t"};

struct Case {
    const char* name;
    bool difference;
    // Stops the run through the progress callback before this patient line (-1: never).
    int stopAt = -1;
    // Cancels the run from another thread while this patient line's first request is on the
    // wire (-1: never).
    int cancelAt = -1;
};

struct ExportRun {
    ActionOutcome outcome;
    ExportSummary summary;
    // A stopped run: whether the server held what the run had under way at the stop, the
    // requests that reached it after the stop, and the held requests whose client had closed
    // the connection (given up their answers) when the server let them go.
    bool heldAtStop = false;
    int sentAfterStop = 0;
    int heldClosed = 0;
};

// The IDs of the patient lines from `first` on.
QStringList idsFrom(int first)
{
    QStringList ids;
    for (int i = first; i < kPatients.size(); ++i) {
        if (kPatients.at(i).contains(QLatin1Char(',')))
            ids << kPatients.at(i).section(QLatin1Char(','), 0, 0);
    }
    return ids;
}

class CheckupExportConnections : public DemoClinicSuite {
protected:
    ExportRun run(const Case& c, int connections)
    {
        TempHome home;
        home.writeFile("PatientCache.csv", crlfFileWithBom(kPatients));
        if (c.difference) {
            home.writeFile("TokuteiCacheORCA.txt", crlfFileWithBom(kEarlierCache));
            EXPECT_TRUE(WriteIniValue("TOKUTEI", "LASTFETCH", kDemoToday.addDays(-5).toString(Qt::ISODate)).ok());
        }
        const ActionSettings settings = simActionSettings(sim(), connections);
        const ActionScope scope(settings);
        OrcaClient orca;
        orca.useSettings(settings);
        FixedClock clock(QDateTime(kDemoToday, QTime(10, 0)));
        // 00102's birth date fails. Over several connections the first two checkup requests are
        // held until both are in flight: the patients run side by side however fast the machine is.
        QString faults = QStringLiteral("status patientgetv2?id=00102 500\n");
        if (connections > 1)
            faults += QStringLiteral("gather onlinespecgetv2 2\n");
        // A stopped run: from the stop on, each patient's first request is held at the server
        // (a gather that never fills) until the test lets it go, so that what is under way at
        // the stop is known and stays on the wire.
        const int holdFrom = c.cancelAt >= 0 ? c.cancelAt : c.stopAt;
        if (holdFrom >= 0) {
            for (const QString& id : idsFrom(holdFrom))
                faults += QStringLiteral("gather patientgetv2?id=%1 1000\n").arg(id);
        }
        EXPECT_TRUE(sim().setFaults(faults));
        EXPECT_TRUE(sim().resetStats());

        ExportRun result;
        qsizetype requestsAtStop = -1;
        // What is under way at the stop: one connection sends a patient's requests only when
        // the patient is taken (so only a cancel on the wire finds one); more connections have
        // started every patient left, each on a connection of its own, since the stop is put
        // where fewer patients are left than connections (held ones never keep the patients
        // before them from a connection).
        const int patientsLeft = holdFrom >= 0 ? int(idsFrom(holdFrom).size()) : 0;
        if (connections > 1) {
            EXPECT_LT(patientsLeft, connections);
        }
        const int underWay = connections > 1 ? patientsLeft : (c.cancelAt >= 0 ? 1 : 0);
        const auto waitThenStop = [&] {
            result.heldAtStop = sim().waitUntilHeld(underWay) && orca.waitingForConnection() == 0;
            requestsAtStop = sim().requests().size();
        };

        CheckupExport exporter(orca, clock);
        const Result<bool> prepared = exporter.prepare();
        EXPECT_TRUE(prepared.ok() && prepared.value());
        EXPECT_EQ(exporter.differenceRefusal().isEmpty(), c.difference);
        // The canceller waits until the run has come to its patient (everyone before it taken).
        std::mutex progressMutex;
        std::condition_variable progressed;
        bool reachedCancelLine = false;
        exporter.onProgress = [&](const ExportProgress& p) {
            if (p.stage != ExportProgress::Stage::Patient)
                return true;
            if (p.done == c.cancelAt) {
                const std::lock_guard lock(progressMutex);
                reachedCancelLine = true;
                progressed.notify_all();
            }
            if (p.done != c.stopAt)
                return true;
            waitThenStop();
            return false;
        };
        // The progress dialog's Cancel: clicked while the run waits for a patient's answer.
        std::thread canceller;
        if (c.cancelAt >= 0) {
            canceller = std::thread([&] {
                {
                    std::unique_lock lock(progressMutex);
                    progressed.wait_for(lock, std::chrono::seconds(60), [&] { return reachedCancelLine; });
                }
                waitThenStop();
                exporter.cancel();
            });
        }
        const Result<ExportSummary> summary = exporter.run(c.difference, home.file("out.csv"));
        if (canceller.joinable())
            canceller.join();
        EXPECT_TRUE(summary.ok());

        if (holdFrom >= 0) {
            result.sentAfterStop = int(sim().requests().size() - requestsAtStop);
            // Lets the held requests go; the server then looks whether their clients left.
            EXPECT_TRUE(sim().setFaults(QString()));
            EXPECT_TRUE(sim().waitUntilHeld(0));
            result.heldClosed = sim().stats().value("held_closed").toInt();
            EXPECT_EQ(result.heldClosed, underWay) << "a held transfer was not aborted";
        }
        result.outcome = ActionOutcome::collect(home, sim());
        result.summary = summary.valueOr(ExportSummary{});
        // The installation folder's name differs from run to run.
        result.summary.message.replace(home.path(), QStringLiteral("HOME/"));
        result.summary.file.clear();
        return result;
    }

    void TearDown() override { sim().setFaults(QString()); }
};

void expectSameSummary(const ExportSummary& one, const ExportSummary& four)
{
    EXPECT_EQ(four.written, one.written);
    EXPECT_EQ(four.cancelled, one.cancelled);
    EXPECT_EQ(four.difference, one.difference);
    EXPECT_EQ(four.patients, one.patients);
    EXPECT_EQ(four.rows, one.rows);
    EXPECT_EQ(four.asked, one.asked);
    EXPECT_EQ(four.failed, one.failed);
    EXPECT_EQ(four.message, one.message);
}

} // namespace

TEST_F(CheckupExportConnections, FullAndDifferenceRuns_SameFilesLogAndRequests)
{
    for (const Case& c : {Case{"full", false}, Case{"difference", true}}) {
        SCOPED_TRACE(c.name);
        const ExportRun one = run(c, 1);
        const ExportRun four = run(c, 4);
        expectSameOutcome(one.outcome, four.outcome);
        expectSameSummary(one.summary, four.summary);
        EXPECT_EQ(one.outcome.connections, 1);
        EXPECT_EQ(four.outcome.gathered, 1) << "the patients were not asked side by side";
        EXPECT_EQ(four.outcome.gatherMissed, 0);
        EXPECT_GE(four.outcome.connections, 2);
        EXPECT_LE(four.outcome.connections, 4);

        // The run itself, so that equal means right: 00102 and 00104 failed, the CSV was written.
        EXPECT_TRUE(four.summary.written);
        EXPECT_EQ(four.summary.failed, 2);
        EXPECT_TRUE(four.outcome.log.contains("特定健診CSV: 取得失敗 ID=00102"));
        EXPECT_TRUE(four.outcome.log.contains("特定健診CSV: 取得失敗 ID=00104"));
        EXPECT_TRUE(four.outcome.files.contains("out.csv"));
    }
}

TEST_F(CheckupExportConnections, DifferenceRun_AsksOnlyReceivedAndNewPatients_TheRepeatedOneOnce)
{
    const ExportRun four = run({"difference", true}, 4);
    ASSERT_TRUE(four.summary.difference);
    // Not asked: 00004 and 00026 (cached, not received) and the second 00101 (cached by the
    // first). Asked without patientgetv2: 00001 (received, its birth date cached).
    EXPECT_EQ(four.summary.asked, 15);
    const QStringList births = four.outcome.requests.filter("patientgetv2");
    for (const char* id : {"00004", "00026", "00001"})
        EXPECT_TRUE(births.filter(QStringLiteral("id=") + QLatin1String(id)).isEmpty()) << id;
    EXPECT_EQ(births.filter("id=00101").size(), 1);
    EXPECT_EQ(births.filter("id=00002").size(), 1);
    // The reception days from LASTFETCH up to today.
    EXPECT_EQ(four.outcome.requests.filter("acceptlstv2").size(), 6);
}

// Stopped before a patient (the progress callback) and cancelled while a patient's request is
// on the wire: with four connections the patients started ahead (the last three) are held at
// the server at the stop. Nothing reaches the server after it, every transfer under way is aborted, and the files
// and the log are those of one connection stopped at the same patient.
TEST_F(CheckupExportConnections, Cancelled_SameFilesAsOneConnection_NothingSentAfterTheStop)
{
    for (const Case& c :
         {Case{"stopped before line 15", false, 15}, Case{"cancelled on the wire at line 15", false, -1, 15}}) {
        SCOPED_TRACE(c.name);
        const ExportRun one = run(c, 1);
        const ExportRun four = run(c, 4);
        for (const ExportRun* r : {&one, &four}) {
            EXPECT_TRUE(r->heldAtStop) << "the patients under way were not held at the stop";
            EXPECT_EQ(r->sentAfterStop, 0);
            EXPECT_TRUE(r->summary.cancelled);
            EXPECT_EQ(r->summary.message, CheckupExport::kCancelledMessage);
        }
        expectSameSummary(one.summary, four.summary);
        EXPECT_EQ(four.outcome.files, one.outcome.files);
        EXPECT_EQ(four.outcome.log.join('\n').toStdString(), one.outcome.log.join('\n').toStdString());
        EXPECT_FALSE(four.outcome.files.contains("out.csv"));
        // The patients before the stop are in the cache, none from it on.
        const QString cache = QString::fromUtf8(four.outcome.files.value("TokuteiCacheORCA.txt"));
        EXPECT_TRUE(cache.contains("00001\t"));
        for (const QString& id : idsFrom(c.cancelAt >= 0 ? c.cancelAt : c.stopAt))
            EXPECT_FALSE(cache.contains(id + QLatin1Char('\t'))) << qPrintable(id);
        ASSERT_FALSE(four.outcome.log.isEmpty());
        EXPECT_EQ(four.outcome.log.last(), CheckupExport::kCancelledMessage);
        // Four connections asked for patients ahead of the stop, but every request of the
        // one-connection run was sent.
        QStringList missing = one.outcome.requests;
        for (const QString& request : four.outcome.requests)
            missing.removeOne(request);
        EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
    }
}

// The log of a cancel on the wire shows where the run stopped: the request that was aborted,
// neither repeated nor followed by the patient's next request, and no failed patient.
TEST_F(CheckupExportConnections, CancelledOnTheWire_LogShowsTheAbortedRequest)
{
    const ExportRun four = run({"cancelled on the wire at line 15", false, -1, 15}, 4);
    const QStringList& log = four.outcome.log;
    ASSERT_GE(log.size(), 4);
    EXPECT_TRUE(log.at(log.size() - 4).startsWith("API: api01rv2/patientgetv2?id=00012 URL: "))
        << qPrintable(log.join('\n'));
    EXPECT_EQ(log.at(log.size() - 3),
              "HTTP Error (attempt 1): 通信を中止しました: (12017) 中止の操作で通信を止めました");
    EXPECT_EQ(log.at(log.size() - 2), "Hint: 通信を中止しました。");
    EXPECT_TRUE(log.filter("ID=00012").isEmpty())
        << "the stopped patient's checkups were asked or it counted as failed";
    EXPECT_TRUE(log.filter("attempt 2").isEmpty());
}
