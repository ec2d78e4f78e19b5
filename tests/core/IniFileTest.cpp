// SPDX-License-Identifier: MIT
// user.ini: the Windows profile-file rules, encodings and atomic replacement.
#include "core/IniFile.h"
#include "core/Settings.h"

#include "TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
const QString PARAMA = QStringLiteral("PARAMA");
}

TEST(IniFile, ReadRules_SectionAndKeyIgnoreAsciiCase_ValueIsEverythingAfterFirstEquals)
{
    const IniFile ini = IniFile::parse(
        "; comment\r\n[parama]\r\nurl=https://a/api/\r\n Refresh = 30 \r\nAPIKEY=a=b \r\n[COKBN]\r\nCHCK= 2\r\n");
    EXPECT_EQ(ini.value(PARAMA, "URL"), QStringLiteral("https://a/api/"));
    EXPECT_EQ(ini.value(PARAMA, "REFRESH"), QStringLiteral(" 30 "));
    EXPECT_EQ(ini.value(PARAMA, "APIKEY"), QStringLiteral("a=b "));
    EXPECT_EQ(ini.value("cokbn", "chck"), QStringLiteral(" 2"));
    EXPECT_FALSE(ini.value(PARAMA, "CHCK").has_value()); // keys belong to their section
    EXPECT_FALSE(ini.value("UPDATE", "MODE").has_value());
}

TEST(IniFile, Write_KeepsOtherLines_CreatesSectionAndKey_EmptyValueKeepsKey)
{
    IniFile ini = IniFile::parse("; keep me\r\n[PARAMA]\r\nurl=x\r\n\r\n[UPDATE]\r\nMODE=0\r\n");
    ini.setValue(PARAMA, "URL", "y");
    ini.setValue(PARAMA, "IPADR", "");
    ini.setValue("CALL", "STATUS", "1");
    EXPECT_EQ(ini.lines(), QStringList({"; keep me", "[PARAMA]", "url=y", "IPADR=", "", "[UPDATE]",
                                        "MODE=0", "[CALL]", "STATUS=1"}));
    EXPECT_EQ(ini.serialize(), QByteArray("; keep me\r\n[PARAMA]\r\nurl=y\r\nIPADR=\r\n\r\n[UPDATE]\r\n"
                                          "MODE=0\r\n[CALL]\r\nSTATUS=1\r\n"));
}

TEST(IniFile, Encodings_BomUtf8AndCp932FallbackReadJapanese)
{
    const QString folder = QStringLiteral("D:\\薬情\\PDF\\");
    const IniFile withBom = IniFile::parse(QByteArray("\xEF\xBB\xBF[PARAMA]\nSAVETXT=") + folder.toUtf8());
    EXPECT_EQ(withBom.value(PARAMA, "SAVETXT"), folder);

    // "薬情" in code page 932 is 96 F2 8F EE; the bytes are not valid UTF-8.
    const IniFile sjis = IniFile::parse(QByteArray("[PARAMA]\r\nKIKANNAME=\x96\xF2\x8F\xEE\r\n"));
    EXPECT_EQ(sjis.value(PARAMA, "KIKANNAME"), QStringLiteral("薬情"));
}

TEST(Settings, MissingFileSectionOrKeyReadsDefault_EmptyValueReadsEmpty)
{
    TempHome home;
    EXPECT_EQ(ReadIniValue(PARAMA, "REFRESH", "60"), "60");
    home.writeFile("user.ini", "[PARAMA]\r\nREFRESH=\r\n");
    EXPECT_EQ(ReadIniValue(PARAMA, "REFRESH", "60"), "");
    EXPECT_EQ(ReadIniValue(PARAMA, "URL", "dflt"), "dflt");
    EXPECT_EQ(ReadIniValue("FIRST", "LOG", "dflt"), "dflt");
}

TEST(Settings, WriteCreatesFile_EmptyValueStaysPresent_JapaneseRoundTrips)
{
    TempHome home;
    ASSERT_EQ(WriteIniValue(PARAMA, "SAVETXT", QStringLiteral("/srv/ＰＤＦ　保存/")), "");
    ASSERT_EQ(WriteIniValue(PARAMA, "IPADR", ""), "");
    EXPECT_EQ(ReadIniValue(PARAMA, "SAVETXT", ""), QStringLiteral("/srv/ＰＤＦ　保存/"));
    EXPECT_EQ(ReadIniValue(PARAMA, "IPADR", "x"), "");
    EXPECT_EQ(home.readFile("user.ini"),
              QStringLiteral("[PARAMA]\r\nSAVETXT=/srv/ＰＤＦ　保存/\r\nIPADR=\r\n").toUtf8());
    // No temporary file is left behind.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"user.ini"}));
}

TEST(Settings, WriteInFolderAndUnwritableFolder)
{
    TempHome home;
    QDir(home.path()).mkdir("other");
    const QString other = home.file("other/");
    ASSERT_EQ(WriteIniValueIn(other, "CALL", "STATUS", "1"), "");
    EXPECT_EQ(ReadIniValueIn(other, "CALL", "STATUS", ""), "1");
    EXPECT_EQ(ReadIniValue("CALL", "STATUS", "none"), "none");

    // A folder we cannot write to reports the failure and leaves the old file as it was.
    home.writeFile("other/user.ini", "[CALL]\r\nSTATUS=1\r\n");
    QFile::setPermissions(other, QFile::ReadOwner | QFile::ExeOwner);
    if (QFileInfo(other).isWritable()) // running as root: permissions do not bind
        GTEST_SKIP() << "permissions are not enforced for this user";
    EXPECT_NE(WriteIniValueIn(other, "CALL", "STATUS", ""), "");
    QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadIniValueIn(other, "CALL", "STATUS", ""), "1");
}

TEST(Settings, EveryReadSeesTheFileAsItIsNow_EvenAnInPlaceEditOfTheSameSizeAndTime)
{
    TempHome home;
    home.writeFile("user.ini", "[CALL]\r\nSTATUS=0\r\n");
    QFile file(home.file("user.ini"));
    const QDateTime modified(QDate(2024, 3, 7), QTime(9, 5, 2));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(ReadIniValue("CALL", "STATUS", ""), "0");
    // Another program rewrites the file in place, same size, without a rename, within one
    // tick of a coarse file clock: size, inode and modification time all stay as they were.
    for (const char value : {'1', '2', '1', '0'}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(15);
        file.write(&value, 1);
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        EXPECT_EQ(ReadIniValue("CALL", "STATUS", ""), QString(QLatin1Char(value)));
    }
    ASSERT_EQ(WriteIniValue("CALL", "STATUS", ""), "");
    EXPECT_EQ(ReadIniValue("CALL", "STATUS", "x"), "");
    QFile::remove(home.file("user.ini"));
    EXPECT_EQ(ReadIniValue("CALL", "STATUS", "gone"), "gone");
}
