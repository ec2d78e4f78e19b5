// SPDX-License-Identifier: MIT
// Export runs against orca-sim's demo clinic over one connection and over four: the CSV, the
// checkup cache, LASTFETCH, the response files, the log, the closing message and the requests
// are the same; a cancelled run leaves the same files.
#include "QtPrinters.h"

#include "export/CheckupExport.h"

#include "orca/OrcaClient.h"

#include "ActionOutcome.h"
#include "DemoClinicSuite.h"
#include "FixedClock.h"
#include "TempHome.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <functional>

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
    // Stops the run before this patient line (-1: never).
    int stopAt = -1;
};

struct ExportRun {
    ActionOutcome outcome;
    ExportSummary summary;
};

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
        const QString failing = QStringLiteral("status patientgetv2?id=00102 500\n");
        EXPECT_TRUE(
            sim().setFaults(connections > 1 ? failing + QStringLiteral("gather onlinespecgetv2 2\n") : failing));
        EXPECT_TRUE(sim().resetStats());

        CheckupExport exporter(orca, clock);
        const Result<bool> prepared = exporter.prepare();
        EXPECT_TRUE(prepared.ok() && prepared.value());
        EXPECT_EQ(exporter.differenceRefusal().isEmpty(), c.difference);
        exporter.onProgress = [&c](const ExportProgress& p) {
            return !(p.stage == ExportProgress::Stage::Patient && p.done == c.stopAt);
        };
        const Result<ExportSummary> summary = exporter.run(c.difference, home.file("out.csv"));
        EXPECT_TRUE(summary.ok());

        ExportRun result;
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

TEST_F(CheckupExportConnections, Cancelled_SameFilesAsOneConnection_NothingOfThePatientsAhead)
{
    const Case cancelled{"cancelled", false, 9};
    const ExportRun one = run(cancelled, 1);
    const ExportRun four = run(cancelled, 4);
    EXPECT_TRUE(four.summary.cancelled);
    EXPECT_EQ(four.summary.message, CheckupExport::kCancelledMessage);
    EXPECT_EQ(four.outcome.files, one.outcome.files);
    EXPECT_EQ(four.outcome.log, one.outcome.log);
    EXPECT_FALSE(four.outcome.files.contains("out.csv"));
    // The patients before the stop are in the cache, none after it.
    const QString cache = QString::fromUtf8(four.outcome.files.value("TokuteiCacheORCA.txt"));
    EXPECT_TRUE(cache.contains("00001\t"));
    EXPECT_FALSE(cache.contains("00004\t"));
    EXPECT_TRUE(four.outcome.log.contains(CheckupExport::kCancelledMessage));
    // Four connections may have asked for patients ahead of the stop (and waited for them), but
    // every request of the one-connection run was sent.
    QStringList missing = one.outcome.requests;
    for (const QString& request : four.outcome.requests)
        missing.removeOne(request);
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}
