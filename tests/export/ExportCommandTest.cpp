// SPDX-License-Identifier: MIT
// tolvane-cli export-checkups against orca-sim's demo clinic: the files, the exit status, the
// modes, and a run killed in the middle.
#include "OrcaSimProcess.h"
#include "QtPrinters.h"

#include "export/CheckupRules.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The day both the simulator and the program take as today, so that the dates the demo clinic
// derives from it and the program's own today cannot fall on two sides of a midnight.
const QDate kToday(2025, 6, 18);

// Gives empty bytes both for an empty file and for one that can't be opened, so a test that
// compares two reads has to check first that the earlier one held something.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it; a failed open ends only this helper, and the calling
// test goes on. The bytes are flushed when file goes out of scope, so a CLI started afterwards
// reads the whole content.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct CliRun {
    // -1 stands for a run that gave no exit code: it crashed or ran out of time.
    int status = -1;
    QString err;
};

class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<OrcaSimProcess>(QStringLiteral(ORCA_SIM_PATH));
        ASSERT_TRUE(
            sim->start({"--user", "ormaster", "--key", "demo-api-key", "--today", kToday.toString(Qt::ISODate)}))
            << qPrintable(sim->errorText());
        ASSERT_TRUE(home.isValid() && config.isValid());
        setSettings(QString());
        // The export's demo patients, as earlier reception lists recorded them.
        writeFile(path("PatientCache.csv"),
                  "\xEF\xBB\xBF"
                  "00100,漆原　春香\r\n00101,桐谷　誠\r\n00102,早瀬　陽菜\r\n"
                  "00103,志村　健太\r\n00104,真鍋　由紀\r\n00105,野々村　茂\r\n");
    }

    // Replaces the whole user.ini, so anything an earlier run recorded in it is lost. An empty
    // lastFetch leaves the [TOKUTEI] section out, as for a clinic that has never completed a
    // fetch; otherwise it is an ISO date such as 2024-06-30.
    void setSettings(const QString& lastFetch)
    {
        QByteArray ini = QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\n"
                                        "[COKBN]\r\nCHCK=1\r\n")
                             .arg(sim->baseUrl())
                             .toUtf8();
        if (!lastFetch.isEmpty())
            ini += "[TOKUTEI]\r\nLASTFETCH=" + lastFetch.toUtf8() + "\r\n";
        writeFile(path("user.ini"), ini);
    }

    QString path(const QString& name) const { return home.filePath(name); }

    void startCli(QProcess& process, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TOLVANE_CLI_PATH),
                      QStringList({"--home", home.path(), "--today", kToday.toString(Qt::ISODate)}) + args);
        process.closeWriteChannel();
    }

    CliRun exportCheckups(const QStringList& args)
    {
        QProcess process;
        startCli(process, QStringList({"export-checkups"}) + args);
        CliRun run;
        // A run that takes over two minutes is killed and then waited for, since a QProcess must
        // not be destroyed while its child is alive. The caller gets status -1 and no error text.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        // exitCode() means something only after a normal exit, so a crash is reported as -1 and
        // can't pass for one of the statuses the tests expect.
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    std::unique_ptr<OrcaSimProcess> sim;
    QTemporaryDir home;
    QTemporaryDir config;
};

// Checks the byte order mark and the closing line break, then gives the lines without either. The
// mark is three bytes in UTF-8, hence mid(3). Empty parts are skipped because the final line break
// would otherwise yield one more, empty line.
QStringList csvLines(const QByteArray& bytes)
{
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace

TEST_F(ExportCommand, FullRun_WritesTheDemoPatientsAndNamesTheFailedOne)
{
    const CliRun run = exportCheckups({path("out.csv")});
    ASSERT_EQ(run.status, 0) << qPrintable(run.err); // written, though one patient failed

    const QDate today = kToday;
    const auto ym = [&](int daysAgo) { return today.addDays(-daysAgo).toString(QStringLiteral("yyyyMM")); };
    const auto ageOn = [&](int daysAgo) { return AgeInYears(QStringLiteral("1956-02-29"), today.addDays(-daysAgo)); };
    const QString age100 = AgeInYears(QStringLiteral("1956-02-29"), today);
    EXPECT_EQ(csvLines(readFile(path("out.csv"))),
              QStringList({"カルテ番号,氏名,生年月日,特定健診受診年月,受診時年齢,現在年齢",
                           // three checkups, oldest first
                           "00100,漆原　春香,1956-02-29," + ym(760) + "," + ageOn(760) + "," + age100,
                           "00100,漆原　春香,1956-02-29," + ym(395) + "," + ageOn(395) + "," + age100,
                           "00100,漆原　春香,1956-02-29," + ym(30) + "," + ageOn(30) + "," + age100,
                           // one checkup reported twice
                           "00101,桐谷　誠,1972-08-15," + ym(200) + "," + AgeInYears("1972-08-15", today.addDays(-200))
                               + "," + AgeInYears("1972-08-15", today),
                           // born after the checkup: no age at it
                           "00102,早瀬　陽菜,2024-10-01," + ym(1000) + ",," + AgeInYears("2024-10-01", today),
                           "00103,志村　健太,1980-11-03,,," + AgeInYears("1980-11-03", today),
                           // its checkups could not be fetched (and never were before); the
                           // birth date that was fetched is written
                           "00104,真鍋　由紀,1965-06-18,,," + AgeInYears("1965-06-18", today),
                           // unknown to ORCA
                           "00105,野々村　茂,,,,"}));
    EXPECT_TRUE(run.err.contains("6人・8件を書き出しました。\nORCAと通信できなかった患者が 1人いました。"))
        << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("特定健診取得中... (6/6)"));
    // LASTFETCH stays empty after a run with a failure, so a difference run is refused.
    const CliRun diff = exportCheckups({path("out.csv"), "--mode", "diff"});
    EXPECT_EQ(diff.status, 1);
    EXPECT_TRUE(diff.err.startsWith("差分で取得できません。前回取得した日が記録されていません。"))
        << qPrintable(diff.err);
}

TEST_F(ExportCommand, DifferenceRun_FallsBackWhenAReceptionDayFails)
{
    ASSERT_EQ(exportCheckups({path("out.csv")}).status, 0);
    // The demo's reception list of 16 days ago fails.
    setSettings(kToday.addDays(-20).toString(Qt::ISODate));
    ASSERT_TRUE(sim->resetStats());

    const CliRun run = exportCheckups({path("out.csv"), "--mode", "diff"});

    EXPECT_EQ(run.status, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("受付一覧を確認できなかったため、全件を取り直しました。")) << qPrintable(run.err);
    const QJsonObject paths = sim->stats().value("paths").toObject();
    const auto requestsTo = [&](const QString& api) {
        int n = 0;
        for (auto it = paths.begin(); it != paths.end(); ++it)
            n += it.key().startsWith("/api/api01rv2/" + api) ? it.value().toInt() : 0;
        return n;
    };
    EXPECT_EQ(requestsTo("acceptlstv2"), 5); // from 20 days ago up to the failing day
    EXPECT_EQ(requestsTo("patientgetv2"), 6);
}

TEST_F(ExportCommand, WrongUsage_ExitsTwo)
{
    // No file, an unknown mode, two files, and --mode without its value.
    for (const QStringList& args : {QStringList{}, QStringList{path("a.csv"), "--mode", "fast"},
                                    QStringList{path("a.csv"), path("b.csv")}, QStringList{path("a.csv"), "--mode"}})
        EXPECT_EQ(exportCheckups(args).status, 2) << qPrintable(args.join(' '));
    EXPECT_FALSE(QFile::exists(path("a.csv")));
}

TEST_F(ExportCommand, KilledInTheMiddle_LeavesTheOldCsvAndCacheWhole)
{
    ASSERT_EQ(exportCheckups({path("out.csv")}).status, 0);
    const QByteArray csv = readFile(path("out.csv"));
    const QByteArray cache = readFile(path("TokuteiCacheORCA.txt"));
    ASSERT_FALSE(csv.isEmpty());
    ASSERT_FALSE(cache.isEmpty());

    // The second run's patients change and the last one's checkup answer is held far longer
    // than anything here waits: the run is killed once the other two are taken and that request
    // has reached ORCA, so it can neither be done before the kill nor be killed before it asks.
    writeFile(path("PatientCache.csv"),
              "\xEF\xBB\xBF"
              "00100,漆原　春香\r\n00101,桐谷　誠\r\n00103,志村　健太\r\n");
    ASSERT_TRUE(sim->resetStats()); // the request history holds the second run's requests only
    ASSERT_TRUE(sim->setFaults("delay onlinespecgetv2#00103 600000"));
    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    startCli(process, {"export-checkups", path("out.csv"), "--mode", "full"});
    QByteArray progress;
    while (!progress.contains("(2/3)") && process.waitForReadyRead(120000))
        progress += process.readAllStandardError();
    ASSERT_TRUE(progress.contains("(2/3)")) << "no progress line (2/3) within two minutes: " << progress.constData();
    const auto lastPatientAsked = [&] {
        for (const QJsonValue& request : sim->requests()) {
            const QJsonObject o = request.toObject();
            if (o.value("path").toString().contains("onlinespecgetv2") && o.value("body").toString().contains("00103"))
                return true;
        }
        return false;
    };
    const QDeadlineTimer guard(120000);
    bool asked = lastPatientAsked();
    while (!asked && !guard.hasExpired() && !process.waitForFinished(10))
        asked = lastPatientAsked();
    ASSERT_TRUE(asked) << "the checkup request of 00103 did not reach ORCA within two minutes";
    process.waitForFinished(0); // takes note of an end that came meanwhile
    ASSERT_EQ(process.state(), QProcess::Running) << "the run ended before the kill";
    process.kill(); // SIGKILL
    ASSERT_TRUE(process.waitForFinished(120000));
    sim->kill(); // a graceful stop would wait for the held answer

    EXPECT_EQ(readFile(path("out.csv")), csv);
    EXPECT_EQ(readFile(path("TokuteiCacheORCA.txt")), cache);
}

TEST_F(ExportCommand, EveryPatientAskedFailing_WritesTheFileButExitsOne)
{
    writeFile(path("PatientCache.csv"),
              "\xEF\xBB\xBF"
              "00101,桐谷　誠\r\n");
    ASSERT_TRUE(sim->setFaults("status onlinespecgetv2 500"));

    const CliRun run = exportCheckups({path("out.csv")});

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("ORCAと通信できなかった患者が 1人いました。")) << qPrintable(run.err);
    EXPECT_EQ(csvLines(readFile(path("out.csv"))).value(1),
              "00101,桐谷　誠,1972-08-15,,," + AgeInYears("1972-08-15", kToday));
}
