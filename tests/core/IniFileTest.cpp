// SPDX-License-Identifier: MIT
// user.ini: the Windows profile-file rules, encodings and atomic replacement.
#include "core/IniFile.h"
#include "core/Settings.h"

#include "ErrorText.h"
#include "TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {
// The tests look up this upper-case name even where the file spells the section "[parama]", so
// those lookups succeed only while section names match without regard to ASCII case.
const QString PARAMA = QStringLiteral("PARAMA");
}

// Blanks around a key are dropped, while blanks around a value belong to it: " Refresh = 30 "
// gives the key "Refresh" and the value " 30 ". Callers that need a clean value trim it
// themselves.
TEST(IniFile, ReadRules_SectionAndKeyIgnoreAsciiCase_ValueIsEverythingAfterFirstEquals)
{
    const IniFile ini = IniFile::parse(
        "; comment\r\n[parama]\r\nurl=https://a/api/\r\n Refresh = 30 \r\nAPIKEY=a=b \r\n[COKBN]\r\nCHCK= 2\r\n");
    EXPECT_EQ(ini.value(PARAMA, "URL"), QStringLiteral("https://a/api/"));
    EXPECT_EQ(ini.value(PARAMA, "REFRESH"), QStringLiteral(" 30 "));
    // The line is split at its first equals sign only, so "APIKEY=a=b " keeps the second one and
    // the trailing blank.
    EXPECT_EQ(ini.value(PARAMA, "APIKEY"), QStringLiteral("a=b "));
    EXPECT_EQ(ini.value("cokbn", "chck"), QStringLiteral(" 2"));
    EXPECT_FALSE(ini.value(PARAMA, "CHCK").has_value()); // keys belong to their section
    // A missing section gives no value at all, which a caller can tell apart from a key that is
    // present but empty.
    EXPECT_FALSE(ini.value("UPDATE", "MODE").has_value());
}

TEST(IniFile, Write_KeepsOtherLines_CreatesSectionAndKey_EmptyValueKeepsKey)
{
    IniFile ini = IniFile::parse("; keep me\r\n[PARAMA]\r\nurl=x\r\n\r\n[UPDATE]\r\nMODE=0\r\n");
    // A key that is already there keeps the file's own spelling: "url" stays lower case and only
    // its value changes.
    ini.setValue(PARAMA, "URL", "y");
    // A new key goes after the last entry of its section but before the blank line, so the gap in
    // front of [UPDATE] survives.
    ini.setValue(PARAMA, "IPADR", "");
    // There is no [CALL] yet, so the section and its key are appended at the end of the file.
    ini.setValue("CALL", "STATUS", "1");
    EXPECT_EQ(
        ini.lines(),
        QStringList({"; keep me", "[PARAMA]", "url=y", "IPADR=", "", "[UPDATE]", "MODE=0", "[CALL]", "STATUS=1"}));
    // Each line gets CR LF, the last one too; untouched lines, the comment and the blank one
    // included, come back byte for byte.
    EXPECT_EQ(ini.serialize(),
              QByteArray("; keep me\r\n[PARAMA]\r\nurl=y\r\nIPADR=\r\n\r\n[UPDATE]\r\n"
                         "MODE=0\r\n[CALL]\r\nSTATUS=1\r\n"));
}

TEST(IniFile, Encodings_Cp932FallbackReadsJapanese)
{
    // "薬情" in code page 932 is 96 F2 8F EE; the bytes are not valid UTF-8.
    const IniFile sjis = IniFile::parse(QByteArray("[PARAMA]\r\nKIKANNAME=\x96\xF2\x8F\xEE\r\n"));
    // 0x96 is a continuation byte in UTF-8 and cannot start a character, so the UTF-8 reading
    // fails and code page 932 is used.
    EXPECT_EQ(sjis.value(PARAMA, "KIKANNAME"), QStringLiteral("薬情"));
    EXPECT_EQ(sjis.encoding(), IniEncoding::Cp932);
}

namespace {

// QStringEncoder writes no byte-order mark by default, so the helpers for marked files put it in
// front themselves.
QByteArray encoded(const char* encoding, const QString& text)
{
    QStringEncoder encoder(encoding);
    return encoder(text);
}
QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}
QByteArray utf8Bom(const QString& text)
{
    return "\xEF\xBB\xBF" + text.toUtf8();
}
QByteArray utf16le(const QString& text)
{
    return "\xFF\xFE" + encoded("UTF-16LE", text);
}
QByteArray utf16be(const QString& text)
{
    return "\xFE\xFF" + encoded("UTF-16BE", text);
}
QByteArray utf16leNoMark(const QString& text)
{
    return encoded("UTF-16LE", text);
}
QByteArray cp932(const QString& text)
{
    // Qt has the UTF encodings built in, but this name needs a Qt with ICU support.
    return encoded("windows-31j", text);
}

} // namespace

// Every accepted encoding reads, and a write keeps it with its byte-order mark; a file that is
// not clean text in any of them still reads as far as it can, but is never rewritten.
TEST(Settings, Encodings_ReadInEachAndWriteKeepsIt_UndecodableFileIsNeverRewritten)
{
    const QString content = QStringLiteral("[PARAMA]\r\nKIKANNAME=薬情クリニック\r\n");
    // [PARAMA] is the last section, so a correct write of the new key amounts to the old content
    // plus this one line.
    const QString saved = content + QStringLiteral("SAVETXT=D:\\薬情\\\r\n");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString readValue;                     // [PARAMA] KIKANNAME, default "-"
        QByteArray (*rewrite)(const QString&); // the encoding of the written file; null: refused
    };
    const Case cases[] = {
        {"UTF-8", utf8(content), QStringLiteral("薬情クリニック"), utf8},
        {"UTF-8 with mark", utf8Bom(content), QStringLiteral("薬情クリニック"), utf8Bom},
        {"UTF-16LE with mark", utf16le(content), QStringLiteral("薬情クリニック"), utf16le},
        {"UTF-16BE with mark", utf16be(content), QStringLiteral("薬情クリニック"), utf16be},
        {"code page 932", cp932(content), QStringLiteral("薬情クリニック"), cp932},
        // Not clean text in the encoding they are read in:
        {"UTF-8 mark, then a byte that is not UTF-8", utf8Bom(content) + "MEMO=\xFF\r\n",
         QStringLiteral("薬情クリニック"), nullptr},
        {"code page 932 with a cut-off character", cp932(content) + "MEMO=\x96\r\n", QStringLiteral("薬情クリニック"),
         nullptr},
        {"UTF-16LE with a cut-off last byte", utf16le(content) + "M", QStringLiteral("薬情クリニック"), nullptr},
        {"UTF-16BE with an unpaired surrogate", utf16be(content + QStringLiteral("MEMO=") + QChar(0xD800)),
         QStringLiteral("薬情クリニック"), nullptr},
        {"UTF-16LE without mark", utf16leNoMark(content), QStringLiteral("-"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a home of its own, so no user.ini of an earlier case can be read by
        // mistake.
        TempHome home;
        home.writeFile("user.ini", c.bytes);
        // The default "-" separates a key that was not found from one that was read: UTF-16
        // without a mark yields no such section, so the default comes back, whereas the damaged
        // files still give the name.
        EXPECT_EQ(ReadIniValue(PARAMA, "KIKANNAME", "-"), c.readValue);

        const QString error = errorText(WriteIniValue(PARAMA, "SAVETXT", QStringLiteral("D:\\薬情\\")));
        if (c.rewrite) {
            EXPECT_EQ(error, "");
            // The whole file is compared, so a lost mark, a changed encoding or a touched
            // neighbouring line fails here even if the value itself reads back well.
            EXPECT_EQ(home.readFile("user.ini"), c.rewrite(saved));
            EXPECT_EQ(ReadIniValue(PARAMA, "SAVETXT", "-"), QStringLiteral("D:\\薬情\\"));
        } else {
            // The message must speak of the character encoding; a write that failed for some other
            // reason, such as a missing folder, would not pass as the expected refusal.
            EXPECT_TRUE(error.contains(QStringLiteral("文字コード"))) << error.toStdString();
            EXPECT_EQ(home.readFile("user.ini"), c.bytes);
        }
    }
}

TEST(Settings, Encodings_ValueThatCodePage932CannotCarryIsRefused)
{
    TempHome home;
    const QByteArray bytes = cp932(QStringLiteral("[PARAMA]\r\nKIKANNAME=薬情\r\n"));
    home.writeFile("user.ini", bytes);
    // The emoji has no code in code page 932. The write must fail as a whole instead of storing a
    // substitute character, and the next check shows that the old bytes are still there.
    EXPECT_NE(errorText(WriteIniValue(PARAMA, "KIKANNAME", QStringLiteral("薬情😀"))), "");
    EXPECT_EQ(home.readFile("user.ini"), bytes);
    // The circled digit is one of the vendor characters that Windows code page 932 adds to
    // standard Shift_JIS, so a stricter encoder would wrongly refuse this value.
    EXPECT_EQ(errorText(WriteIniValue(PARAMA, "KIKANNAME", QStringLiteral("①薬局"))), "");
    EXPECT_EQ(home.readFile("user.ini"), cp932(QStringLiteral("[PARAMA]\r\nKIKANNAME=①薬局\r\n")));
}

TEST(Settings, MissingFileSectionOrKeyReadsDefault_EmptyValueReadsEmpty)
{
    TempHome home;
    EXPECT_EQ(ReadIniValue(PARAMA, "REFRESH", "60"), "60");
    home.writeFile("user.ini", "[PARAMA]\r\nREFRESH=\r\n");
    // The default stands in for a missing key only; an empty value is a setting in its own right
    // and hides the "60".
    EXPECT_EQ(ReadIniValue(PARAMA, "REFRESH", "60"), "");
    EXPECT_EQ(ReadIniValue(PARAMA, "URL", "dflt"), "dflt");
    EXPECT_EQ(ReadIniValue("FIRST", "LOG", "dflt"), "dflt");
}

TEST(Settings, WriteCreatesFile_EmptyValueStaysPresent_JapaneseRoundTrips)
{
    TempHome home;
    ASSERT_EQ(errorText(WriteIniValue(PARAMA, "SAVETXT", QStringLiteral("/srv/ＰＤＦ　保存/"))), "");
    ASSERT_EQ(errorText(WriteIniValue(PARAMA, "IPADR", "")), "");
    EXPECT_EQ(ReadIniValue(PARAMA, "SAVETXT", ""), QStringLiteral("/srv/ＰＤＦ　保存/"));
    // Reading with the default "x" proves that the empty key was really stored; with an empty
    // default a missing key would look the same.
    EXPECT_EQ(ReadIniValue(PARAMA, "IPADR", "x"), "");
    // A newly created file is UTF-8 without a byte-order mark, with its keys in the order they
    // were written.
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
    ASSERT_EQ(errorText(WriteIniValueIn(other, "CALL", "STATUS", "1")), "");
    EXPECT_EQ(ReadIniValueIn(other, "CALL", "STATUS", ""), "1");
    EXPECT_EQ(ReadIniValue("CALL", "STATUS", "none"), "none");

    // Where the file cannot be written, the failure is reported and what is there stays as it
    // was: a file in the folder's place (nothing can be made inside it), and a folder in the
    // settings file's place (a file that cannot be read is never replaced).
    home.writeFile("blocked", "not a folder");
    ASSERT_TRUE(QDir(home.path()).mkpath("taken/user.ini"));
    home.writeFile("taken/user.ini/kept", "kept");
    const struct {
        const char* folder;
        const char* keptFile;
        QByteArray kept;
    } cases[] = {{"blocked/", "blocked", "not a folder"}, {"taken/", "taken/user.ini/kept", "kept"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = home.file(QString::fromUtf8(c.folder));
        EXPECT_NE(errorText(WriteIniValueIn(folder, "CALL", "STATUS", "")), "");
        EXPECT_EQ(home.readFile(QString::fromUtf8(c.keptFile)), c.kept);
        EXPECT_EQ(ReadIniValueIn(folder, "CALL", "STATUS", "none"), "none");
    }
    EXPECT_TRUE(QFileInfo(home.file("taken/user.ini")).isDir());
    EXPECT_EQ(QDir(home.file("taken/user.ini")).entryList(QDir::Files | QDir::Hidden), QStringList({"kept"}));
    EXPECT_EQ(QDir(home.file("taken")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"user.ini"}));
    // The folder that was written to keeps its value.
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
    // This first read gives any cache the chance to fill, so that the edits below would expose a
    // stale entry.
    EXPECT_EQ(ReadIniValue("CALL", "STATUS", ""), "0");
    // Another program rewrites the file in place, same size, without a rename, within one
    // tick of a coarse file clock: size, inode and modification time all stay as they were.
    for (const char value : {'1', '2', '1', '0'}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // "[CALL]" with CR LF takes 8 bytes and "STATUS=" 7, so offset 15 is the digit itself; a
        // change to the initial content must move this offset too.
        file.seek(15);
        file.write(&value, 1);
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        // Each digit differs from the one before it (0, then 1, 2, 1, 0), so a value left over
        // from the previous read fails in every round.
        EXPECT_EQ(ReadIniValue("CALL", "STATUS", ""), QString(QLatin1Char(value)));
    }
    ASSERT_EQ(errorText(WriteIniValue("CALL", "STATUS", "")), "");
    EXPECT_EQ(ReadIniValue("CALL", "STATUS", "x"), "");
    QFile::remove(home.file("user.ini"));
    // A deleted file must read as the default, not as the last known content.
    EXPECT_EQ(ReadIniValue("CALL", "STATUS", "gone"), "gone");
}
