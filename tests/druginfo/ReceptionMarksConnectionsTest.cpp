// SPDX-License-Identifier: MIT
// The marks of the patient list against orca-sim's demo clinic over one connection and over
// four: the rows, the mark cache, the files, the log and the requests are the same; only the
// number of connections differs.
#include "druginfo/ReceptionList.h"

#include "orca/OrcaClient.h"

#include "ActionOutcome.h"
#include "DemoClinicSuite.h"
#include "FixedClock.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

const QDateTime kNow(kDemoToday, QTime(10, 0));

struct MarksRun {
    ActionOutcome outcome;
    QStringList rows;  // "number|ID|name|mark"
    QStringList cache; // "ID|mark|checked at"
};

struct Case {
    const char* name;
    // Fills the list and computes its marks (the marks remembered before are set already).
    std::function<void(ReceptionList&)> act;
    // Marks remembered before the action: ID, mark, minutes before now (negative: after).
    QList<std::tuple<QString, QString, int>> remembered;
};

class ReceptionMarksConnections : public DemoClinicSuite {
protected:
    MarksRun run(const Case& c, int connections)
    {
        TempHome home;
        const ActionSettings settings = simActionSettings(sim(), connections);
        const ActionScope scope(settings);
        OrcaClient orca;
        orca.useSettings(settings);
        RecordingUi ui;
        FixedClock clock(kNow);
        ReceptionList list(orca, ui, clock);
        list.setSelfInstCd(QStringLiteral("1234567"));
        for (const auto& [id, mark, minutesAgo] : c.remembered)
            list.marks().remember(id, mark, kNow.addSecs(-60 * minutesAgo));
        // Over several connections the first two drug summaries are held until both are in
        // flight: the patients' chains run side by side however fast the machine is.
        EXPECT_TRUE(sim().setFaults(connections > 1 ? kSideBySide : QString()));
        EXPECT_TRUE(sim().resetStats());

        c.act(list);

        MarksRun result;
        result.outcome = ActionOutcome::collect(home, sim());
        for (int r = 1; r < list.grid().rowCount(); ++r)
            result.rows << list.grid().row(r).join(QLatin1Char('|'));
        const auto& cache = list.marks().cache();
        for (auto it = cache.constBegin(); it != cache.constEnd(); ++it)
            result.cache << it.key() + QLatin1Char('|') + it->Mark + QLatin1Char('|')
                    + it->CheckedAt.toString(Qt::ISODate);
        result.cache.sort();
        EXPECT_EQ(ui.busyDepth, 0);
        return result;
    }

    void TearDown() override { sim().setFaults(QString()); }

    const QString kSideBySide = QStringLiteral("gather onlinedruggetv2 2");
};

void loadDay(ReceptionList& list, const QDate& day)
{
    list.setCurrentDate(day);
    const Result<ReceptionList::LoadResult> loaded = list.LoadReceptionList();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded.value(), ReceptionList::LoadResult::Loaded);
}

} // namespace

TEST_F(ReceptionMarksConnections, SameRowsCacheFilesLogAndRequests)
{
    const QList<Case> cases = {
        // Every kind of mark; 00001's mark is fresh (no request), 00003's stale for good and
        // 00012's stamped 31 minutes ahead of the clock (stale, but not for good: asked at its
        // turn).
        {"today",
         [](ReceptionList& list) { loadDay(list, kDemoToday); },
         {{"00001", "X", 29}, {"00003", "X", 45}, {"00012", "X", -31}}},
        // 00032 is unknown to the online service (zero-fill retries), 00034's summary fails.
        {"yesterday", [](ReceptionList& list) { loadDay(list, kDemoToday.addDays(-1)); }, {}},
        // A chart number on two rows: the second row reuses the mark the first one computed.
        {"repeated chart number",
         [](ReceptionList& list) {
             list.ShowSearchResult({{"00006", "六"}, {"00013", "十三"}, {"00006", "六"}, {"00017", "十七"}});
             list.UpdatePatientMarks();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarksRun one = run(c, 1);
        const MarksRun four = run(c, 4);
        expectSameOutcome(one.outcome, four.outcome);
        EXPECT_EQ(four.rows, one.rows);
        EXPECT_EQ(four.cache, one.cache);
        EXPECT_EQ(one.outcome.connections, 1);
        EXPECT_EQ(four.outcome.gathered, 1) << "the patients were not asked side by side";
        EXPECT_EQ(four.outcome.gatherMissed, 0);
        EXPECT_GE(four.outcome.connections, 2);
        EXPECT_LE(four.outcome.connections, 4);
    }
}

// What a run over four connections shows, so that the comparison above compares the right thing.
TEST_F(ReceptionMarksConnections, FourConnections_MarksAndCacheAsTheListDefinesThem)
{
    const MarksRun today =
        run({"today", [](ReceptionList& list) { loadDay(list, kDemoToday); }, {{"00001", "X", 29}}}, 4);
    QStringList marks;
    for (const QString& row : today.rows)
        marks << row.section(QLatin1Char('|'), 1, 1) + QLatin1Char('=') + row.section(QLatin1Char('|'), 3, 3);
    EXPECT_EQ(marks,
              QStringList({"00003=◎T", "00001=X", "00012=◎T", "00014=◎T", "00006=◎T", "00021=", "00013=◎",
                           "00009=", "00017=T", "00015=", "00016=", "00019=T", "00020="}));
    // The fresh mark was neither asked for nor stamped again.
    EXPECT_TRUE(today.cache.contains("00001|X|" + kNow.addSecs(-29 * 60).toString(Qt::ISODate)));
    EXPECT_FALSE(today.outcome.requests.join('\n').contains("<Patient_ID type=\"string\">00001<"));

    const MarksRun yesterday =
        run({"yesterday", [](ReceptionList& list) { loadDay(list, kDemoToday.addDays(-1)); }, {}}, 4);
    // A failed summary: no mark, nothing remembered, no further request for the patient.
    EXPECT_FALSE(yesterday.cache.join('\n').contains("00034|"));
    for (const QString& request : yesterday.outcome.requests) {
        if (!request.contains("onlinedruggetv2")) {
            EXPECT_FALSE(request.contains("0034</Patient_ID>")) << request.toStdString();
        }
    }
    EXPECT_TRUE(yesterday.outcome.log.contains("IDRetry[4] api01rv2/onlinespecgetv2 PtID=0000032 -> E10"));
}
