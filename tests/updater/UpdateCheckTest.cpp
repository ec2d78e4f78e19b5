// SPDX-License-Identifier: MIT
// The updater's start, the probe of the update list with its retries, and the list's reading.
#include "UpdaterTestSupport.h"

#include "core/Settings.h"
#include "updater/UpdateList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs the updater against a scripted update site and checks what each step leaves behind:
// settings entries, log lines, messages, waits and site requests. A test usually prepares the
// site's files, its faults and the settings first, calls create() to start the updater, then calls
// CheckUpdateList, ParseUpdateList or a button handler. The site addresses are taken up at the
// start, so a test that changes them calls create() again, while the stored list time is read on
// each check. The log and the settings carry over from one start to the next within a test, so
// some checks look only at the last lines.
const QString kManualModeText = QStringLiteral("更新サーバーに3回接続を試しましたが、繋がりませんでした。\r\n\r\n"
                                               "このため一時的に「手動更新」モードに切替えました。\r\n"
                                               "以降の起動時は自動の更新チェックを行いません。\r\n\r\n"
                                               "インターネットに繋がるようになったら、本体アプリの\r\n"
                                               "［詳細設定］→［更新方法］を「自動更新」に戻してください。");

// Keeps the log's order and drops everything but the probe lines, so that comparing the whole
// result also catches an attempt too many or one out of order.
QStringList probeLines(const QStringList& log)
{
    QStringList lines;
    for (const QString& line : log) {
        if (line.startsWith(QStringLiteral("接続試行")))
            lines.append(line);
    }
    return lines;
}

} // namespace

using UpdaterStart = UpdaterSiteTest;

TEST_F(UpdaterStart, FirstArgument_IsTheMainProgramOnlyWhenAnExistingExe)
{
    // Both files exist, so notes.txt can only be turned down for its extension and Missing.exe
    // only for not being there.
    QTemporaryDir other;
    const QString upper = other.path() + QStringLiteral("/TOLVANE.EXE");
    const QString text = other.path() + QStringLiteral("/notes.txt");
    for (const QString& file : {upper, text}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct {
        QString argument;
        QString expected;
    } cases[] = {
        {QStringLiteral("  ") + upper + QStringLiteral(" "), upper}, // trimmed, ".EXE" in capitals
        {other.path() + QStringLiteral("/Missing.exe"), QString()},
        {text, QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        // The same object is started again for each case. The second case expects an empty path
        // right after the first one set it, so a start must not keep the path of the start before.
        run.FormCreate({c.argument});
        EXPECT_EQ(run.gstMainExePath, c.expected);
        // The log shows the argument as it was passed, spaces included, while gstMainExePath holds
        // the trimmed path.
        EXPECT_EQ(logLines(home).last(),
                  QStringLiteral("==== Quorvel 起動 ParamStr(1)=[") + c.argument + QStringLiteral("] gstMainExePath=[")
                      + c.expected + QStringLiteral("] ===="));
    }
    EXPECT_EQ(ini(QStringLiteral("EXPAND"), QStringLiteral("STAUS")), QStringLiteral("START"));
}

TEST_F(UpdaterStart, Addresses_FromTheSiteSetting_AndKtvmstReplacesOnlyTheUpdateFolder)
{
    create();
    EXPECT_EQ(run.URL, site.site() + QStringLiteral("/kirobe/update/"));
    EXPECT_EQ(run.URLSetup, site.site() + QStringLiteral("/kirobe/data/Setup.exe"));

    // The list lies only in the other folder, so the probe below has something to find there.
    site.putFile(QStringLiteral("update/other/UList"), "Tolvane.exe,1.0.0.1\r\n");
    // KTVMST holds a whole address, not a folder name, and it ends in "/" because the list's name
    // is appended to it directly.
    setIni(QStringLiteral("PARAM"), QStringLiteral("KTVMST"), site.site() + QStringLiteral("/kirobe/update/other/"));
    create();
    EXPECT_EQ(run.URL, site.site() + QStringLiteral("/kirobe/update/other/"));
    // The installer's address still comes from the site setting, since KTVMST has no say in it.
    EXPECT_EQ(run.URLSetup, site.site() + QStringLiteral("/kirobe/data/Setup.exe"));
    (void)run.CheckUpdateList(QStringLiteral("UList"));
    EXPECT_EQ(run.RealUrl, site.site() + QStringLiteral("/kirobe/update/other/UList"));

    // Without a site setting the maker's host is used; a trailing "/" of the setting is dropped.
    setIni(QStringLiteral("PARAM"), QStringLiteral("KTVMST"), QString());
    // KTVMST was emptied just before. Left in place, it would still decide the update folder and
    // hide the default host.
    setIni(QStringLiteral("UPDATE"), QStringLiteral("SITE"), QString());
    EXPECT_EQ(updateSiteAddresses().url, QStringLiteral("https://update.example.jp/kirobe/update/"));
    setIni(QStringLiteral("UPDATE"), QStringLiteral("SITE"), QStringLiteral("https://site.example/"));
    EXPECT_EQ(updateSiteAddresses().urlSetup, QStringLiteral("https://site.example/kirobe/data/Setup.exe"));
}

using UpdateCheck = UpdaterSiteTest;

TEST_F(UpdateCheck, TwoServerErrorsThenSuccess_ThreeProbeLinesAndTwoWaits)
{
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.9\r\n");
    // The last number limits the fault to two requests: attempts 1 and 2 get 503, attempt 3 gets
    // the file with 200.
    ASSERT_TRUE(site.setFaults(QStringLiteral("status UList 503 2")));
    ASSERT_TRUE(site.setLastModified(QStringLiteral("Tue, 15 Nov 2026 12:45:26 GMT")));
    create();
    EXPECT_EQ(run.CheckUpdateList(QStringLiteral("UList")).value(), ListCheck::Newer);
    EXPECT_EQ(probeLines(logLines(home)),
              QStringList({QStringLiteral("接続試行 1/3 Status=503"), QStringLiteral("接続試行 2/3 Status=503"),
                           QStringLiteral("接続試行 3/3 Status=200")}));
    // The first attempt shows the general text. A retry shows the number of the attempt about to
    // start, so the failure of attempt 1 is announced as 2/3.
    EXPECT_EQ(view.statuses,
              QStringList({QStringLiteral("更新ファイルチェック中です"), QStringLiteral("接続失敗…再試行 2/3"),
                           QStringLiteral("接続失敗…再試行 3/3")}));
    // One wait comes before each retry, and none follows the attempt that succeeds.
    EXPECT_EQ(waits, QList<int>({1500, 1500}));
    // The stored time is the Last-Modified header written as year, month, day, hour and minute.
    // The 26 seconds are cut off, so two lists of the same minute count as the same.
    EXPECT_EQ(ini(QStringLiteral("UPD"), QStringLiteral("TIME")), QStringLiteral("202611151245"));
    EXPECT_TRUE(ui.messages.isEmpty());
    // The busy state must be back at zero after failed attempts too, not only after a smooth run.
    EXPECT_EQ(ui.busyDepth, 0);
}

TEST_F(UpdateCheck, ListTimeStamp_NewerGivesOne_SameOrOlderGivesZero)
{
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.9\r\n");
    ASSERT_TRUE(site.setLastModified(QStringLiteral("Tue, 15 Nov 2026 12:45:26 GMT")));
    create();
    const struct {
        const char* stored;
        ListCheck result;
    } cases[] = {{"", ListCheck::Newer},
                 {"202611151244", ListCheck::Newer},
                 {"202611151245", ListCheck::Same},
                 {"202612010000", ListCheck::Same}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Set anew for each case, because the check before it has overwritten the entry.
        setIni(QStringLiteral("UPD"), QStringLiteral("TIME"), QString::fromUtf8(c.stored));
        EXPECT_EQ(run.CheckUpdateList(QStringLiteral("UList")).value(), c.result);
        // The server's time is stored whatever the result, even when it is the earlier one:
        // 202612010000 goes back to 202611151245.
        EXPECT_EQ(ini(QStringLiteral("UPD"), QStringLiteral("TIME")), QStringLiteral("202611151245"));
        const QStringList log = logLines(home);
        EXPECT_EQ(log.mid(log.size() - 2),
                  QStringList({QStringLiteral("最終UList更新日時：") + QString::fromUtf8(c.stored),
                               QStringLiteral("サーバーUList更新日時：202611151245")}));
    }
    // An unreadable Last-Modified is the date-time 0; a 403 counts as the list being there.
    ASSERT_TRUE(site.setLastModified(QStringLiteral("gestern")));
    ASSERT_TRUE(site.setFaults(QStringLiteral("status UList 403")));
    // The loop left 202611151245 in the settings, and 189912300000 sorts before it, so the list
    // does not count as newer.
    EXPECT_EQ(run.CheckUpdateList(QStringLiteral("UList")).value(), ListCheck::Same);
    // The zero date is 30 December 1899, 00:00, and it is stored like any other. The next readable
    // date will therefore count as newer again.
    EXPECT_EQ(ini(QStringLiteral("UPD"), QStringLiteral("TIME")), QStringLiteral("189912300000"));
}

TEST_F(UpdateCheck, NotFoundOnTheSecondAttempt_StopsAtOnceWithThree)
{
    // The lines apply in turn: the first answers one request with 500, then the second takes over
    // with 404.
    ASSERT_TRUE(site.setFaults(QStringLiteral("status UList 500 1\nstatus UList 404")));
    create();
    EXPECT_EQ(run.CheckUpdateList(QStringLiteral("UList")).value(), ListCheck::NotFound);
    EXPECT_EQ(probeLines(logLines(home)),
              QStringList({QStringLiteral("接続試行 1/3 Status=500"), QStringLiteral("接続試行 2/3 Status=404")}));
    EXPECT_EQ(logLines(home).last(),
              QStringLiteral("指定した") + run.URL + QStringLiteral("UListが見つかりませんでした"));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.at(0).kind, Ui::MessageKind::Information);
    EXPECT_EQ(ui.messages.at(0).text, QStringLiteral("指定したページまたはファイルが見つかりませんでした．"));
    // One request per attempt. A 404 is final, so the third attempt is neither made nor logged.
    EXPECT_EQ(siteRequests().size(), 2);
}

TEST_F(UpdateCheck, ThreeRequestErrors_SwitchTheMainProgramToManualMode)
{
    // The main program gets a folder of its own, so that its settings file and the updater's can
    // be told apart. An empty file will do, since only its existence and extension are checked.
    QTemporaryDir mainFolder;
    const QString mainExe = mainFolder.path() + QStringLiteral("/Tolvane.exe");
    {
        QFile f(mainExe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The connection breaks without any HTTP status, which the log shows as 999. The fault has no
    // count, so it also holds for the second check further down.
    ASSERT_TRUE(site.setFaults(QStringLiteral("reset UList")));
    create({mainExe});
    EXPECT_EQ(run.CheckUpdateList(QStringLiteral("UList")).value(), ListCheck::Unreachable);
    EXPECT_EQ(probeLines(logLines(home)),
              QStringList({QStringLiteral("接続試行 1/3 Status=999"), QStringLiteral("接続試行 2/3 Status=999"),
                           QStringLiteral("接続試行 3/3 Status=999")}));
    const QString mainHome = mainFolder.path() + QLatin1Char('/');
    EXPECT_EQ(iniValue(mainHome, QStringLiteral("UPDATE"), QStringLiteral("MODE")), QStringLiteral("1"));
    EXPECT_EQ(ini(QStringLiteral("UPDATE"), QStringLiteral("MODE")), QStringLiteral("<none>"));
    EXPECT_TRUE(logLines(home).contains(
        QStringLiteral("3回リトライ全て失敗 → 手動更新モードに自動切替 (Status=999) Path=") + mainHome));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.at(0).kind, Ui::MessageKind::Information);
    EXPECT_EQ(ui.messages.at(0).text, kManualModeText);

    // Without a main program path the updater's own settings file takes the mode.
    create();
    EXPECT_EQ(run.CheckUpdateList(QStringLiteral("UList")).value(), ListCheck::Unreachable);
    // With an empty gstMainExePath there is no other folder to write to, so the entry that was
    // absent above now appears here.
    EXPECT_EQ(ini(QStringLiteral("UPDATE"), QStringLiteral("MODE")), QStringLiteral("1"));
}

using UpdateListCheck = UpdaterSiteTest;

TEST_F(UpdateListCheck, ComparesInstalledVersions_AndKeepsTheListedProgramVersion)
{
    create();
    const struct {
        const char* list;
        const char* installed; // FileVersion of Tolvane.exe; nullptr: no file; "": no version block
        const char* dbVersion;
        bool database;
        int found, program, master;
        const char* setupVer;
    } cases[] = {
        {"Tolvane.exe,1.0.0.9", "1.0.0.8", "", false, 1, 1, 0, "1.0.0.9"},
        {"Tolvane.exe,1.0.0.9", "1.0.0.9", "", false, 0, 0, 0, "1.0.0.9"},
        {"Tolvane.exe,1.0.0.9", "1.0.0.10", "", false, 0, 0, 0, "1.0.0.9"},
        {"Tolvane.exe,1.0.0.9", nullptr, "", false, 0, 0, 0, "1.0.0.9"}, // missing: not compared
        {"Tolvane.exe,1.0.0.1", "", "", false, 1, 1, 0, "1.0.0.1"},      // no version block: 0
        {"MST.FDB,2\r\nTolvane.exe,1.0.0.8", "1.0.0.8", "1", true, 1, 0, 1, "1.0.0.8"},
        {"MST.FDB,2", "1.0.0.8", "1", false, 0, 0, 0, ""}, // database file missing
        {"MST.FDB,2\r\nTolvane.exe,1.0.0.9", "1.0.0.8", "2", true, 1, 1, 0, "1.0.0.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // Files left by the row before would be compared as installed and spoil the rows that
        // expect a missing file.
        QFile::remove(home.file(QStringLiteral("Tolvane.exe")));
        QFile::remove(home.file(QStringLiteral("MST.FDB")));
        if (c.installed)
            home.writeFile(QStringLiteral("Tolvane.exe"),
                           *c.installed ? programFile(QString::fromUtf8(c.installed)) : QByteArray("plain"));
        // The content does not matter. The file's presence decides whether the database is
        // compared, and its version comes from the DBVERSION setting.
        if (c.database)
            home.writeFile(QStringLiteral("MST.FDB"), "database");
        setIni(QStringLiteral("PARAM"), QStringLiteral("DBVERSION"), QString::fromUtf8(c.dbVersion));
        run.gstSetupVer.clear();
        const ListComparison result = run.ParseUpdateList(QByteArray(c.list) + "\r\n");
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.ProgramUpdate, c.program);
        EXPECT_EQ(result.MasterUpdate, c.master);
        EXPECT_EQ(run.gstSetupVer, QString::fromUtf8(c.setupVer));
    }
    // The log has grown over all rows, so the lines are searched for anywhere in it and not at its
    // end.
    const QStringList log = logLines(home);
    EXPECT_TRUE(log.contains(QStringLiteral("Tolvane.exe 最新バージョン=1.0.0.9 ローカルバージョン=1.0.0.8")));
    EXPECT_TRUE(log.contains(QStringLiteral("MST.FDB 最新バージョン=2 ローカルバージョン=1")));
}

using DiskSpace = UpdaterSiteTest;

TEST_F(DiskSpace, TooLittle_WarnsWithTheFigures_AndEndsOnlyByTheCloseButton)
{
    setIni(QStringLiteral("PARAM"), QStringLiteral("DISK"), QStringLiteral("200"));
    // The extra 1000 bytes check the rounding: the message gives whole megabytes, cut down to 150.
    run.setFreeSpace([](const QString&) { return qint64(150) * 1048576 + 1000; });
    create();
    run.Button2Click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.at(0).kind, Ui::MessageKind::Warning);
    EXPECT_EQ(ui.messages.at(0).text,
              QStringLiteral("容量不足のため更新できません\r200MB以上の空き容量が必要です\r"
                             "空き容量：150MB\r空き容量を増やした後、再度マスター更新を行ってください"));
    EXPECT_TRUE(view.closeButton);
    EXPECT_EQ(view.closed, 0);
    // The space is checked before the site is asked for anything, so a refused run costs no
    // request, and no program has been started either.
    EXPECT_TRUE(siteRequests().isEmpty());
    EXPECT_TRUE(ui.executed.isEmpty());

    // After the warning the window stays open. Only this click starts Tolvane.exe, writes the
    // status and closes the window.
    run.Button1Click();
    ASSERT_EQ(ui.executed.size(), 1);
    EXPECT_EQ(ui.executed.at(0).at(0), home.file(QStringLiteral("Tolvane.exe")));
    EXPECT_EQ(ini(QStringLiteral("CALL"), QStringLiteral("STATUS")), QStringLiteral("1"));
    EXPECT_EQ(view.closed, 1);
}

TEST_F(DiskSpace, NeedDefaultsTo150_AndUnknownFreeSpaceCountsAsEnough)
{
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.1\r\n");
    // Text that is no number falls back to a need of 150, and the 149 MB below are just short of
    // that.
    setIni(QStringLiteral("PARAM"), QStringLiteral("DISK"), QStringLiteral("viel"));
    run.setFreeSpace([](const QString&) { return qint64(149) * 1048576; });
    create();
    run.Button2Click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages.at(0).text.contains(QStringLiteral("150MB以上")));

    // Cleared so that the check below sees only what the second click brings up.
    ui.messages.clear();
    // A negative figure stands for unknown. Compared as a number, -1 would be less than 150 and
    // would block the update.
    run.setFreeSpace([](const QString&) { return qint64(-1); });
    run.Button2Click();
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(logLines(home).contains(QStringLiteral("空き容量を取得できないため確認を省略: ") + home.path()));
    // Requests to the site show that the run went on past the space check.
    EXPECT_FALSE(siteRequests().isEmpty());
}
