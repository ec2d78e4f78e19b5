// SPDX-License-Identifier: MIT
// The settings of one action: one read of user.ini, the values as the program uses them, the
// log that goes with them, and the API key kept out of sight.
#include "core/ActionSettings.h"
#include "core/ApiKey.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/SettingsFile.h"

#include "ErrorText.h"
#include "TempHome.h"

#include <QDebug>
#include <QDir>

#include <gtest/gtest.h>

TEST(ActionSettings, OneReadGivesEveryValue)
{
    TempHome home;
    QDir(home.path()).mkdir("Logs");
    home.writeFile("user.ini",
                   ("[FIRST]\r\nLOG=" + home.file("Logs/Log.txt").toUtf8()
                    + "\r\n[PARAMA]\r\nURL=https://orca.example/api/\r\nAPIUSER=ormaster\r\n"
                      "APIKEY=plain\r\nCAFILE=/etc/ca.pem\r\nIPADR= 192.0.2.5 \r\nKIKANCD= 1234567 \r\n"
                      "KIKANNAME=ひかり医院\r\nSAVETXT=/srv/pdf/\r\nDUPCHECK= 0 \r\nREFRESH= 45 \r\n"
                      "[COKBN]\r\nCHCK=2\r\n")
                       .constData());
    const quint64 before = settingsFileReads();
    const ActionSettings s = ActionSettings::read();
    EXPECT_EQ(settingsFileReads() - before, 1u);

    EXPECT_EQ(s.url, "https://orca.example/api/");
    EXPECT_EQ(s.apiUser, "ormaster");
    EXPECT_EQ(s.apiKey, "plain");
    EXPECT_EQ(s.caFile, "/etc/ca.pem");
    EXPECT_EQ(s.connectionKind, "2");
    EXPECT_EQ(s.onPremisesAddress, " 192.0.2.5 "); // the endpoint trims it
    EXPECT_EQ(s.institutionCode, "1234567");
    EXPECT_EQ(s.institutionName, QStringLiteral("ひかり医院"));
    EXPECT_EQ(s.pdfFolder, "/srv/pdf/");
    EXPECT_FALSE(s.duplicateHintShown);
    EXPECT_EQ(s.refresh, " 45 "); // the window clamps it
    EXPECT_EQ(s.logPath, home.file("Logs/Log.txt"));

    // Without the key nothing is decrypted, the rest is the same.
    const ActionSettings noKey = ActionSettings::readWithoutApiKey();
    EXPECT_EQ(noKey.apiKey, "");
    EXPECT_EQ(noKey.url, s.url);
}

TEST(ActionSettings, MissingFileOrKeysGiveTheDefaults)
{
    TempHome home;
    const ActionSettings none = ActionSettings::read();
    EXPECT_EQ(none.url, "");
    EXPECT_TRUE(none.duplicateHintShown);
    EXPECT_EQ(none.refresh, "60");
    EXPECT_EQ(none.logPath, home.file("Log.txt"));

    home.writeFile("user.ini", "[PARAMA]\r\nDUPCHECK=1\r\nREFRESH=\r\n");
    const ActionSettings blank = ActionSettings::read();
    EXPECT_TRUE(blank.duplicateHintShown);
    EXPECT_EQ(blank.refresh, ""); // present but empty, as the window has always read it
}

TEST(ActionSettings, KeyNeverInDebugPrinting_UndecryptableKeyLoggedOnceToTheSettingsLog)
{
    TempHome home;
    ASSERT_EQ(errorText(WriteApiKey(QStringLiteral("s3cret-key"))), "");
    const ActionSettings s = ActionSettings::read();
    ASSERT_EQ(s.apiKey, "s3cret-key");
    QString printed;
    QDebug(&printed) << s;
    EXPECT_FALSE(printed.contains("s3cret")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("(hidden)")) << printed.toStdString();

    // Another user: the key reads as empty and the log of these settings says so once.
    TempHome other;
    other.writeFile("user.ini", home.readFile("user.ini"));
    const ActionSettings theirs = ActionSettings::read();
    EXPECT_EQ(theirs.apiKey, "");
    EXPECT_EQ(other.logMessages(), QStringList{undecryptableApiKeyLogLine()});
}

TEST(ActionScope, LogLinesGoToTheActionsLogWithoutReadingTheSettings)
{
    TempHome home;
    QDir(home.path()).mkdir("Logs");
    ActionSettings settings;
    settings.logPath = home.file("Logs/Log.txt");
    {
        const ActionScope action(settings);
        ASSERT_EQ(runningAction(), &settings);
        // The file names another log now: the action keeps its own until it ends.
        ASSERT_TRUE(WriteIniValue("FIRST", "LOG", home.file("Log.txt")).ok());
        const quint64 before = settingsFileReads();
        WriteLog("one");
        WriteLog("two");
        EXPECT_EQ(settingsFileReads(), before);
        {
            ActionSettings inner = settings;
            inner.logPath = home.file("inner.txt");
            const ActionScope nested(inner);
            WriteLog("inner");
        }
        WriteLog("three");
    }
    EXPECT_EQ(runningAction(), nullptr);
    WriteLog("outside"); // no action: the settings are read for the line
    EXPECT_EQ(home.logMessages(), QStringList{"outside"});
    const QStringList kept = QString::fromUtf8(home.readFile("Logs/Log.txt")).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_TRUE(kept[0].endsWith(" one"));
    EXPECT_TRUE(kept[2].endsWith(" three"));
    EXPECT_TRUE(home.readFile("inner.txt").endsWith(" inner\r\n"));
}

TEST(ActionSettings, ConnectionsOutsideOneToEightReadAsFour)
{
    const struct {
        const char* value;
        int connections;
    } cases[] = {{"1", 1}, {"8", 8}, {" 2 ", 2}, {"", 4},   {"  ", 4},
                 {"x", 4}, {"0", 4}, {"9", 4},   {"-1", 4}, {"2.5", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(connectionsFromSetting(QString::fromLatin1(c.value)), c.connections) << c.value;

    const TempHome home;
    EXPECT_EQ(ActionSettings::readWithoutApiKey().connections, 4);
    ASSERT_TRUE(WriteIniValue("PARAMA", "CONNECTIONS", "1").ok());
    EXPECT_EQ(ActionSettings::readWithoutApiKey().connections, 1);
}
