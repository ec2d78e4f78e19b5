// SPDX-License-Identifier: MIT
// The API key stored protected, and the plain key of older files.
#include "core/ApiKey.h"
#include "core/Settings.h"
#include "platform/DataProtection.h"

#include "ErrorText.h"
#include "TempHome.h"

#include <QFileInfo>

#include <gtest/gtest.h>

TEST(ApiKey, ProtectedRoundTrip_NotStoredInClear_KeyFilePrivate)
{
    TempHome home;
    ASSERT_EQ(errorText(WriteApiKey(QStringLiteral("s3cret-キー"))), "");
    const QString stored = ReadIniValue("PARAMA", "APIKEY", "");
    EXPECT_TRUE(stored.startsWith("TVDP1:"));
    EXPECT_FALSE(home.readFile("user.ini").contains("s3cret"));
    EXPECT_EQ(ReadApiKey(), QStringLiteral("s3cret-キー"));

    const QString keyFile = DataProtection::privateConfigFolder() + "/data-protection.key";
    EXPECT_EQ(QFileInfo(keyFile).permissions() & 0x0077, 0); // no group or other bits
    EXPECT_EQ(QFileInfo(DataProtection::privateConfigFolder()).permissions() & 0x0077, 0);
}

TEST(ApiKey, PlainKeyIsReadUnchanged)
{
    TempHome home;
    home.writeFile("user.ini", "[PARAMA]\r\nAPIKEY= plain key \r\n");
    EXPECT_EQ(ReadApiKey(), " plain key ");
}

TEST(ApiKey, ProtectedByAnotherUserGivesEmptyKeyAndLogLine)
{
    TempHome home;
    ASSERT_EQ(errorText(WriteApiKey("secret")), "");
    {
        // Another user: a different private configuration folder, hence another key.
        TempHome other;
        other.writeFile("user.ini", home.readFile("user.ini"));
        EXPECT_EQ(ReadApiKey(), "");
        ASSERT_EQ(other.logMessages().size(), 1);
        EXPECT_FALSE(other.readFile("Log.txt").contains("TVDP1"));
    }
}
