// SPDX-License-Identifier: MIT
// The log: where it goes and what a line looks like.
#include "core/Log.h"
#include "core/Settings.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>

#include <gtest/gtest.h>

TEST(GetLogPath, ConfiguredPathIsUsedOnlyWhenItsFolderExists)
{
    TempHome home;
    QDir(home.path()).mkdir("Logs");
    QDir(home.path()).mkpath("Dir/Log.txt");
    const QString fallback = home.file("Log.txt");
    struct Case {
        QString configured;
        QString expected;
    } cases[] = {
        {"", fallback},
        {home.file("Logs/Log.txt"), home.file("Logs/Log.txt")},
        {home.file("Missing/Log.txt"), fallback},
        // Only "Log.txt" is removed to find the folder; another name leaves a file name
        // that is no folder.
        {home.file("Logs/app.log"), fallback},
        {"Logs/Log.txt", fallback}, // no volume root: like a path without a drive letter
        // A folder takes no line, with or without its delimiter.
        {home.file("Logs"), fallback},
        {home.file("Logs/"), fallback},
        {home.file("Dir/Log.txt"), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured.toStdString());
        ASSERT_TRUE(WriteIniValue("FIRST", "LOG", c.configured).ok());
        EXPECT_EQ(GetLogPath(), c.expected);
    }
}

TEST(WriteLog, FirstLineCreatesFile_LaterLinesAppend_LineFormat)
{
    TempHome home;
    const QString path = home.file("Log.txt");
    (void)takeLogFailure();
    WriteLog(path, "API: one");
    WriteLog(path, QStringLiteral("ClientCert: 候補 2 件"));
    EXPECT_EQ(takeLogFailure(), std::nullopt);
    const QString text = QString::fromUtf8(home.readFile("Log.txt"));
    const QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}:\\d{2} API: one$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" ClientCert: 候補 2 件")));
    EXPECT_EQ(logTimestamp(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2))), "2024/03/07 9:05:02");
}

TEST(WriteLog, ConfiguredFolderInsteadOfFile_LinesGoToTheInstallationFolder)
{
    TempHome home;
    QDir(home.path()).mkdir("Logs");
    ASSERT_TRUE(WriteIniValue("FIRST", "LOG", home.file("Logs")).ok());
    WriteLog("API: one");
    EXPECT_EQ(home.logMessages(), QStringList({"API: one"}));
}

// The log never stops work: a line the file will not take is dropped without an exception, and
// the first failure is kept, once, for the action to report.
TEST(WriteLog, UnwritableLogDropsTheLine_KeepsTheFirstFailureOnce)
{
    TempHome home;
    (void)takeLogFailure();
    home.writeFile("target.txt", "as it was\n");
    ASSERT_TRUE(QFile::link(home.file("target.txt"), home.file("link.txt")));
    ASSERT_TRUE(QDir(home.path()).mkpath("folder/Log.txt"));
    struct Case {
        const char* name;
        QString path;
        int code;
        QString reason;
    } cases[] = {
        {"no such folder", home.file("no/such/folder/Log.txt"), ENOENT,
         QStringLiteral("フォルダーまたはファイルが見つかりません")},
        {"a folder in its place", home.file("folder/Log.txt"), EISDIR,
         QStringLiteral("同じ名前のフォルダーがあります")},
        {"a link in its place", home.file("link.txt"), ELOOP, QStringLiteral("リンクのため書き込みません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(WriteLog(c.path, "first"));
        EXPECT_NO_THROW(WriteLog(c.path, "second"));
        // A later good line does not hide the failure.
        WriteLog(home.file("Log.txt"), "fine");
        const std::optional<Error> failure = takeLogFailure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, ErrorKind::File);
        EXPECT_EQ(failure->code, c.code);
        EXPECT_EQ(logFailureWarning(*failure),
                  QStringLiteral("ログファイルに書き込めません: ") + QDir::toNativeSeparators(c.path)
                      + QStringLiteral("（理由: ") + c.reason + QStringLiteral("）"));
        EXPECT_EQ(takeLogFailure(), std::nullopt) << "reported once";
    }
    EXPECT_EQ(home.readFile("target.txt"), "as it was\n");
    EXPECT_EQ(home.logMessages(), QStringList({"fine", "fine", "fine"}));

    // Two failing files: the first failure is the one kept.
    WriteLog(home.file("folder/Log.txt"), "x");
    WriteLog(home.file("no/such/folder/Log.txt"), "x");
    const std::optional<Error> first = takeLogFailure();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->code, EISDIR);

    // The running action's log (and outside any action, the installation folder's) likewise.
    ASSERT_TRUE(QFile::remove(home.file("Log.txt")));
    ASSERT_TRUE(QDir(home.path()).mkdir("Log.txt"));
    EXPECT_NO_THROW(WriteLog("x"));
    ASSERT_TRUE(takeLogFailure().has_value());
}

TEST(CoreHelpers, NowTextFileSizeOfAndDriveList)
{
    TempHome home;
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$").match(NowText()).hasMatch());
    home.writeFile("a.bin", QByteArray(1234, 'x'));
    EXPECT_EQ(FileSizeOf(home.file("a.bin")), 1234);
    EXPECT_EQ(FileSizeOf(home.file("missing.bin")), -1);
    EXPECT_EQ(FileSizeOf(home.path()), -1);
    QStringList drives{"stale"};
    GetDriveList(drives);
    EXPECT_TRUE(drives.contains("/"));
    EXPECT_FALSE(drives.contains("stale"));
}

// A Log.txt planted as a link (in the installation folder or the [FIRST] LOG folder) makes the
// program append to whatever it names, such as the user's shell start file; the line is
// refused instead and the named file stays as it was. A new log is readable by the user only.
TEST(WriteLog, NeverWritesThroughALink_NewLogIsTheUsersOnly)
{
    TempHome home;
    home.writeFile(".bashrc", "export PATH\n");
    ASSERT_TRUE(QFile::link(home.file(".bashrc"), home.file("Log.txt")));
    (void)takeLogFailure();
    WriteLog(home.file("Log.txt"), "API: one");
    EXPECT_TRUE(takeLogFailure().has_value());
    EXPECT_EQ(home.readFile(".bashrc"), "export PATH\n");

    ASSERT_TRUE(QDir(home.path()).mkdir("logs"));
    WriteLog(home.file("logs/Log.txt"), "API: one");
    EXPECT_EQ(QFile::permissions(home.file("logs/Log.txt")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}
