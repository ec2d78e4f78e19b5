// SPDX-License-Identifier: MIT
// tolvane-cli reception: output, PatientCache.csv and exit status, against orca-sim.
#include "OrcaSimProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zlib.h>

namespace {

const QString kToday = QStringLiteral("2025-06-18");

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs tolvane-cli with an installation folder of its own, and the given environment variables.
CliRun runCli(const QStringList& args, const QList<QPair<QString, QString>>& extraEnvironment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    static QTemporaryDir config;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    for (const auto& [name, value] : extraEnvironment)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVANE_CLI_PATH), args);
    process.closeWriteChannel();
    CliRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("tolvane-cli did not end");
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CliReception : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef ORCA_SIM_PATH
        GTEST_SKIP() << "orca-sim is not part of this build";
#else
        sim = std::make_unique<OrcaSimProcess>(QStringLiteral(ORCA_SIM_PATH));
        ASSERT_TRUE(sim->start({"--user", "ormaster", "--key", "demo-api-key", "--today", kToday}))
            << qPrintable(sim->errorText());
        ASSERT_TRUE(home.isValid());
        writeSettings(sim->baseUrl());
        ASSERT_TRUE(sim->resetStats());
#endif
    }

    // `connections`: [PARAMA] CONNECTIONS, none when empty.
    void writeSettings(const QString& url, const QString& connections = QString())
    {
        QString ini = QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\n"
                                     "KIKANCD=1234567\r\n")
                          .arg(url);
        if (!connections.isEmpty())
            ini += QStringLiteral("CONNECTIONS=") + connections + QStringLiteral("\r\n");
        ini += QStringLiteral("[COKBN]\r\nCHCK=1\r\n");
        writeFile(home.filePath("user.ini"), ini.toUtf8());
    }

    CliRun reception(const QStringList& args = {})
    {
        return runCli(QStringList({"--home", home.path(), "reception"}) + args);
    }

    std::unique_ptr<OrcaSimProcess> sim;
    QTemporaryDir home;
};

// The rows as printed: "row TAB ID TAB name TAB mark".
QList<QStringList> rowsOf(const QString& out)
{
    QList<QStringList> rows;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows.append(line.split(QLatin1Char('\t')));
    return rows;
}

} // namespace

TEST_F(CliReception, PrintsTheDaysPatientsWithMarks_RecordsThemInTheCache_OverOneConnection)
{
    writeSettings(sim->baseUrl(), QStringLiteral("1"));
    const CliRun run = reception({"--date", kToday});
    ASSERT_EQ(run.status, 0) << qPrintable(run.err);
    EXPECT_EQ(run.err, "");
    const QList<QStringList> rows = rowsOf(run.out);
    ASSERT_GE(rows.size(), 5);

    QSet<QString> marks;
    QSet<QString> ids;
    QByteArray expectedCacheLines;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList& row = rows.at(i);
        ASSERT_EQ(row.size(), 4) << qPrintable(row.join('|'));
        EXPECT_EQ(row.at(0), QString::number(i + 1));
        EXPECT_FALSE(row.at(1).isEmpty());
        EXPECT_FALSE(ids.contains(row.at(1))) << "listed twice: " << qPrintable(row.at(1));
        ids.insert(row.at(1));
        marks.insert(row.at(3));
    }
    // The demo clinic has patients of every kind of mark.
    EXPECT_EQ(marks, QSet<QString>({"", "◎", "T", "◎T"}));

    // Every listed patient is in the cache, one CR LF line each, after a byte-order mark.
    const QByteArray cache = readFile(home.filePath("PatientCache.csv"));
    ASSERT_TRUE(cache.startsWith("\xEF\xBB\xBF"));
    ASSERT_TRUE(cache.endsWith("\r\n"));
    const QStringList lines = QString::fromUtf8(cache.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_FALSE(cache.mid(3).replace("\r\n", "").contains('\n'));
    for (const QStringList& row : rows)
        EXPECT_TRUE(lines.contains(row.at(1) + ',' + row.at(2))) << qPrintable(row.at(1));

    // The reception list and every mark request over one kept-alive connection.
    const QJsonObject stats = sim->stats();
    EXPECT_EQ(stats.value("connections").toInt(), 1);
    EXPECT_GT(stats.value("requests").toInt(), rows.size() * 2);

    // Loading the same day again adds nothing to the cache.
    ASSERT_EQ(reception({"--date", kToday}).status, 0);
    EXPECT_EQ(readFile(home.filePath("PatientCache.csv")), cache);
}

TEST_F(CliReception, OpenOnly_ListsFewerOfTheSamePatients_NumberedAfresh)
{
    const CliRun all = reception({"--date", kToday});
    const CliRun open = reception({"--open-only", "--date=" + kToday});
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(open.status, 0) << qPrintable(open.err);
    QSet<QString> allIds;
    for (const QStringList& row : rowsOf(all.out))
        allIds.insert(row.value(1));
    const QList<QStringList> openRows = rowsOf(open.out);
    EXPECT_GT(openRows.size(), 0);
    EXPECT_LT(openRows.size(), allIds.size());
    for (int i = 0; i < openRows.size(); ++i) {
        EXPECT_EQ(openRows.at(i).value(0), QString::number(i + 1));
        EXPECT_TRUE(allIds.contains(openRows.at(i).value(1)));
    }
}

TEST_F(CliReception, DayWithoutReceptions_PrintsNothing_Exit0)
{
    const CliRun run = reception({"--date", "2001-01-01"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST_F(CliReception, Failures_Exit1_WithTheReasonOnStandardError)
{
    // No URL setting: the window's warning, no request at all.
    writeSettings(QString());
    CliRun run = reception();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "WebORCAの設定がされていません。設定してください。\n");
    EXPECT_EQ(sim->stats().value("requests").toInt(), 0);

    // The reception request fails.
    writeSettings(sim->baseUrl());
    ASSERT_TRUE(sim->setFaults("status acceptlstv2 500"));
    run = reception();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "受付一覧を取得できませんでした。\n");
    ASSERT_TRUE(sim->setFaults(QString()));

    // The patient cache cannot be written: the error, and no mark requests.
    ASSERT_TRUE(QDir(home.path()).mkdir("PatientCache.csv"));
    ASSERT_TRUE(sim->resetStats());
    run = reception({"--date", kToday});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.contains("PatientCache.csv")) << qPrintable(run.err);
    EXPECT_EQ(sim->stats().value("requests").toInt(), 1);
}

TEST_F(CliReception, Print_StartsItsOwnOffscreenGuiWithoutADisplay)
{
    // Printing measures text with fonts: the program must bring up its GUI application by
    // itself, also from cron or a terminal without a display.
    const QString pdf = home.filePath("self.pdf");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVANE_CLI_PATH),
                  {"--home", home.path(), "--today", kToday, "print", "--self", "00035", "--pdf", pdf});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).startsWith(QStringLiteral("2025.05.24")));

    // A console command stays a console application: no display needed, none started.
    process.start(QStringLiteral(TOLVANE_CLI_PATH), {"--home", home.path(), "self", "00035", "--month", "2025-13"});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 2);
}

// The libraries the program file itself needs, as ldd lists them.
QString linkedLibraries(const QString& program)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    return ldd.waitForFinished(30000) ? QString::fromUtf8(ldd.readAllStandardOutput()) : QString();
}

// A copy of the program in a folder of its own, with the given modules beside it.
void copyProgram(const QTemporaryDir& bin, const QStringList& modules)
{
    const QString built = QFileInfo(QStringLiteral(TOLVANE_CLI_PATH)).absolutePath();
    for (const QString& file : QStringList{QStringLiteral("tolvane-cli")} + modules)
        ASSERT_TRUE(QFile::copy(built + '/' + file, bin.filePath(file))) << qPrintable(file);
}

TEST_F(CliReception, ConsoleCommandsNeedNoQtGui_PrintWithoutItsModuleSaysSo)
{
    // Only the print module needs Qt Gui: the program itself starts without it.
    const QString libraries = linkedLibraries(QStringLiteral(TOLVANE_CLI_PATH));
    ASSERT_TRUE(libraries.contains(QStringLiteral("libQt6Core"))) << qPrintable(libraries);
    for (const char* gui : {"libQt6Gui", "libQt6Widgets", "libQt6PrintSupport"})
        EXPECT_FALSE(libraries.contains(QString::fromLatin1(gui))) << gui;

    // A copy of the program without the print module beside it: print opens the patient, then
    // fails with the reason and writes no file; the other commands are not affected.
    QTemporaryDir bin;
    copyProgram(bin, {QStringLiteral("tolvane-cli-commands.so")});
    const QString copy = bin.filePath("tolvane-cli");
    const QString pdf = home.filePath("self.pdf");
    QProcess process;
    process.start(copy, {"--home", home.path(), "--today", kToday, "print", "--self", "00035", "--pdf", pdf});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .startsWith(QStringLiteral("印刷機能を読み込めませんでした（")));
    EXPECT_FALSE(QFile::exists(pdf));
    process.start(copy, {"--home", home.path(), "--today", kToday, "self", "00035"});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_FALSE(process.readAllStandardOutput().isEmpty());
}

TEST_F(CliReception, PdfCommandsRunWithoutTheCommandsModule_OthersSayItIsMissing)
{
    // Reading a PDF needs neither the certificate libraries nor the network: the program file
    // does not link them.
    const QString libraries = linkedLibraries(QStringLiteral(TOLVANE_CLI_PATH));
    ASSERT_TRUE(libraries.contains(QStringLiteral("libQt6Core"))) << qPrintable(libraries);
#if !defined(__SANITIZE_ADDRESS__)
    // (A sanitizer build links what the checks of the static libraries' code reach.)
    for (const char* other : {"libssl", "libcrypto", "libcurl"})
        EXPECT_FALSE(libraries.contains(QString::fromLatin1(other))) << other;
#endif

    // A copy without the commands module: the PDF commands, their usage errors included, print
    // what the whole program prints; every other command, and a global option before a PDF
    // command (only the whole command line knows the options), fails with the reason and sends
    // nothing.
    QTemporaryDir bin;
    copyProgram(bin, {});
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess process;
        process.start(program, args);
        CliRun result;
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
            result.status = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    };
    const QString history = QStringLiteral(TOLVANE_SOURCE_DIR "/tests/pdf/fixtures/history_tj_literal.pdf");
    const QString checkup = QStringLiteral(TOLVANE_SOURCE_DIR "/tests/pdf/fixtures/checkup.pdf");
    const QList<QStringList> pdfCommands = {
        {"pdf-text", history},
        {"pdf-month", checkup},
        {"pdf-history", history},
        {"pdf-text", checkup},
        {"pdf-text", home.filePath("none.pdf")},
        {"pdf-text", home.path()},
        {"pdf-text"},
        {"pdf-month", history, checkup},
    };
    for (const QStringList& args : pdfCommands) {
        SCOPED_TRACE(qPrintable(args.join(' ')));
        const CliRun alone = run(bin.filePath("tolvane-cli"), args);
        const CliRun whole = run(QStringLiteral(TOLVANE_CLI_PATH), args);
        EXPECT_EQ(alone.status, whole.status);
        EXPECT_EQ(alone.out, whole.out);
        EXPECT_EQ(alone.err, whole.err);
    }
    // The table is not all successes: it shows the usage line and a read error too.
    EXPECT_EQ(run(bin.filePath("tolvane-cli"), {"pdf-text"}).status, 2);
    EXPECT_TRUE(
        run(bin.filePath("tolvane-cli"), {"pdf-text", history}).out.startsWith(QStringLiteral("薬剤情報提供書")));

    for (const QStringList& args :
         QList<QStringList>{{"reception"}, {"--home", home.path(), "pdf-text", history}, {"--help"}}) {
        SCOPED_TRACE(qPrintable(args.join(' ')));
        const CliRun alone = run(bin.filePath("tolvane-cli"), args);
        EXPECT_EQ(alone.status, 1);
        EXPECT_EQ(alone.out, "");
        EXPECT_TRUE(alone.err.startsWith(QStringLiteral("コマンドを読み込めませんでした（"))) << qPrintable(alone.err);
    }
    EXPECT_EQ(sim->stats().value("requests").toInt(), 0);
}

TEST_F(CliReception, LibcurlOnlyForRequests_OneThatIsNotThereIsNamed)
{
    // The commands module does not link libcurl: it loads it with its first request.
    const QString built = QFileInfo(QStringLiteral(TOLVANE_CLI_PATH)).absolutePath();
    const QString linked = linkedLibraries(built + QStringLiteral("/tolvane-cli-commands.so"));
    ASSERT_TRUE(linked.contains(QStringLiteral("libssl"))) << qPrintable(linked);
    EXPECT_FALSE(linked.contains(QStringLiteral("libcurl"))) << qPrintable(linked);

    // A "libcurl.so.4" first on the search path that is not libcurl (it is zlib): the
    // connection test fails with the reason and the general advice, sends nothing, and does
    // not crash.
    Dl_info zlib{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &zlib), 0);
    QTemporaryDir libraries;
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(zlib.dli_fname), libraries.filePath("libcurl.so.4")));
    const CliRun run =
        runCli({"--home", home.path(), "test-connection"}, {{QStringLiteral("LD_LIBRARY_PATH"), libraries.path()}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(
        run.err.startsWith(QStringLiteral("エラー: HTTP クライアントを初期化できませんでした: (12004) 通信ライブラリ "
                                          "libcurl.so.4 に curl_global_init がありません\n")))
        << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QStringLiteral("通信エラーが発生しました(コード 12004)。"))) << qPrintable(run.err);
    EXPECT_EQ(sim->stats().value("requests").toInt(), 0);

    // The real one: the same test reaches the server.
    const CliRun reached = runCli({"--home", home.path(), "test-connection"});
    EXPECT_EQ(reached.status, 0) << qPrintable(reached.err);
    EXPECT_GT(sim->stats().value("requests").toInt(), 0);
}

TEST(CliUsage, WrongUsage_Exit2_MissingHome_Exit1)
{
    QTemporaryDir home;
    struct Case {
        QStringList args;
        int status;
    };
    const QList<Case> cases = {
        {{}, 2},
        {{"nosuch"}, 2},
        {{"--home"}, 2},
        {{"--bogus", "reception"}, 2},
        {{"--home", home.path(), "reception", "--date", "2024-13-01"}, 2},
        {{"--home", home.path(), "reception", "--date", "2024-1-5"}, 2},
        {{"--home", home.path(), "reception", "--date"}, 2},
        {{"--home", home.path(), "reception", "extra"}, 2},
        {{"--home", home.path() + "/missing", "reception"}, 1},
        {{"--home", home.path(), "test-connection", "extra"}, 2},
        {{"--home", home.path(), "certs", "extra"}, 2},
        {{"--home", home.path(), "import-cert"}, 2},
        {{"--home", home.path(), "import-cert", "a.p12", "b.p12"}, 2},
        {{"--home", home.path(), "import-cert", "a.p12", "--password"}, 2},
        {{"--home", home.path(), "pdf-text"}, 2},
        {{"--home", home.path(), "pdf-month", "a.pdf", "b.pdf"}, 2},
        {{"--home", home.path(), "pdf-history"}, 2},
        {{"--home", home.path(), "pdfs"}, 2},
        {{"--home", home.path(), "pdfs", "12", "--kind", "X"}, 2},
        {{"--home", home.path(), "pdfs", "12", "--kind"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.status, c.status) << qPrintable(run.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(run.err.isEmpty());
    }
    // Usage errors never touch the installation folder.
    EXPECT_FALSE(QFile::exists(home.filePath("PatientCache.csv")));
    EXPECT_FALSE(QFile::exists(home.filePath("Log.txt")));
}

TEST(CliPdf, HistoryAndMonthOfTheGeneratedFixtures)
{
    QTemporaryDir home;
    const QString fixtures = QStringLiteral(TOLVANE_SOURCE_DIR "/tests/pdf/fixtures/");
    // History rows written as TJ arrays of literal strings whose codes hold escaped bytes.
    const CliRun history = runCli({"--home", home.path(), "pdf-history", fixtures + "history_tj_literal.pdf"});
    EXPECT_EQ(history.status, 0) << qPrintable(history.err);
    EXPECT_EQ(history.out,
              QStringLiteral("さくら総合病院=2024-05\nさくら総合病院=2024-03\n山田内科クリニック=2024-01\n"
                             "みどり薬局=2024-02\n北診療所=2023-12\n"));
    const CliRun month = runCli({"--home", home.path(), "pdf-month", fixtures + "checkup.pdf"});
    EXPECT_EQ(month.status, 0) << qPrintable(month.err);
    EXPECT_EQ(month.out, "2023-11\n");
    // A missing file holds nothing: no output, success.
    const CliRun missing = runCli({"--home", home.path(), "pdf-month", home.filePath("none.pdf")});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, "");
}
