// SPDX-License-Identifier: MIT
// Export runs against scripted ORCA answers: the files' exact bytes, the modes, failures and
// cancelling.
#include "QtPrinters.h"
#include "ScriptedOrca.h"

#include "export/CheckupExport.h"

#include "FixedClock.h"
#include "TempHome.h"
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QDate kToday(2024, 7, 1);

QByteArray crlfFileWithBom(const QStringList& lines)
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

class CheckupExportTest : public ::testing::Test {
protected:
    TempHome home;
    FixedClock clock{QDateTime(kToday, QTime(10, 0))};
    ScriptedOrca orca;

    void writePatients(const QStringList& lines) { home.writeFile("PatientCache.csv", crlfFileWithBom(lines)); }
    void writeCache(const QStringList& lines) { home.writeFile("TokuteiCacheORCA.txt", crlfFileWithBom(lines)); }
    void setLastFetch(const QString& date) { ASSERT_TRUE(WriteIniValue("TOKUTEI", "LASTFETCH", date).ok()); }
    QString lastFetch() const { return ReadIniValue("TOKUTEI", "LASTFETCH", QString()); }

    ExportSummary runExport(bool difference, std::function<bool(const ExportProgress&)> progress = {})
    {
        CheckupExport run(orca, clock);
        const Result<bool> prepared = run.prepare();
        EXPECT_TRUE(prepared.ok() && prepared.value());
        run.onProgress = std::move(progress);
        const Result<ExportSummary> summary = run.run(difference, home.file("out.csv"));
        EXPECT_TRUE(summary.ok()) << (summary.ok() ? "" : qPrintable(summary.error().message));
        return summary.ok() ? summary.value() : ExportSummary{};
    }

    // Patients 9, 10 and 100 with their answers, as several tests use them.
    void scriptThreePatients()
    {
        orca.birthDates = {{"9", "2000-03-01"}, {"10", "1960-05-10"}, {"100", "2025-01-01"}};
        orca.checkupDates = {{"9", {"2024-03-01", "2024-02-29", "2024-03-01"}}, // newest first, one twice
                             {"10", {"2023-06-01", "2021-06-01", "2022-06-01"}},
                             {"100", {"2024-01-10"}}};
    }
};

} // namespace

TEST_F(CheckupExportTest, FullRun_WritesCsvAndCacheByteForByte)
{
    writePatients({"100,百　花子", "10,十　次郎", "9,九　一郎", "A12,英字　患者", "ただの行", "20, ", "7\t1,タブ　患者",
                   "30,山田,太郎"});
    scriptThreePatients();
    orca.birthDates.insert("30", "1970-07-01"); // the birthday is today
    // A12: ORCA knows no such patient and has no checkups.

    const ExportSummary summary = runExport(false);

    EXPECT_EQ(home.readFile("out.csv"),
              crlfFileWithBom({"カルテ番号,氏名,生年月日,特定健診受診年月,受診時年齢,現在年齢", "A12,英字　患者,,,,",
                               "9,九　一郎,2000-03-01,202402,23,24", "9,九　一郎,2000-03-01,202403,24,24",
                               "10,十　次郎,1960-05-10,202106,61,64", "10,十　次郎,1960-05-10,202206,62,64",
                               "10,十　次郎,1960-05-10,202306,63,64", "30,\"山田,太郎\",1970-07-01,,,54",
                               "100,百　花子,2025-01-01,202401,,"}));
    EXPECT_EQ(home.readFile("TokuteiCacheORCA.txt"),
              crlfFileWithBom({"10\t1960-05-10\t2021-06-01;2022-06-01;2023-06-01", "100\t2025-01-01\t2024-01-10",
                               "30\t1970-07-01\t", "9\t2000-03-01\t2024-02-29;2024-03-01", "A12\t\t"}));
    EXPECT_EQ(lastFetch(), "2024-07-01");

    // The skipped lines (no comma, no name, a TAB in the ID) are neither asked nor counted.
    EXPECT_EQ(orca.callsTo("patientgetv2"), 5);
    EXPECT_EQ(orca.callsTo("onlinespecgetv2"), 5);
    EXPECT_EQ(orca.callsTo("acceptlstv2"), 0);
    EXPECT_EQ(summary.patients, 5);
    EXPECT_EQ(summary.rows, 8);
    EXPECT_EQ(summary.message, "5人・8件を書き出しました。\r\n" + home.file("out.csv"));
    EXPECT_TRUE(home.logMessages().contains("特定健診CSV出力: 全件 5人・8件 (問い合わせ 5人, 失敗 0人)"));
}

TEST_F(CheckupExportTest, FailingPatient_IsWrittenFromCacheAndKeepsLastFetch)
{
    writePatients({"9,九　一郎", "11,十一　太郎"});
    writeCache({"9\t2000-03-01\t2024-02-29"});
    setLastFetch("2024-06-01");
    orca.birthDates = {{"9", "2000-03-01"}, {"11", "1980-01-01"}};
    orca.checkupDates = {{"9", {"2024-05-01"}}};
    orca.failingCheckups = {"9"}; // birth date answered, checkups not
    orca.failingBirth = {"11"};   // never fetched before

    const ExportSummary summary = runExport(false);

    EXPECT_EQ(home.readFile("out.csv"),
              crlfFileWithBom({"カルテ番号,氏名,生年月日,特定健診受診年月,受診時年齢,現在年齢",
                               "9,九　一郎,2000-03-01,202402,23,24", "11,十一　太郎,,,,"}));
    // The cache keeps its old values for both; LASTFETCH does not move.
    EXPECT_EQ(home.readFile("TokuteiCacheORCA.txt"), crlfFileWithBom({"9\t2000-03-01\t2024-02-29"}));
    EXPECT_EQ(lastFetch(), "2024-06-01");
    EXPECT_EQ(summary.failed, 2);
    EXPECT_EQ(summary.message,
              "2人・2件を書き出しました。\r\nORCAと通信できなかった患者が 2人いました。前回取得した内容で出力しています"
              "（初めての患者は空欄）。次回の出力で取り直します。\r\n"
                  + home.file("out.csv"));
    const QStringList log = home.logMessages();
    EXPECT_TRUE(log.contains("特定健診CSV: 取得失敗 ID=9"));
    EXPECT_TRUE(log.contains("特定健診CSV: 取得失敗 ID=11"));
    EXPECT_TRUE(log.contains("特定健診CSV出力: 全件 2人・2件 (問い合わせ 2人, 失敗 2人)"));
}

TEST_F(CheckupExportTest, DifferenceRun_AsksOnlyReceivedAndNewPatients)
{
    writePatients({"9,九　一郎", "10,十　次郎", "100,百　花子", "200,二百　新"});
    writeCache({"9\t2000-03-01\t2024-02-29", "10\t1960-05-10\t2021-06-01", "100\t2025-01-01\t"});
    setLastFetch("2024-06-29");
    scriptThreePatients();
    orca.birthDates.insert("200", "1990-12-31");
    orca.receptions = {{"2024-06-30", {"10"}}};

    const ExportSummary summary = runExport(true);

    // Three reception days; 10 was received (its cached birth date is used, only its checkups
    // are asked); 200 is new; 9 and 100 come from the cache.
    EXPECT_EQ(orca.calls,
              QStringList({"acceptlstv2 2024-06-29", "acceptlstv2 2024-06-30", "acceptlstv2 2024-07-01",
                           "onlinespecgetv2 10", "patientgetv2 200", "onlinespecgetv2 200"}));
    EXPECT_EQ(home.readFile("out.csv"),
              crlfFileWithBom({"カルテ番号,氏名,生年月日,特定健診受診年月,受診時年齢,現在年齢",
                               "9,九　一郎,2000-03-01,202402,23,24", "10,十　次郎,1960-05-10,202106,61,64",
                               "10,十　次郎,1960-05-10,202206,62,64", "10,十　次郎,1960-05-10,202306,63,64",
                               "100,百　花子,2025-01-01,,,", "200,二百　新,1990-12-31,,,33"}));
    EXPECT_TRUE(summary.difference);
    EXPECT_EQ(summary.asked, 2);
    EXPECT_EQ(lastFetch(), "2024-07-01");
    EXPECT_TRUE(home.logMessages().contains("特定健診CSV出力: 差分 4人・6件 (問い合わせ 2人, 失敗 0人)"));
}

TEST_F(CheckupExportTest, DifferenceRun_FallsBackToFullRunWhenAReceptionDayFails)
{
    writePatients({"9,九　一郎", "10,十　次郎", "100,百　花子"});
    writeCache({"9\t2000-03-01\t2024-02-29", "10\t1960-05-10\t", "100\t2025-01-01\t"});
    setLastFetch("2024-06-29");
    scriptThreePatients();
    orca.failingDays = {"2024-06-30"};

    const ExportSummary summary = runExport(true);

    EXPECT_EQ(orca.callsTo("acceptlstv2"), 2); // stops at the failing day
    EXPECT_EQ(orca.callsTo("patientgetv2"), 3);
    EXPECT_EQ(orca.callsTo("onlinespecgetv2"), 3);
    EXPECT_FALSE(summary.difference);
    EXPECT_TRUE(summary.fellBack);
    EXPECT_EQ(summary.message,
              "3人・6件を書き出しました。\r\n受付一覧を確認できなかったため、全件を取り直しました。\r\n"
                  + home.file("out.csv"));
    const QStringList log = home.logMessages();
    EXPECT_TRUE(log.contains("特定健診CSV: 受付一覧を取得できず全件に切替 2024-06-30"));
    EXPECT_TRUE(log.contains("特定健診CSV出力: 全件 3人・6件 (問い合わせ 3人, 失敗 0人)"));
}

TEST_F(CheckupExportTest, Cancel_WritesNoCsvKeepsFetchedEntriesAndLastFetch)
{
    writePatients({"9,九　一郎", "10,十　次郎", "100,百　花子"});
    home.writeFile("out.csv", "the previous export");
    setLastFetch("2024-06-01");
    scriptThreePatients();

    QStringList titles;
    const ExportSummary summary = runExport(false, [&](const ExportProgress& p) {
        titles << p.title;
        return p.done < 1; // stop before the second patient
    });

    EXPECT_TRUE(summary.cancelled);
    EXPECT_FALSE(summary.written);
    EXPECT_EQ(summary.message, "特定健診CSV出力を中止しました。");
    EXPECT_EQ(titles, QStringList({"特定健診取得中... (1/3)", "特定健診取得中... (2/3)"}));
    EXPECT_EQ(home.readFile("out.csv"), "the previous export");
    EXPECT_EQ(home.readFile("TokuteiCacheORCA.txt"), crlfFileWithBom({"9\t2000-03-01\t2024-02-29;2024-03-01"}));
    EXPECT_EQ(lastFetch(), "2024-06-01");
    EXPECT_EQ(orca.calls, QStringList({"patientgetv2 9", "onlinespecgetv2 9"}));
}

TEST_F(CheckupExportTest, CacheOfOneRun_GivesTheNextRunTheSameContent)
{
    writePatients({"100,百　花子", "10,十　次郎", "9,九　一郎"});
    scriptThreePatients();
    runExport(false);
    const QByteArray csv = home.readFile("out.csv");
    const QByteArray cache = home.readFile("TokuteiCacheORCA.txt");

    // Nobody came since: the difference run sends only today's reception list.
    orca.calls.clear();
    CheckupExport next(orca, clock);
    ASSERT_TRUE(next.prepare().value());
    EXPECT_EQ(next.differenceRefusal(), QString());
    EXPECT_EQ(next.cache().dates.value("9"), "2024-02-29;2024-03-01");
    ASSERT_TRUE(next.run(true, home.file("out.csv")).ok());
    EXPECT_EQ(orca.calls, QStringList({"acceptlstv2 2024-07-01"}));
    EXPECT_EQ(home.readFile("out.csv"), csv);
    EXPECT_EQ(home.readFile("TokuteiCacheORCA.txt"), cache);
}

// ORCA's answers may carry character references that decode to a TAB, CR or LF, and a ";"
// as is. Such a value is no date: written raw it would split the cache's fields or lines, so
// the next run would lose the patient's dates and read a line that nobody wrote.
TEST_F(CheckupExportTest, DateValuesHoldingCacheSeparators_AreReadAsNotGiven)
{
    writePatients({"9,九　一郎", "10,十　次郎", "11,十一　三郎", "12,十二　四郎"});
    orca.birthDates = {{"9", "2000-03-01&#10;12\t1900-01-01\t"},
                       {"10", "1960-05-10&#9;x"},
                       {"11", "1970-01-01&#13;"},
                       {"12", "1980-02-02;1980-02-03"}};
    orca.checkupDates = {{"9", {"2024-03-01&#10;99\t2000-01-01\t2024-01-01", "2024-02-29"}},
                         {"10", {"2023-06-01&#9;", "2022-06-01"}},
                         {"11", {"2021-06-01;2021-07-01", "2021-06-01&#13;"}},
                         {"12", {"2020-01-10"}}};

    runExport(false);

    const QByteArray csv =
        crlfFileWithBom({"カルテ番号,氏名,生年月日,特定健診受診年月,受診時年齢,現在年齢", "9,九　一郎,,202402,,",
                         "10,十　次郎,,202206,,", "11,十一　三郎,,,,", "12,十二　四郎,,202001,,"});
    const QByteArray cache = crlfFileWithBom({"10\t\t2022-06-01", "11\t\t", "12\t\t2020-01-10", "9\t\t2024-02-29"});
    EXPECT_EQ(home.readFile("out.csv"), csv);
    EXPECT_EQ(home.readFile("TokuteiCacheORCA.txt"), cache);

    // The next run reads the cache back as it was written: the same patients, nobody made up.
    orca.calls.clear();
    CheckupExport next(orca, clock);
    ASSERT_TRUE(next.prepare().value());
    EXPECT_EQ(next.cache().birth.size(), 4);
    EXPECT_FALSE(next.cache().birth.contains("99"));
    EXPECT_EQ(next.cache().dates.value("9"), "2024-02-29");
    ASSERT_TRUE(next.run(true, home.file("out.csv")).ok());
    EXPECT_EQ(orca.calls, QStringList({"acceptlstv2 2024-07-01"}));
    EXPECT_EQ(home.readFile("out.csv"), csv);
    EXPECT_EQ(home.readFile("TokuteiCacheORCA.txt"), cache);
}

// A CSV that cannot be written: the message names the file the user chose, in Japanese, with
// the reason; the checkup cache and LASTFETCH stay as they were.
TEST_F(CheckupExportTest, CsvThatCannotBeWritten_IsReportedByItsNameInJapanese)
{
    writePatients({"9,九　一郎"});
    scriptThreePatients();
    setLastFetch("2024-06-01");
    ASSERT_TRUE(QDir(home.path()).mkdir("out.csv"));

    CheckupExport run(orca, clock);
    ASSERT_TRUE(run.prepare().value());
    const Result<ExportSummary> summary = run.run(false, home.file("out.csv"));
    ASSERT_FALSE(summary.ok());
    EXPECT_EQ(summary.error().message,
              "ファイルを保存できませんでした: " + home.file("out.csv") + "（理由: 同じ名前のフォルダーがあります）");
    EXPECT_FALSE(QFileInfo::exists(home.file("TokuteiCacheORCA.txt")));
    EXPECT_EQ(lastFetch(), "2024-06-01");
}

TEST_F(CheckupExportTest, NoPatientCache_ReadsNothingElse)
{
    writeCache({"9\t2000-03-01\t"});
    CheckupExport run(orca, clock);
    const Result<bool> prepared = run.prepare();
    ASSERT_TRUE(prepared.ok());
    EXPECT_FALSE(prepared.value());
    EXPECT_TRUE(run.cache().isEmpty());
}
