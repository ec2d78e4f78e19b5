// SPDX-License-Identifier: MIT
// The log: where it goes and what a line looks like.
#include "core/Log.h"
#include "core/Settings.h"

#include "TempHome.h"

#include <QDir>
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
    ASSERT_TRUE(WriteLog(path, "API: one"));
    ASSERT_TRUE(WriteLog(path, QStringLiteral("ClientCert: 候補 2 件")));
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
    logLine("API: one");
    EXPECT_EQ(home.logMessages(), QStringList({"API: one"}));
}

TEST(WriteLog, UnwritablePathIsAFileError_TryLogLineDropsTheLine)
{
    TempHome home;
    const Result<void> written = WriteLog(home.file("no/such/folder/Log.txt"), "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::File);
    EXPECT_EQ(written.error().code, ENOENT);
    // The installation folder's Log.txt is a folder: no line can be written anywhere.
    QDir(home.path()).mkdir("Log.txt");
    EXPECT_THROW(logLine("x"), ErrorException);
    EXPECT_NO_THROW(tryLogLine("x"));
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
    const Result<void> written = WriteLog(home.file("Log.txt"), "API: one");
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(home.readFile(".bashrc"), "export PATH\n");

    ASSERT_TRUE(QDir(home.path()).mkdir("logs"));
    ASSERT_TRUE(WriteLog(home.file("logs/Log.txt"), "API: one"));
    EXPECT_EQ(QFile::permissions(home.file("logs/Log.txt")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}
