// SPDX-License-Identifier: MIT
// Tolvane's start-up: hand-back mark, update mode, hand-over to Quorvel, single instance.
#include "app/StartUp.h"
#include "core/HandBack.h"

#include "StandInProgram.h"
#include "TempHome.h"

#include "app/SingleInstance.h"
#include "core/Settings.h"
#include "platform/ShellStart.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A shell start that starts for real and records each call and its result: when RunStartUp
// returns, the calls say for certain whether Quorvel was started.
struct RecordingStart {
    ShellStartFunction function()
    {
        return [this](const QString& program, const QString& parameters) {
            const bool started = ShellStart::startProgram(program, parameters);
            calls << (program + QStringLiteral(" -> ")
                      + (started ? QStringLiteral("started") : QStringLiteral("failed")));
            return started;
        };
    }
    QStringList calls;
};

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An installation folder whose path holds a blank and Japanese, as "C:\Program Files" does.
        folder = home.path() + QStringLiteral("Program Files/ヴェルモラ/");
        ASSERT_TRUE(QDir().mkpath(folder));
        setInstallFolder(folder);
        program = folder + QStringLiteral("Tolvane.exe");
    }

    void writeSettings(const QByteArray& content) const
    {
        QFile f(folder + QStringLiteral("user.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // The stand-in program as Quorvel.exe: it notes the arguments it gets.
    void installQuorvel() const { ASSERT_TRUE(StandInProgram::install(folder + QStringLiteral("Quorvel.exe"))); }

    // What Quorvel received, once its note is complete (nullopt when it did not run: the wait
    // is a guard against a start that never comes).
    std::optional<QStringList> quorvelArguments() const
    {
        const std::optional<StandInProgram::Note> note =
            StandInProgram::awaitNote(folder + QStringLiteral("Quorvel.exe"));
        if (!note)
            return std::nullopt;
        return note->arguments;
    }

    // Whether a Quorvel has left its note; asked once nothing can start one any more.
    bool quorvelRan() const { return QFile::exists(StandInProgram::notePath(folder + QStringLiteral("Quorvel.exe"))); }

    // Waits until no process holds the guard's lock. A start that failed to run its program
    // reports that while its forked child may still be there, and the child keeps a copy of the
    // lock until it has exited.
    void awaitGuardFree() const
    {
        const bool free = QTest::qWaitFor(
            [this] {
                SingleInstance probe(singleInstanceName(), runtime.path());
                return probe.acquire() == SingleInstance::State::Owner;
            },
            60000);
        ASSERT_TRUE(free) << "the guard's lock stayed held";
    }

    // The log's lines in the installation folder, without their time stamps.
    QStringList logLines() const
    {
        QFile f(folder + QStringLiteral("Log.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (QString line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines << line.remove(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}:\\d{2} ")));
        return lines;
    }

    TempHome home;
    QTemporaryDir runtime; // the user's runtime folder of these tests (0700)
    QString folder;
    QString program;
};

TEST_F(StartUpTest, PathsOfTheStartUp)
{
    struct Case {
        const char* name;
        QByteArray settings;
        bool quorvel;
        StartUpOutcome outcome;
        const char* statusAfter;       // [CALL] STATUS afterwards
        bool startedByQuorvel = false; // Quorvel's mark in the environment
    };
    const Case cases[] = {
        // Quorvel's start holds even when it could not write STATUS, or when the settings file
        // cannot be rewritten (it does not decode cleanly): no endless hand-over either way.
        {"started by Quorvel without STATUS", "[UPDATE]\r\nMODE=0\r\n", true, StartUpOutcome::ShowLauncher, "", true},
        {"started by Quorvel, settings not rewritable", "[CALL]\r\nSTATUS=1\r\n;\xff\xff\r\n", true,
         StartUpOutcome::ShowLauncher, "1", true},
        {"handed back by Quorvel", "[CALL]\r\nSTATUS=1\r\n", true, StartUpOutcome::ShowLauncher, ""},
        {"status with a blank is not the mark", "[CALL]\r\nSTATUS= 1\r\n", true, StartUpOutcome::HandedOver, " 1"},
        {"manual update mode, trimmed", "[UPDATE]\r\nMODE= 1 \r\n", true, StartUpOutcome::ShowLauncher, ""},
        {"automatic mode with Quorvel", "[UPDATE]\r\nMODE=0\r\n", true, StartUpOutcome::HandedOver, ""},
        {"no settings, no Quorvel", "", false, StartUpOutcome::ShowLauncher, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder + QStringLiteral("Quorvel.exe"));
        QFile::remove(StandInProgram::notePath(folder + QStringLiteral("Quorvel.exe")));
        writeSettings(c.settings);
        if (c.quorvel)
            installQuorvel();
        if (c.startedByQuorvel)
            qputenv(kStartedByQuorvelVariable, "1");

        SingleInstance guard(singleInstanceName(), runtime.path());
        RecordingStart start;
        const StartUpOutcome outcome = RunStartUp(program, guard, start.function());
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(ReadIniValue(QStringLiteral("CALL"), QStringLiteral("STATUS"), QStringLiteral("<none>")),
                  c.settings.contains("STATUS") ? QString::fromUtf8(c.statusAfter) : QStringLiteral("<none>"));
        // The mark is gone at once: nothing this Tolvane starts inherits it.
        EXPECT_FALSE(qEnvironmentVariableIsSet(kStartedByQuorvelVariable));
        if (QByteArray(c.statusAfter) == "1") {
            EXPECT_TRUE(logLines().join(u'\n').contains(QStringLiteral("[CALL] STATUSを消去できませんでした")))
                << logLines().join(u'\n').toStdString();
        }

        if (c.outcome == StartUpOutcome::HandedOver) {
            // Quorvel gets our own path, quoted, as one bare argument; the guard is free for
            // the Tolvane it will start.
            EXPECT_EQ(start.calls, QStringList{folder + QStringLiteral("Quorvel.exe -> started")});
            EXPECT_EQ(quorvelArguments(), QStringList{program});
            SingleInstance next(singleInstanceName(), runtime.path());
            EXPECT_EQ(next.acquire(), SingleInstance::State::Owner);
        } else {
            // Nothing was started, so no Quorvel can run later either.
            EXPECT_EQ(start.calls, QStringList{}) << "Quorvel must not run";
            EXPECT_FALSE(quorvelRan());
        }
    }
}

// "Quorvel.exe" is there but cannot be started: the failure is logged, the guard is kept and
// Tolvane starts normally instead of ending without a window.
TEST_F(StartUpTest, HandOverThatCannotStart_IsLoggedAndStartsNormally)
{
    struct Case {
        const char* name;
        QByteArray content;
        QFileDevice::Permissions permissions;
        bool refused; // the shell start reports a failure without starting anything
    };
    const QFileDevice::Permissions readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QByteArray standIn = StandInProgram::bytes();
    ASSERT_FALSE(standIn.isEmpty());
    const Case cases[] = {
        {"not executable", standIn, readWrite, false},
        {"executable but no program", "MZ\x90\0not a program here", readWrite | QFileDevice::ExeOwner, false},
        {"the shell start reports a failure", standIn, readWrite | QFileDevice::ExeOwner, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder + QStringLiteral("Log.txt"));
        writeSettings("[UPDATE]\r\nMODE=0\r\n");
        {
            QFile f(folder + QStringLiteral("Quorvel.exe"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
            f.close();
            ASSERT_TRUE(f.setPermissions(c.permissions));
        }

        awaitGuardFree();
        SingleInstance guard(singleInstanceName(), runtime.path());
        RecordingStart realStart;
        QStringList refusals;
        const ShellStartFunction refusingStart = [&](const QString& p, const QString&) {
            refusals << (p + QStringLiteral(" -> failed"));
            return false;
        };
        EXPECT_EQ(RunStartUp(program, guard, c.refused ? refusingStart : realStart.function()),
                  StartUpOutcome::ShowLauncher);
        // One start was tried and it failed, so no Quorvel runs, now or later.
        EXPECT_EQ(c.refused ? refusals : realStart.calls, QStringList{folder + QStringLiteral("Quorvel.exe -> failed")})
            << "Quorvel must not have run";
        EXPECT_FALSE(quorvelRan());
        // We still hold the guard: a further start finds us running.
        SingleInstance next(singleInstanceName(), runtime.path());
        EXPECT_EQ(next.acquire(), SingleInstance::State::AlreadyRunning);
        EXPECT_EQ(logLines().join(QLatin1Char('\n')).toStdString(),
                  (QStringLiteral("Quorvel.exeを起動できませんでした。通常どおり起動します: ") + folder
                   + QStringLiteral("Quorvel.exe"))
                      .toStdString());
    }
}

// A "Quorvel.exe" that another account could have put there or changed is not started: the
// start goes on normally and the log says why, naming the file or the folder.
TEST_F(StartUpTest, QuorvelAnotherAccountControls_IsNotStarted)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString reason;
    };
    const QString updater = folder + QStringLiteral("Quorvel.exe");
    const QString installation = folder.chopped(1);
    const auto encoded = [](const QString& path) { return QFile::encodeName(path); };
    const Case cases[] = {
        {"file of another account", [&] { ASSERT_EQ(::chown(encoded(updater).constData(), 65534, 65534), 0); },
         updater + QStringLiteral(" は他のユーザーのファイルのため起動しません")},
        {"file writable by others", [&] { ASSERT_EQ(::chmod(encoded(updater).constData(), 0702), 0); },
         updater + QStringLiteral(" は他のユーザーも書き換えられるため起動しません")},
        {"folder writable by others", [&] { ASSERT_EQ(::chmod(encoded(installation).constData(), 0777), 0); },
         installation + QStringLiteral(" は他のユーザーも書き込めるフォルダーのため起動しません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder + QStringLiteral("Log.txt"));
        ASSERT_EQ(::chmod(encoded(installation).constData(), 0755), 0);
        writeSettings("[UPDATE]\r\nMODE=0\r\n");
        QFile::remove(updater);
        installQuorvel();
        c.arrange();

        int starts = 0;
        SingleInstance guard(singleInstanceName(), runtime.path());
        EXPECT_EQ(RunStartUp(program, guard,
                             [&](const QString&, const QString&) {
                                 ++starts;
                                 return true;
                             }),
                  StartUpOutcome::ShowLauncher);
        EXPECT_EQ(starts, 0);
        EXPECT_EQ(logLines().join(QLatin1Char('\n')).toStdString(),
                  (QStringLiteral("Quorvel.exeを起動できないため通常どおり起動します: ") + c.reason).toStdString());
    }
    ASSERT_EQ(::chmod(encoded(installation).constData(), 0755), 0);
}

// Without a runtime folder of the login, the guard's folder is the user's own: another
// account that makes the folder a shared temporary folder would offer first cannot switch the
// guard off.
TEST_F(StartUpTest, GuardWithoutRuntimeDir_IsNotSwitchedOffByAnotherAccount)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    // What another account can make in a shared temporary folder before the user's first start.
    const QString planted = shared.path() + QStringLiteral("/tolvane-") + QString::number(::getuid());
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);

    const QString folder = SingleInstance::runtimeFolder();
    SingleInstance first(singleInstanceName());
    const SingleInstance::State firstState = first.acquire();
    SingleInstance second(singleInstanceName());
    const SingleInstance::State secondState = second.acquire();
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);

    EXPECT_EQ(firstState, SingleInstance::State::Owner);
    EXPECT_EQ(secondState, SingleInstance::State::AlreadyRunning);
    EXPECT_FALSE(folder.startsWith(shared.path())) << folder.toStdString();
    struct stat info { };
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// A second start while the first runs: the hand-back mark is cleared, the first window comes
// back from the taskbar to the front, and the second start ends without a hand-over.
TEST_F(StartUpTest, SecondInstance_RaisesTheFirstAndEnds)
{
    SingleInstance first(singleInstanceName(), runtime.path());
    ASSERT_EQ(first.acquire(), SingleInstance::State::Owner);
    ASSERT_TRUE(first.listen([] { ActivateRunningInstance(); }));
    QWidget launcher;
    launcher.setWindowTitle(QStringLiteral("ヴェルモラ"));
    launcher.show();
    launcher.showMinimized();
    ASSERT_TRUE(launcher.isMinimized());

    writeSettings("[CALL]\r\nSTATUS=1\r\n");
    installQuorvel();
    std::atomic<int> handOvers{0};
    std::atomic<int> outcome{-1};
    SingleInstance second(singleInstanceName(), runtime.path());
    QThread* start = QThread::create([&] {
        outcome = int(RunStartUp(program, second, [&](const QString&, const QString&) {
            ++handOvers;
            return true;
        }));
    });
    start->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->isFinished(); }, 60000)) << "the second start did not end";
    delete start;

    EXPECT_EQ(outcome.load(), int(StartUpOutcome::AlreadyRunning));
    EXPECT_EQ(handOvers.load(), 0);
    EXPECT_FALSE(launcher.isMinimized());
    EXPECT_TRUE(launcher.isVisible());
    EXPECT_EQ(ReadIniValue(QStringLiteral("CALL"), QStringLiteral("STATUS"), QStringLiteral("<none>")), "");
}

TEST_F(StartUpTest, GuardFallsBackToAPrivateFolderWithoutRuntimeDir)
{
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = SingleInstance::runtimeFolder();
    qputenv("XDG_RUNTIME_DIR", old);
    ASSERT_FALSE(folder.isEmpty());
    const QFile::Permissions perms = QFile::permissions(folder);
    EXPECT_TRUE(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::ExeOwner));
    EXPECT_FALSE(
        perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

// The real program file, started twice and with Quorvel beside it.
class StartUpProcessTest : public StartUpTest {
protected:
    void SetUp() override
    {
        StartUpTest::SetUp();
        ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_EXE), program));
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void start(QProcess& process) const
    {
        process.setProcessEnvironment(env);
        process.setProgram(program);
        process.start();
    }

    QProcessEnvironment env;
};

TEST_F(StartUpProcessTest, HandsOverToQuorvelWithoutAWindow)
{
    installQuorvel();
    QProcess tolvane;
    start(tolvane);
    ASSERT_TRUE(tolvane.waitForFinished(60000));
    EXPECT_EQ(tolvane.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tolvane.exitCode(), 0);
    EXPECT_EQ(quorvelArguments(), QStringList{program});
}

// The real program with a "Quorvel.exe" that cannot be started: it logs that and runs on
// with its launcher instead of ending.
TEST_F(StartUpProcessTest, HandOverThatCannotStart_RunsOn)
{
    installQuorvel();
    QFile::setPermissions(folder + QStringLiteral("Quorvel.exe"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcess tolvane;
    start(tolvane);
    const QString socket = runtime.path() + QLatin1Char('/') + singleInstanceName() + QStringLiteral(".sock");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 60000)) << "the launcher did not start";
    EXPECT_EQ(tolvane.state(), QProcess::Running);
    EXPECT_EQ(logLines().join(QLatin1Char('\n')).toStdString(),
              (QStringLiteral("Quorvel.exeを起動できませんでした。通常どおり起動します: ") + folder
               + QStringLiteral("Quorvel.exe"))
                  .toStdString());
    tolvane.terminate();
    if (!tolvane.waitForFinished(10000)) {
        tolvane.kill();
        tolvane.waitForFinished(5000);
    }
}

TEST_F(StartUpProcessTest, SecondStartEndsAndLeavesTheFirstRunning)
{
    writeSettings("[UPDATE]\r\nMODE=1\r\n");
    // The temporary file of a write interrupted two days ago: the start that shows its window
    // removes it.
    const QString stale = folder + QStringLiteral(".tv0123abcd.tmp");
    {
        QFile file(stale);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    QProcess first;
    start(first);
    const QString socket = runtime.path() + QLatin1Char('/') + singleInstanceName() + QStringLiteral(".sock");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 60000)) << "the first start did not listen";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(stale); }, 60000)) << "the stale file was not removed";

    writeSettings("[UPDATE]\r\nMODE=1\r\n[CALL]\r\nSTATUS=1\r\n");
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(ReadIniValue(QStringLiteral("CALL"), QStringLiteral("STATUS"), QStringLiteral("<none>")), "");
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

} // namespace
