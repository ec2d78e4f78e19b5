// SPDX-License-Identifier: MIT
// Logs appended only to a regular file of the user, programs started only from files and
// folders no other account controls, the private runtime folder.
#include "platform/OwnFiles.h"

#include "ErrorText.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An account other than the one running the tests (which run as root).
constexpr uid_t kOtherAccount = 65534;
constexpr gid_t kOtherGroup = 65534;

mode_t modeOf(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

void chownTo(const QString& path, uid_t owner, gid_t group)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, group), 0) << path.toStdString();
}

void chmodTo(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

} // namespace

TEST(OwnFiles, Append_CreatesTheUsersOwnFileAndNarrowsAWiderOne)
{
    struct Case {
        const char* name;
        int existing; // -1: no file yet
        mode_t expected;
        QByteArray content;
    };
    const Case cases[] = {
        {"new log", -1, 0600, "line\r\n"},
        {"log of an earlier version, readable by all", 0644, 0600, "old\r\nline\r\n"},
        {"log the user made narrower", 0400, 0400, "old\r\nline\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = home.file("Log.txt");
        if (c.existing >= 0) {
            home.writeFile("Log.txt", "old\r\n");
            chmodTo(path, mode_t(c.existing));
        }
        ASSERT_EQ(errorText(appendToOwnFile(path, "line\r\n")), "");
        EXPECT_EQ(home.readFile("Log.txt"), c.content);
        EXPECT_EQ(modeOf(path), c.expected);
    }
}

// Whatever another account put in the log's place is refused, and nothing is written into
// what it names: a link to the user's shell start file, a second name of that file, a FIFO
// (which would also hold the program until someone reads it), a file of that account.
TEST(OwnFiles, Append_RefusesWhatIsNotARegularFileOfTheUserWithOneName)
{
    struct Case {
        const char* name;
        std::function<void(const QString& log, const QString& victim)> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"link", [](const QString& log, const QString& victim) { ASSERT_TRUE(QFile::link(victim, log)); },
         "リンクのため書き込みません"},
        {"second hard link",
         [](const QString& log, const QString& victim) {
             ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(log).constData()), 0);
         },
         "別の名前からもつながっているため書き込みません"},
        {"FIFO",
         [](const QString& log, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0); },
         "通常のファイルではありません"},
        {"another account's file",
         [](const QString& log, const QString&) {
             QFile file(log);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.close();
             chownTo(log, kOtherAccount, kOtherGroup);
         },
         "他のユーザーのファイルのため書き込みません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString log = home.file("Log.txt");
        const QString victim = home.file(".bashrc");
        home.writeFile(".bashrc", "export PATH\n");
        c.plant(log, victim);
        const QString error = errorText(appendToOwnFile(log, "2024/03/07 9:05:02 line\r\n"));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        EXPECT_TRUE(error.contains(log)) << error.toStdString();
        EXPECT_EQ(home.readFile(".bashrc"), "export PATH\n");
    }
}

// Quorvel is started only when neither the file nor its folder can have been put there or
// changed by another account; the administrator's (root's) files count as the user's.
TEST(OwnFiles, ProgramMayRun_OnlyWhenNoOtherAccountControlsTheFileOrItsFolder)
{
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const QString& program)> arrange;
        const char* reason; // nullptr: may run
    };
    const Case cases[] = {
        {"the user's file in the user's folder", [](const QString&, const QString&) {}, nullptr},
        {"group-writable in the administrator's own group",
         [](const QString&, const QString& program) { chmodTo(program, 0770); }, nullptr},
        {"file of another account",
         [](const QString&, const QString& program) { chownTo(program, kOtherAccount, kOtherGroup); },
         "は他のユーザーのファイルのため起動しません"},
        {"file writable by others", [](const QString&, const QString& program) { chmodTo(program, 0757); },
         "は他のユーザーも書き換えられるため起動しません"},
        {"file writable by another account's group",
         [](const QString&, const QString& program) {
             chownTo(program, 0, kOtherGroup);
             chmodTo(program, 0770);
         },
         "は他のユーザーも書き換えられるため起動しません"},
        {"link to the user's own program",
         [](const QString& folder, const QString& program) {
             ASSERT_TRUE(QFile::rename(program, folder + QStringLiteral("real.exe")));
             ASSERT_TRUE(QFile::link(folder + QStringLiteral("real.exe"), program));
         },
         "はリンクのため起動しません"},
        {"folder writable by others", [](const QString& folder, const QString&) { chmodTo(folder, 0777); },
         "は他のユーザーも書き込めるフォルダーのため起動しません"},
        {"folder of another account",
         [](const QString& folder, const QString&) { chownTo(folder, kOtherAccount, kOtherGroup); },
         "は他のユーザーのフォルダーのため起動しません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString folder = home.path() + QStringLiteral("ヴェルモラ/");
        ASSERT_TRUE(QDir().mkpath(folder));
        chmodTo(folder, 0755);
        const QString program = folder + QStringLiteral("Quorvel.exe");
        {
            QFile file(program);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        chmodTo(program, 0755);
        c.arrange(folder, program);
        const QString error = errorText(checkProgramMayRun(program));
        if (!c.reason)
            EXPECT_EQ(error.toStdString(), "");
        else
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
    }
}
