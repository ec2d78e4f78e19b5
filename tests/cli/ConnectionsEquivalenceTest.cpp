// SPDX-License-Identifier: MIT
// The actions of tolvane-cli against orca-sim with [PARAMA] CONNECTIONS=1 and =4: whatever runs
// side by side, the output, the files left behind, the log (time stamps aside) and the requests
// ORCA receives are the same, and no more requests are in flight or connections open than allowed.
#include "OrcaSimProcess.h"
#include "PdfTestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kToday = QStringLiteral("2025-06-18");
// In the arguments and fixtures: the run's installation folder, which differs between runs.
const QString kHomeMark = QStringLiteral("<home>");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The patients of earlier reception lists: the name search's and the export's.
const QByteArray kPatientCache = "\xEF\xBB\xBF"
                                 "00031,多田　健一\r\n00035,中野　和子\r\n00036,大西　聡\r\n"
                                 "00100,漆原　春香\r\n00101,桐谷　誠\r\n00102,早瀬　陽菜\r\n"
                                 "00103,志村　健太\r\n00104,真鍋　由紀\r\n00105,野々村　茂\r\n";

struct Action {
    const char* name = "";
    QStringList args = {}; // after the global options; kHomeMark stands for the folder
    QString faults = {};   // orca-sim rules of both runs
    std::function<void(const QString& home)> prepare = nullptr;
    QString settings = {};  // appended to user.ini
    int status = 0;         // the exit status with one connection
    QString logShows = {};  // a line the one-connection log holds: the failure did happen
    bool sideBySide = true; // the work holds independent requests: with 4 connections some overlap
    // Then, with 4 connections, the orca-sim rule that holds two of them until both are in
    // flight: by default an opening's two medical-information months, which go out together.
    QString gather = QStringLiteral("gather onlinemedgetv2 2\n");
};

struct Outcome {
    int status = -1;
    QString out;
    QString err;
    QMap<QString, QByteArray> files; // every file left in the folder, by name
    QStringList requests;            // method, target, "Connection" header and body, sorted
    qint64 requestCount = 0;
    qint64 accepted = -1; // connections orca-sim accepted
    qint64 maxInFlight = -1;
    qint64 maxOpenConnections = -1;
    qint64 gathered = -1; // gather rules that held their requests together
    qint64 gatherMissed = -1;
};

// What may differ between two runs of the same action: the folder's path, the log's time
// stamps and the time of day orca-sim writes into every answer.
QByteArray masked(QByteArray bytes, const QString& home)
{
    bytes.replace(home.toUtf8(), kHomeMark.toUtf8());
    QString text = QString::fromUtf8(bytes);
    static const QRegularExpression stamp(QStringLiteral("(^|\\n)\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}:\\d{2}"));
    static const QRegularExpression answerTime(
        QStringLiteral("<Information_Time type=\"string\">\\d{2}:\\d{2}:\\d{2}</Information_Time>"));
    text.replace(stamp, QStringLiteral("\\1<time>"));
    text.replace(answerTime, QStringLiteral("<Information_Time/>"));
    // user.ini: the setting that tells the runs apart.
    static const QRegularExpression connections(QStringLiteral("(^|\n)CONNECTIONS=\\d\r"));
    text.replace(connections, QStringLiteral("\\1CONNECTIONS=N\r"));
    return text.toUtf8();
}

class ConnectionsEquivalence : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<OrcaSimProcess>(QStringLiteral(ORCA_SIM_PATH));
        ASSERT_TRUE(s_sim->start({"--user", "ormaster", "--key", "demo-api-key", "--today", kToday}))
            << qPrintable(s_sim->errorText());
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    static QString settings(int connections, const QString& extra = QString())
    {
        return QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\nKIKANCD=1234567\r\n"
                              "CONNECTIONS=%2\r\n[COKBN]\r\nCHCK=1\r\n")
                   .arg(s_sim->baseUrl())
                   .arg(connections)
            + extra;
    }

    // Runs the action in a fresh folder with the given number of connections.
    static Outcome run(const Action& action, int connections)
    {
        Outcome outcome;
        QTemporaryDir home;
        QTemporaryDir config;
        if (!home.isValid() || !config.isValid()) {
            ADD_FAILURE() << "no temporary folder";
            return outcome;
        }
        const QString folder = home.path();
        writeFile(home.filePath("user.ini"), settings(connections, action.settings).toUtf8());
        if (action.prepare)
            action.prepare(folder);
        const QString gather = connections > 1 && action.sideBySide ? action.gather : QString();
        if (!s_sim->setFaults(action.faults + gather) || !s_sim->resetStats()) {
            ADD_FAILURE() << "orca-sim does not answer its control calls";
            return outcome;
        }

        QStringList args = {"--home", folder, "--today", kToday};
        for (const QString& arg : action.args)
            args.append(QString(arg).replace(kHomeMark, folder));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TOLVANE_CLI_PATH), args);
        process.closeWriteChannel();
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "tolvane-cli did not end";
            return outcome;
        }
        outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromUtf8(masked(process.readAllStandardOutput(), folder));
        outcome.err = QString::fromUtf8(masked(process.readAllStandardError(), folder));

        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            QByteArray bytes = "<unreadable>";
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray content = file.readAll();
                if (file.error() == QFile::NoError)
                    bytes = masked(content, folder);
            }
            outcome.files.insert(path.mid(folder.size() + 1), bytes);
        }

        const QJsonObject stats = s_sim->stats();
        outcome.requestCount = stats.value("requests").toInteger();
        outcome.accepted = stats.value("connections").toInteger(-1);
        outcome.maxInFlight = stats.value("max_in_flight").toInteger(-1);
        outcome.maxOpenConnections = stats.value("max_open_connections").toInteger(-1);
        outcome.gathered = stats.value("gathered").toInteger(-1);
        outcome.gatherMissed = stats.value("gather_missed").toInteger(-1);
        for (const QJsonValue& value : s_sim->requests()) {
            const QJsonObject request = value.toObject();
            outcome.requests.append(request.value("method").toString() + ' ' + request.value("path").toString() + ' '
                                    + request.value("headers").toObject().value("Connection").toString() + '\n'
                                    + request.value("body").toString());
        }
        std::sort(outcome.requests.begin(), outcome.requests.end());
        return outcome;
    }

    static inline std::unique_ptr<OrcaSimProcess> s_sim;
};

} // namespace

TEST_F(ConnectionsEquivalence, EveryActionGivesWhatOneConnectionGives)
{
    const auto withCache = [](const QString& home) { writeFile(home + "/PatientCache.csv", kPatientCache); };
    const QStringList fullExport = {"export-checkups", kHomeMark + "/out.csv", "--mode", "full"};
    // The checkup cache of a full export, for a difference run to start from.
    const QByteArray checkupCache =
        run({.name = "full export for the cache", .args = fullExport, .prepare = withCache}, 1)
            .files.value("TokuteiCacheORCA.txt");
    ASSERT_FALSE(checkupCache.isEmpty());

    const QList<Action> actions = {
        {.name = "opening", .args = {"patient", "00031"}},
        // The demo's 00034: its summary answers HTTP 500 on every attempt.
        {.name = "opening, the summary fails",
         .args = {"patient", "00034"},
         .logShows = QStringLiteral("ResponseCode=500"),
         // Nothing follows the summary but its retries; the own clinic goes out beside it.
         .gather = QStringLiteral("gather * 2\n")},
        {.name = "opening, a detail month fails",
         .args = {"patient", "00031"},
         .faults = QStringLiteral("status onlinedruggetv2#>2025-03< 500\n"),
         .logShows = QStringLiteral("ResponseCode=500")},
        {.name = "opening, the drug-information PDF cannot be read",
         .args = {"patient", "00031"},
         .prepare = [](const QString& home) { ASSERT_TRUE(makeUnreadableFile(home + "/YZK20250601_00031X.pdf")); },
         .status = 1,
         .sideBySide = false},
        {.name = "opening, the medical information fails",
         .args = {"patient", "00031"},
         .faults = QStringLiteral("status onlinemedgetv2 500\n"),
         .logShows = QStringLiteral("ResponseCode=500")},
        {.name = "own clinic, all months", .args = {"self", "00036", "--all"}},
        {.name = "name search opening the one patient found",
         .args = {"search", "--name", "多田"},
         .prepare = withCache},
        // The patients' marks, each a chain that starts with the drug summary.
        {.name = "reception list with marks",
         .args = {"reception", "--date", kToday},
         .gather = QStringLiteral("gather onlinedruggetv2 2\n")},
        // An answer that cannot be saved is no answer, on a worker as on the one connection:
        // the checkup answers' file name is taken by a folder, so no patient gets its mark.
        {.name = "reception list, a folder in the checkup answers' place",
         .args = {"reception", "--date", kToday},
         .prepare = [](const QString& home) { ASSERT_TRUE(QDir(home).mkdir("Res_api01rv2_onlinespecgetv2.txt")); },
         .logShows = QStringLiteral("Unexpected Error: "),
         .gather = QStringLiteral("gather onlinedruggetv2 2\n")},
        // 00104's checkups fail for every form of its ID; 00105 has left ORCA.
        {.name = "full export with a failing patient",
         .args = fullExport,
         .prepare = withCache,
         .logShows = QStringLiteral("ResponseCode=500"),
         .gather = QStringLiteral("gather onlinespecgetv2 2\n")},
        // Thirteen days back: the lists since then hold the export's patients, 00104 among them.
        {.name = "difference export with a failing patient",
         .args = {"export-checkups", kHomeMark + "/out.csv", "--mode", "diff"},
         .prepare =
             [&](const QString& home) {
                 withCache(home);
                 writeFile(home + "/TokuteiCacheORCA.txt", checkupCache);
             },
         .settings = QStringLiteral("[TOKUTEI]\r\nLASTFETCH=2025-06-05\r\n"),
         .logShows = QStringLiteral("ResponseCode=500"),
         .gather = QStringLiteral("gather onlinespecgetv2 2\n")},
    };

    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        const Outcome one = run(action, 1);
        const Outcome four = run(action, 4);

        // The one-connection run did the work it stands for.
        EXPECT_EQ(one.status, action.status) << qPrintable(one.err);
        EXPECT_EQ(one.requestCount, one.requests.size()) << "orca-sim dropped requests from its history";
        EXPECT_TRUE(QString::fromUtf8(one.files.value("Log.txt")).contains(action.logShows))
            << qPrintable(action.logShows);
        EXPECT_EQ(one.maxInFlight, one.requests.isEmpty() ? 0 : 1);
        EXPECT_LE(one.maxOpenConnections, 1);
        EXPECT_EQ(one.accepted, one.requests.isEmpty() ? 0 : 1);

        // Four connections: the same for everyone who looks.
        EXPECT_EQ(four.status, one.status);
        EXPECT_EQ(four.out, one.out);
        EXPECT_EQ(four.err, one.err);
        EXPECT_EQ(four.files.keys(), one.files.keys());
        for (auto it = one.files.begin(); it != one.files.end(); ++it)
            EXPECT_EQ(QString::fromUtf8(four.files.value(it.key())), QString::fromUtf8(it.value()))
                << "file " << qPrintable(it.key());
        EXPECT_EQ(four.requests, one.requests);
        EXPECT_EQ(four.requestCount, four.requests.size());

        // Never more at once than allowed, and side by side where the work allows it. No
        // answer here closes a connection, so the pool opens no more than four in all.
        EXPECT_LE(four.maxInFlight, 4);
        EXPECT_LE(four.maxOpenConnections, 4);
        EXPECT_LE(four.accepted, 4);
        if (action.sideBySide) {
            EXPECT_EQ(four.gathered, 1) << "nothing went side by side";
            EXPECT_EQ(four.gatherMissed, 0);
            EXPECT_GE(four.maxInFlight, 2);
            EXPECT_GE(four.maxOpenConnections, 2);
        }
    }
}

// The log never stops work: with a folder in Log.txt's place every action gives, with one
// connection and with four, what it gives with a writable log, and says once on standard error
// that the log could not be written.
TEST_F(ConnectionsEquivalence, UnwritableLog_EveryActionGivesWhatAWritableLogGives)
{
    const auto withCache = [](const QString& home) { writeFile(home + "/PatientCache.csv", kPatientCache); };
    const QList<Action> actions = {
        {.name = "opening", .args = {"patient", "00031"}},
        {.name = "reception list with marks", .args = {"reception", "--date", kToday}},
        {.name = "full export",
         .args = {"export-checkups", kHomeMark + "/out.csv", "--mode", "full"},
         .prepare = withCache},
        {.name = "connection test", .args = {"test-connection"}},
    };
    const QString warning = QStringLiteral("ログファイルに書き込めません: ") + kHomeMark
        + QStringLiteral("/Log.txt（理由: 同じ名前のフォルダーがあります）\n");
    for (const Action& writableLog : actions) {
        SCOPED_TRACE(writableLog.name);
        Outcome expected = run(writableLog, 1);
        EXPECT_TRUE(expected.files.contains("Log.txt"));
        expected.files.remove("Log.txt");
        Action unwritableLog = writableLog;
        unwritableLog.prepare = [&writableLog](const QString& home) {
            if (writableLog.prepare)
                writableLog.prepare(home);
            ASSERT_TRUE(QDir(home).mkdir("Log.txt"));
        };
        for (const int connections : {1, 4}) {
            SCOPED_TRACE(connections);
            const Outcome got = run(unwritableLog, connections);
            EXPECT_EQ(got.status, expected.status) << qPrintable(got.err);
            EXPECT_EQ(got.out, expected.out);
            EXPECT_EQ(got.err, expected.err + warning);
            EXPECT_EQ(got.files.keys(), expected.files.keys());
            for (auto it = expected.files.begin(); it != expected.files.end(); ++it)
                EXPECT_EQ(QString::fromUtf8(got.files.value(it.key())), QString::fromUtf8(it.value()))
                    << "file " << qPrintable(it.key());
            EXPECT_EQ(got.requests, expected.requests);
        }
    }
}
