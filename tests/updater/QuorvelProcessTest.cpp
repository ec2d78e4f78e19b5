// SPDX-License-Identifier: MIT
// The program file Quorvel.exe as Tolvane starts it: it runs the check when its window shows,
// hands back and ends; planted links and an older signed installer change nothing it must not.
#include "UpdaterTestSupport.h"

#include "StandInProgram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// An installation folder with the real Quorvel.exe and the stand-in program as Tolvane, which
// notes its arguments and Quorvel's mark in its environment; its version block (1.0.0.8)
// follows the program.
struct Installation {
    Installation()
    {
        folder = dir.path() + QLatin1Char('/');
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVEL_EXE), folder + u"Quorvel.exe"_s));
        QFile::setPermissions(folder + u"Quorvel.exe"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        tolvane = programFile(u"1.0.0.8"_s, StandInProgram::bytes());
        writeFile(folder + u"Tolvane.exe"_s, tolvane);
        QFile::setPermissions(folder + u"Tolvane.exe"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Plants `name` in DownLoad/ as a link to `target`.
    void plant(const QString& name, const QString& target) const
    {
        QDir().mkpath(folder + u"DownLoad"_s);
        const QString link = folder + u"DownLoad/"_s + name;
        ::unlink(QFile::encodeName(link).constData());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }

    QString log() const { return QString::fromUtf8(readAll(folder + u"Log/Update.log"_s)); }

    QTemporaryDir dir;
    QString folder;
    QByteArray tolvane;
};

// Runs Quorvel.exe of the installation as Tolvane starts it; `driver`, when given, is called
// while it runs (to answer its dialogs) until it returns true.
void runQuorvel(const Installation& installation, const QProcessEnvironment& environment,
                const std::function<bool()>& driver = {})
{
    QProcess quorvel;
    quorvel.setProcessEnvironment(environment);
    quorvel.start(installation.folder + u"Quorvel.exe"_s, {installation.folder + u"Tolvane.exe"_s});
    ASSERT_TRUE(quorvel.waitForStarted(60000));
    // A guard against a run that hangs; a whole run takes a few seconds.
    const QDeadlineTimer deadline(120000);
    bool driven = !driver;
    while (quorvel.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (!driven)
            driven = driver();
        quorvel.waitForFinished(200);
    }
    if (quorvel.state() != QProcess::NotRunning) {
        quorvel.kill();
        quorvel.waitForFinished(5000);
        FAIL() << "Quorvel.exe did not end within 120 s; its log:\n" << installation.log().toStdString();
    }
    EXPECT_EQ(quorvel.exitStatus(), QProcess::NormalExit) << quorvel.readAllStandardError().toStdString();
    EXPECT_EQ(quorvel.exitCode(), 0);
}

// How the Tolvane that Quorvel started was started: "<arguments> <mark>" once its note is
// complete.
QString startedOf(const Installation& installation)
{
    const std::optional<StandInProgram::Note> note = StandInProgram::awaitNote(installation.folder + u"Tolvane.exe"_s);
    if (!note) {
        ADD_FAILURE() << "Tolvane.exe was not started: no complete note within 60 s";
        return {};
    }
    return QString::number(note->arguments.size()) + u' ' + note->mark;
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.remove(u"TOLVANE_STARTED_BY_QUORVEL"_s);
    return environment;
}

// An X server of the test's own (a Unix socket only) and xdotool to press the dialogs'
// buttons as a user would.
class XServer {
public:
    bool start()
    {
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty()
            || QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            return false;
        // -noreset: by default the server starts over when its last client leaves, and a program
        // started in that moment cannot connect.
        m_process.start(
            u"Xvfb"_s,
            {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-noreset"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s});
        if (!m_process.waitForStarted(60000))
            return false;
        QByteArray out;
        const QDeadlineTimer deadline(60000);
        while (!out.contains('\n') && !deadline.hasExpired()) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        m_display = u":"_s + QString::fromLatin1(out.trimmed());
        return out.contains('\n');
    }
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = offscreen();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"DISPLAY"_s, m_display);
        return environment;
    }
    // xdotool's output, trimmed.
    QString xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(u"xdotool"_s, arguments);
        tool.waitForFinished(60000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // Where "OK" of the choice dialog `window` is, in the window's pixels. The dialog has a
    // fixed layout that scales with the screen's resolution: its button (181, 245, 75 × 27 in a
    // 438 × 290 form) is found from the size the window has on this screen.
    QPoint okButtonOfChoiceDialog(const QString& window) const
    {
        int width = 0;
        int height = 0;
        for (const QString& line : xdotool({u"getwindowgeometry"_s, u"--shell"_s, window}).split(u'\n')) {
            if (line.startsWith(u"WIDTH="_s))
                width = line.mid(6).toInt();
            else if (line.startsWith(u"HEIGHT="_s))
                height = line.mid(7).toInt();
        }
        EXPECT_GT(width, 0) << "no geometry of the choice dialog";
        return {qRound((181 + 75 / 2.0) * width / 438.0), qRound((245 + 27 / 2.0) * height / 290.0)};
    }
    // The visible window with the title, or empty.
    QString window(const QString& title) const
    {
        return xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u'^' + title + u'$'}).section(u'\n', 0, 0);
    }

private:
    QProcess m_process;
    QString m_display;
};

} // namespace

TEST(QuorvelProcess, NoNewerVersion_HandsBackToTolvaneAndEnds)
{
    UpdateSiteProcess site;
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.8\r\n");
    ASSERT_TRUE(site.start());
    Installation installation;
    const QString& folder = installation.folder;
    writeFile(folder + u"user.ini"_s, "[UPDATE]\r\nSITE=" + site.site().toUtf8() + "\r\n");

    runQuorvel(installation, offscreen());

    // Tolvane was started detached, without parameters, after the hand-back mark, and carries
    // Quorvel's mark in its environment.
    EXPECT_EQ(startedOf(installation), u"0 1"_s);
    EXPECT_EQ(iniValue(folder, QStringLiteral("CALL"), QStringLiteral("STATUS")), QStringLiteral("1"));
    EXPECT_EQ(iniValue(folder, QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QStringLiteral("1"));
    EXPECT_TRUE(installation.log().contains(QStringLiteral("本体exe起動: ") + folder + QStringLiteral("Tolvane.exe")));
}

// Links planted as the list's names, pointing at the program beside Quorvel and at a file
// outside: a whole run leaves both as they were and still reads the list.
TEST(QuorvelProcess, PlantedListLinks_NothingWrittenThrough)
{
    UpdateSiteProcess site;
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.8\r\n");
    ASSERT_TRUE(site.start());
    QTemporaryDir outside;
    const QString outsideFile = outside.path() + u"/precious.txt"_s;
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "straight");
        Installation installation;
        writeFile(installation.folder + u"user.ini"_s, "[UPDATE]\r\nSITE=" + site.site().toUtf8() + "\r\n");
        writeFile(outsideFile, "outside");
        installation.plant(u"UList.part"_s, swapped ? outsideFile : u"../Tolvane.exe"_s);
        installation.plant(u"UList"_s, swapped ? u"../Tolvane.exe"_s : outsideFile);

        runQuorvel(installation, offscreen());

        EXPECT_EQ(readAll(installation.folder + u"Tolvane.exe"_s), installation.tolvane);
        EXPECT_EQ(readAll(outsideFile), "outside");
        EXPECT_EQ(startedOf(installation), u"0 1"_s);
        EXPECT_EQ(iniValue(installation.folder, u"PARAM"_s, u"NOUPD"_s), u"1"_s);
    }
}

// Under an X server, as a user runs it: the choice dialog is answered "OK" and the site offers
// a maker-signed installer, with links planted under all four download names. An older signed
// release is refused for its version, the listed one passes the signature check; neither run
// writes through a link.
TEST(QuorvelProcess, UnderX_PlantedLinksAndAnOlderSignedInstaller)
{
    XServer x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    UpdateSiteProcess site;
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.9\r\n");
    ASSERT_TRUE(site.start());
    const QString fixtures = QStringLiteral(TOLVANE_SOURCE_DIR "/tests/signature/fixtures/");
    QString thumbprint;
    for (const QByteArray& line : readAll(fixtures + u"thumbprints.txt"_s).split('\n')) {
        if (line.startsWith("maker sha1 "))
            thumbprint = QString::fromLatin1(line.mid(11));
    }
    ASSERT_FALSE(thumbprint.isEmpty());
    QTemporaryDir outside;
    const QString outsideFile = outside.path() + u"/precious.txt"_s;

    const struct {
        const char* installer;
        const char* logged;
    } cases[] = {
        {"maker-older.exe", "Setup.exe: ファイルのバージョン[1.0.0.8]が更新一覧のバージョン[1.0.0.9]と異なります"},
        {"maker.exe", "署名検証OK: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installer);
        site.putFile(u"data/Setup.exe"_s, readAll(fixtures + QString::fromUtf8(c.installer)));
        Installation installation;
        writeFile(installation.folder + u"user.ini"_s,
                  "[UPDATE]\r\nSITE=" + site.site().toUtf8() + "\r\nSIGNER=" + thumbprint.toUtf8()
                      + "\r\nSIGNCA=" + fixtures.toUtf8() + "root.pem\r\n");
        writeFile(outsideFile, "outside");
        installation.plant(u"UList.part"_s, u"../Tolvane.exe"_s);
        installation.plant(u"UList"_s, outsideFile);
        installation.plant(u"Setup.exe.part"_s, u"../Tolvane.exe"_s);
        installation.plant(u"Setup.exe"_s, outsideFile);

        // "OK" in the choice dialog (the first choice, the update, is preselected), then "OK"
        // in the warning that no usable installer is there (in this test neither the refused
        // file nor the accepted one can be started: no elevation is available).
        int step = 0;
        runQuorvel(installation, x.environment(), [&] {
            if (step == 0) {
                const QString dialog = x.window(u"マスター更新の確認"_s);
                if (!dialog.isEmpty()) {
                    const QPoint ok = x.okButtonOfChoiceDialog(dialog);
                    x.xdotool({u"mousemove"_s, u"--window"_s, dialog, QString::number(ok.x()), QString::number(ok.y()),
                               u"click"_s, u"1"_s});
                    step = 1;
                }
            } else {
                // Pressed until the box is gone; the chain stops when the focus cannot go to the
                // box (it closed meanwhile), so no key reaches another window.
                const QString warning = x.window(u"警告"_s);
                if (!warning.isEmpty())
                    x.xdotool({u"windowfocus"_s, u"--sync"_s, warning, u"key"_s, u"--clearmodifiers"_s, u"Return"_s});
            }
            return false;
        });

        const QString log = installation.log();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
        const QString copied = u"インストーラ起動失敗: "_s;
        if (const qsizetype at = log.indexOf(copied); at >= 0) {
            const QString folder = QFileInfo(log.mid(at + copied.size()).section(u"\r\n"_s, 0, 0)).absolutePath();
            if (folder.startsWith(QDir::tempPath() + u"/quorvel-setup-"_s))
                QDir(folder).removeRecursively();
        }
        EXPECT_EQ(readAll(installation.folder + u"Tolvane.exe"_s), installation.tolvane);
        EXPECT_EQ(readAll(outsideFile), "outside");
        EXPECT_EQ(readAll(installation.folder + u"DownLoad/Setup.exe"_s),
                  readAll(fixtures + QString::fromUtf8(c.installer)));
        // Ends as after a started installer: Tolvane is left to whoever starts it next. Quorvel
        // logs every start of Tolvane before it makes it, so the log settles that none was made.
        EXPECT_FALSE(log.contains(u"本体exe起動"_s)) << log.toStdString();
        EXPECT_FALSE(QFile::exists(StandInProgram::notePath(installation.folder + u"Tolvane.exe"_s)));
        EXPECT_EQ(iniValue(installation.folder, u"CALL"_s, u"STATUS"_s), u"1"_s);
    }
}
